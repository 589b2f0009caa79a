// Palette builders on load: grey ramps, the file's ColorMap and the 16-entry
// palette of one-bit-per-ink CMYK pages.
#include <cstring>

#include "directory/ifd.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "load/colour_convert.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kPaletteEntries = 256;
constexpr int32_t kEntryBytes = 4;  // blue, green, red, reserved
constexpr int32_t kBlue = 0, kGreen = 1, kRed = 2;

void setGrey(uint8_t* table, int32_t index, uint8_t value) {
    uint8_t* entry = table + index * kEntryBytes;
    entry[kBlue] = entry[kGreen] = entry[kRed] = value;
    entry[3] = 0;
}

}  // namespace

void buildGreyPalette(TiffDirectory* directory, uint8_t* table) {
    // Depths outside 1..8 still get a usable ramp: at least two entries, at
    // most the table's 256.
    int32_t bits = directory->bitsPerPixel;
    if (bits < 1) bits = 1;
    if (bits > 8) bits = 8;
    const bool blackIsZero = directory->photometric == kPhotometricBlackIsZero;
    const int32_t n = 1 << bits;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t value = (i * 255 + (n - 1) / 2) / (n - 1);
        setGrey(table, i, static_cast<uint8_t>(blackIsZero ? value : 255 - value));
    }
    directory->colorMapEntries = n;
}

void buildCmykPalette(uint8_t* table) {
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t k = (i & 0x1) ? 255 : 0;
        auto ink = [k](bool set) -> uint8_t {
            const int32_t v = (set ? 0 : 255) - k;
            return static_cast<uint8_t>(v > 0 ? v : 0);
        };
        uint8_t* entry = table + i * kEntryBytes;
        entry[kRed] = ink(i & 0x8);
        entry[kGreen] = ink(i & 0x4);
        entry[kBlue] = ink(i & 0x2);
        entry[3] = 0;
    }
}

bool rgbPaletteFits(const TiffDirectory* directory) {
    const int32_t bits = directory->bitsPerSample[0];
    // Extra samples after the three are dropped from the rows first.
    return directory->samplesPerPixel >= 3 && directory->bitsPerSampleCount >= 3 && bits >= 1 && bits <= 2 &&
           directory->bitsPerSample[1] == bits && directory->bitsPerSample[2] == bits &&
           directory->totalBits - directory->extraBits == 3 * bits && directory->bitsPerPixel == 3 * bits;
}

void buildRgbPalette(TiffDirectory* directory, uint8_t* table) {
    // Samples are packed red, green, blue from the high bits down, so the
    // pixel value is the palette index.
    const int32_t bits = directory->bitsPerSample[0];
    const int32_t levels = 1 << bits;
    const int32_t n = levels * levels * levels;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t* entry = table + i * kEntryBytes;
        auto level = [&](int32_t shift) {
            return static_cast<uint8_t>(((i >> shift) & (levels - 1)) * 255 / (levels - 1));
        };
        entry[kRed] = level(2 * bits);
        entry[kGreen] = level(bits);
        entry[kBlue] = level(0);
        entry[3] = 0;
    }
    directory->colorMapEntries = n;
}

// The ColorMap holds the red values of every entry, then the green, then the
// blue; colorMapEntries is the distance between the three runs. Only the
// values that fit the 256-entry table are read (whatever count the file
// claims), and values the count does not cover are taken as 0.
int32_t readColorMap(int32_t file, TiffDirectory* directory, uint8_t* table, bool motorola) {
    if (!seekTo(file, directory->colorMapOffset)) return VX_ERR_SEEK;

    const int64_t stride = directory->colorMapEntries > 0 ? directory->colorMapEntries : 0;
    const int64_t count = directory->colorMapCount > 0 ? directory->colorMapCount : 0;
    const int32_t used = static_cast<int32_t>(stride < kPaletteEntries ? stride : kPaletteEntries);
    if (used == 0) return 1;

    KernelBlock<uint8_t> values(static_cast<uint32_t>(3 * used * 2));
    if (!values) return VX_ERR_NO_MEMORY;
    std::memset(values.get(), 0, static_cast<size_t>(3 * used * 2));

    for (int32_t colour = 0; colour < 3; ++colour) {
        const int64_t first = colour * stride;  // index of this colour's first value
        if (first >= count) break;
        const int64_t available = count - first;
        const int32_t take = static_cast<int32_t>(available < used ? available : used);
        const int64_t at = static_cast<int64_t>(directory->colorMapOffset) + first * 2;
        if (colour > 0) {
            if (!seekTo(file, at)) return VX_ERR_SEEK;
        }
        uint8_t* into = values.get() + colour * used * 2;
        if (kernelRead(file, into, static_cast<uint32_t>(take * 2)) != take * 2) return VX_ERR_READ;
    }

    const char byteOrder = motorola ? 'M' : 'I';
    bool wide = false;
    for (int32_t i = 0; i < 3 * used; ++i)
        if (decode16(values.get() + i * 2, byteOrder) > 255) wide = true;

    for (int32_t colour = 0; colour < 3; ++colour) {
        static constexpr int32_t kSlot[3] = {kRed, kGreen, kBlue};
        for (int32_t i = 0; i < used; ++i) {
            const uint32_t v = decode16(values.get() + (colour * used + i) * 2, byteOrder);
            table[i * kEntryBytes + kSlot[colour]] = static_cast<uint8_t>(wide ? v >> 8 : v);
        }
    }
    if (directory->photometric == kPhotometricCieLab) labToRgbPalette(table, used);
    return 1;
}
