// Per-row conversions on load: dropping extra samples, CMYK to RGB and
// CIELab to RGB (rows and palettes). All work in place.
#include <cstring>

#include "load/colour_convert.h"

namespace {

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// CIELab to RGB through XYZ. The constants keep the precision the stored
// images were made with: single precision, except the seven matrix terms
// written as double; the sums are formed in extended precision.
struct Rgb {
    uint8_t r, g, b;
};

uint8_t truncateToByte(long double v) {
    // Truncation towards zero, then the clamp: test the range first so that
    // the conversion to an integer never overflows.
    if (!(v > 0.0L)) return 0;
    if (v >= 255.0L) return 255;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

Rgb labPixel(uint8_t lightness, int8_t a, int8_t b) {
    const long double lStar = static_cast<long double>(lightness) * 100.0f / 255.0f;
    const long double fy = (lStar + 16.0f) / 116.0f;
    const long double fx = fy + static_cast<long double>(a) / 500.0f;
    const long double fz = fy - static_cast<long double>(b) / 200.0f;
    const long double x = 250.155f * fx * fx * fx;
    const long double y = 300.135f * fy * fy * fy;
    const long double z = 255.0f * fz * fz * fz;
    const long double red = 1.91f * x - 0.534 * y - 0.289 * z;
    const long double green = -0.984 * x + 1.999 * y - 0.028 * z;
    const long double blue = 0.058f * x - 0.119 * y + 0.902 * z;
    return {truncateToByte(red), truncateToByte(green), truncateToByte(blue)};
}

}  // namespace

void dropExtraSamples(uint8_t* row, int32_t pixels, int32_t rowBytes, int32_t totalBits, int32_t extraBits) {
    if (row == nullptr || rowBytes <= 0 || pixels <= 0) return;
    if (totalBits <= 0 || extraBits <= 0 || extraBits >= totalBits) return;
    const int32_t keptBits = totalBits - extraBits;
    const uint64_t fit = static_cast<uint64_t>(rowBytes) * 8 / static_cast<uint64_t>(totalBits);
    const uint64_t count = static_cast<uint64_t>(pixels) < fit ? static_cast<uint64_t>(pixels) : fit;
    if (totalBits % 8 == 0 && keptBits % 8 == 0) {
        const int32_t pixelBytes = totalBits / 8;
        const int32_t kept = keptBits / 8;
        if (kept > 4) return;  // CMYK with alpha: the CMYK conversion skips the extras itself
        // Each pixel moves towards the start, never over a pixel not yet read.
        for (uint64_t p = 1; p < count; ++p)
            std::memmove(row + p * kept, row + p * pixelBytes, static_cast<size_t>(kept));
        return;
    }
    // Samples that are not whole bytes: each pixel's first keptBits bits move
    // to the front bit by bit (a pixel's new place never reaches a pixel not
    // yet read), and the rest of the row is cleared, so the row reads as
    // pixels of keptBits like any other page of that depth.
    for (uint64_t p = 0; p < count; ++p) {
        const uint64_t from = p * static_cast<uint64_t>(totalBits), to = p * static_cast<uint64_t>(keptBits);
        for (int32_t b = 0; b < keptBits; ++b) {
            const uint64_t in = from + b, out = to + b;
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (out & 7));
            if ((row[in >> 3] >> (7 - (in & 7))) & 1)
                row[out >> 3] |= mask;
            else
                row[out >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
    const uint64_t used = count * static_cast<uint64_t>(keptBits);
    if (used % 8) row[used / 8] &= static_cast<uint8_t>(0xFF00u >> (used % 8));
    const uint64_t whole = (used + 7) / 8;
    std::memset(row + whole, 0, static_cast<size_t>(static_cast<uint64_t>(rowBytes) - whole));
}

void cmykToRgb(uint8_t* row, int32_t pixels, bool withAlpha, int32_t skip) {
    if (row == nullptr || pixels <= 0) return;
    if (skip < 0) skip = 0;
    const size_t inBytes = 4 + (withAlpha ? 1 : 0) + static_cast<size_t>(skip);
    const size_t outBytes = withAlpha ? 4 : 3;
    for (int32_t p = 0; p < pixels; ++p) {
        // The output pixel never starts after its input pixel, so reading
        // the whole input pixel first makes the in-place write safe.
        const uint8_t* in = row + static_cast<size_t>(p) * inBytes;
        const int32_t c = in[0], m = in[1], y = in[2], k = in[3];
        const uint8_t alpha = withAlpha ? in[4] : 0;
        uint8_t* out = row + static_cast<size_t>(p) * outBytes;
        out[0] = clampByte(255 - k - c);
        out[1] = clampByte(255 - k - m);
        out[2] = clampByte(255 - k - y);
        if (withAlpha) out[3] = alpha;
    }
}

void labToRgb(uint8_t* row, int32_t pixels, int32_t stride) {
    // Pixels narrower than the three bytes written would overlap.
    if (row == nullptr || pixels <= 0 || stride < 3) return;
    for (int32_t p = 0; p < pixels; ++p) {
        uint8_t* px = row + static_cast<size_t>(p) * static_cast<size_t>(stride);
        const Rgb rgb = labPixel(px[0], static_cast<int8_t>(px[1]), static_cast<int8_t>(px[2]));
        px[0] = rgb.r;
        px[1] = rgb.g;
        px[2] = rgb.b;
    }
}

void labToRgbPalette(uint8_t* table, int32_t entries) {
    if (table == nullptr || entries <= 0) return;
    if (entries > 256) entries = 256;
    for (int32_t i = 0; i < entries; ++i) {
        uint8_t* entry = table + i * 4;  // blue, green, red, reserved
        const Rgb rgb = labPixel(entry[2], static_cast<int8_t>(entry[1]), static_cast<int8_t>(entry[0]));
        entry[2] = rgb.r;
        entry[1] = rgb.g;
        entry[0] = rgb.b;
    }
}
