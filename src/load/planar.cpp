// Planar pages: the planes, decoded one under another into a bitmap, are
// interleaved into chunky rows (or converted from CMYK) and delivered.
#include "load/planar.h"

#include <cstring>

#include "frame/kernel_guard.h"
#include "load/row_flags.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kMaxPlanes = 5;  // the directory keeps five bit counts

// Bit i of a row, most significant first.
inline uint32_t bitAt(const uint8_t* row, uint64_t i) { return (row[i >> 3] >> (7 - (i & 7))) & 1u; }
inline void setBit(uint8_t* row, uint64_t i) { row[i >> 3] |= static_cast<uint8_t>(0x80u >> (i & 7)); }

struct PlaneRows {
    const uint8_t* rows[kMaxPlanes];
    uint32_t bytes;  // of each plane row
    int32_t count;
};

// Output pixel j, plane k is field j * planes + k of sampleBits bits. Fields
// that would pass either row's end are dropped.
void interleave(const PlaneRows& planes, int32_t sampleBits, int32_t pixels, uint8_t* out,
                uint32_t outBytes) {
    std::memset(out, 0, outBytes);
    if (sampleBits <= 0) return;
    const uint64_t bits = static_cast<uint64_t>(sampleBits);
    const uint64_t planeBits = static_cast<uint64_t>(planes.bytes) * 8;
    const uint64_t outBits = static_cast<uint64_t>(outBytes) * 8;
    const uint64_t n = static_cast<uint64_t>(planes.count);
    if (sampleBits % 8 == 0) {
        const size_t sampleBytes = static_cast<size_t>(sampleBits / 8);
        for (uint64_t j = 0; j < static_cast<uint64_t>(pixels); ++j) {
            if ((j + 1) * bits > planeBits || ((j + 1) * n) * bits > outBits) break;
            for (uint64_t k = 0; k < n; ++k)
                std::memcpy(out + (j * n + k) * sampleBytes, planes.rows[k] + j * sampleBytes, sampleBytes);
        }
        return;
    }
    for (uint64_t j = 0; j < static_cast<uint64_t>(pixels); ++j) {
        if ((j + 1) * bits > planeBits || ((j + 1) * n) * bits > outBits) break;
        for (uint64_t k = 0; k < n; ++k)
            for (uint64_t b = 0; b < bits; ++b)
                if (bitAt(planes.rows[k], j * bits + b)) setBit(out, (j * n + k) * bits + b);
    }
}

// Planes C, M, Y, K (and an optional fifth copied as byte 3) of 8 bits each.
void cmykPlanes(const PlaneRows& planes, int32_t pixels, int32_t pixelBytes, uint8_t* out,
                uint32_t outBytes) {
    std::memset(out, 0, outBytes);
    for (uint64_t j = 0; j < static_cast<uint64_t>(pixels); ++j) {
        if (j + 1 > planes.bytes || (j + 1) * static_cast<uint64_t>(pixelBytes) > outBytes) break;
        const int32_t c = planes.rows[0][j], m = planes.rows[1][j], y = planes.rows[2][j], k = planes.rows[3][j];
        uint8_t* px = out + j * static_cast<uint64_t>(pixelBytes);
        const int32_t r = 255 - k - c, g = 255 - k - m, b = 255 - k - y;
        px[0] = static_cast<uint8_t>(r > 0 ? r : 0);
        px[1] = static_cast<uint8_t>(g > 0 ? g : 0);
        px[2] = static_cast<uint8_t>(b > 0 ? b : 0);
        if (planes.count > 4 && pixelBytes > 3) px[3] = planes.rows[4][j];
    }
}

// Planes that hold colour: one for grey and palette pages (their further
// planes are extra samples, dropped as on chunky pages), four for CMYK,
// three otherwise.
int32_t colourPlanes(int32_t photometric) {
    if (photometric == kPhotometricWhiteIsZero || photometric == kPhotometricBlackIsZero ||
        photometric == kPhotometricPalette || photometric == kPhotometricMask)
        return 1;
    return photometric == kPhotometricSeparated ? 4 : 3;
}

}  // namespace

int32_t deliverPlanarRows(TiffDirectory* directory, BitmapDescriptor* planeBitmap,
                          BitmapDescriptor* target, RowCallback sink, VxHostParam callbackParam,
                          VxHostParam sinkData) {
    const bool cmyk = directory->photometric == kPhotometricSeparated;
    int32_t planes = colourPlanes(directory->photometric);
    if (directory->bitsPerSampleCount < planes) return VX_ERR_LAYOUT;
    if (planes >= 3 && directory->bitsPerSampleCount > planes && target->bitsPerPixel == 32) ++planes;
    if (planes > kMaxPlanes) return VX_ERR_LAYOUT;

    const uint32_t planeBytes = planeBitmap->bytesPerLine;
    const uint32_t outBytes = target->bytesPerLine;
    KernelBlock<uint8_t> planeRows[kMaxPlanes];
    for (int32_t k = 0; k < planes; ++k)
        if (!planeRows[k].allocate(planeBytes)) return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> out(outBytes);
    if (!out) return VX_ERR_NO_MEMORY;

    PlaneRows rows{};
    rows.bytes = planeBytes;
    rows.count = planes;
    for (int32_t k = 0; k < planes; ++k) rows.rows[k] = planeRows[k].get();

    const int32_t sampleBits = planeBitmap->bitsPerPixel;
    const bool convertCmyk = cmyk && target->bitsPerPixel != 4 && sampleBits == 8;
    const int32_t pixelBytes = target->bitsPerPixel / 8;
    const int32_t height = target->height;
    int32_t result = 1;
    for (int32_t i = 0; i < height && result == 1; ++i) {
        for (int32_t k = 0; k < planes; ++k) {
            const int64_t source = static_cast<int64_t>(k) * height + i;
            // Rows the plane bitmap does not hold read as zeros.
            if (source > INT32_MAX ||
                kernelGetRow(planeBitmap, planeRows[k].get(), static_cast<int32_t>(source), planeBytes) != 1)
                std::memset(planeRows[k].get(), 0, planeBytes);
        }
        if (convertCmyk && pixelBytes >= 3)
            cmykPlanes(rows, target->width, pixelBytes, out.get(), outBytes);
        else
            interleave(rows, sampleBits, target->width, out.get(), outBytes);
        result = sink(callbackParam, target, out.get(), rowFlags(i, height), i, 1, sinkData);
    }
    return result;
}
