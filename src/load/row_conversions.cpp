// Per-row conversions on load: dropping extra samples and CMYK to RGB. Both
// work in place.
#include <cstring>

#include "load/colour_convert.h"

namespace {

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

void dropExtraSamples(uint8_t* row, int32_t rowBytes, int32_t totalBits, int32_t extraBits) {
    if (row == nullptr || rowBytes <= 0) return;
    if (totalBits <= 0 || extraBits <= 0 || totalBits % 8 != 0 || extraBits % 8 != 0) return;
    if (extraBits >= totalBits) return;
    const int32_t pixelBytes = totalBits / 8;
    const int32_t kept = (totalBits - extraBits) / 8;
    if (kept < 1 || kept > 4) return;
    const int32_t pixels = rowBytes / pixelBytes;
    // Each pixel moves towards the start, never over a pixel not yet read.
    for (int32_t p = 1; p < pixels; ++p)
        std::memmove(row + static_cast<size_t>(p) * kept, row + static_cast<size_t>(p) * pixelBytes,
                     static_cast<size_t>(kept));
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
