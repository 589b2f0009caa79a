// YCbCr to RGB on load: the six lookup tables and the conversion of rows of
// subsampled blocks.
#include "codec/ycbcr/ycbcr_decoder.h"

#include <cstring>

namespace {

// The tables are defined with 32-bit integer arithmetic and truncating
// division. The sums are formed in 64 bits so that absurd (but parseable)
// coefficients cannot overflow; every ordinary value comes out the same.
int32_t saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t clampByte(int64_t v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int32_t>(v)); }

constexpr int64_t kDefaultBlack[3] = {0, 128, 128};
constexpr int64_t kDefaultWhite[3] = {255, 255, 255};
constexpr int64_t kDefaultLuma[3] = {299, 587, 114};

// LumaRed, LumaGreen, LumaBlue as the tables use them: coefficients that
// would divide by zero fall back to the default ones.
struct Luma {
    int64_t red, green, blue;
};

Luma lumaOf(const int32_t coefficients[3]) {
    const Luma luma{coefficients[0], coefficients[1], coefficients[2]};
    if (luma.green == 0 || luma.red + luma.green + luma.blue == 0)
        return {kDefaultLuma[0], kDefaultLuma[1], kDefaultLuma[2]};
    return luma;
}

// value x coefficient / LumaGreen: through the table for a byte, worked out
// the same way (and held to 32 bits like the table) for a red or blue beyond
// the byte range.
int64_t towardsGreen(const int32_t* table, int64_t value, int64_t coefficient, int64_t lumaGreen) {
    if (value >= 0 && value <= 255) return table[value];
    return saturate(value * coefficient / lumaGreen);
}

void pixelToRgb(const YccTables* d, const Luma& luma, uint8_t code, uint8_t cb, uint8_t cr, uint8_t* out) {
    const int64_t y = d->yTable[code];
    // Green comes from red and blue before they are clamped: clamped ones
    // would shift the green of saturated colours.
    const int64_t r = y + d->crToRedTable[cr];
    const int64_t b = y + d->cbToBlueTable[cb];
    const int64_t g = d->yToGreenTable[code] - towardsGreen(d->redToGreenTable, r, luma.red, luma.green) -
                      towardsGreen(d->blueToGreenTable, b, luma.blue, luma.green);
    out[0] = static_cast<uint8_t>(clampByte(r));
    out[1] = static_cast<uint8_t>(clampByte(g));
    out[2] = static_cast<uint8_t>(clampByte(b));
}

}  // namespace

void buildYccTables(const uint32_t referenceBlackWhite[6], const int32_t coefficients[3], YccTables* d) {
    // Reference levels: Y, Cb, Cr as black and white pairs. A pair without a
    // range would divide by zero; it falls back to the default levels.
    int64_t black[3], white[3];
    for (int c = 0; c < 3; ++c) {
        black[c] = referenceBlackWhite[2 * c];
        white[c] = referenceBlackWhite[2 * c + 1];
        if (white[c] == black[c]) {
            black[c] = kDefaultBlack[c];
            white[c] = kDefaultWhite[c];
        }
    }
    for (int c = 0; c < 3; ++c) d->coefficients[c] = coefficients[c];
    const Luma luma = lumaOf(coefficients);
    const int64_t lr = luma.red, lg = luma.green, lb = luma.blue;
    const int64_t s = lr + lg + lb;

    for (int64_t i = 0; i < 256; ++i) {
        const int64_t y = (i - black[0]) * 255 / (white[0] - black[0]);
        d->yTable[i] = saturate(y);
        d->cbToBlueTable[i] = saturate((i - black[1]) * 127 / (white[1] - black[1]) * (lr + lg) * 2 / s);
        d->crToRedTable[i] = saturate((i - black[2]) * 127 / (white[2] - black[2]) * (lb + lg) * 2 / s);
        d->yToGreenTable[i] = saturate(s * static_cast<int64_t>(d->yTable[i]) / lg);
        d->blueToGreenTable[i] = saturate(i * lb / lg);
        d->redToGreenTable[i] = saturate(i * lr / lg);
    }
}

void yccUnitsToRgb(const uint8_t* source, uint8_t* destination, int32_t rowPixels, int32_t h, int32_t v,
                   uint64_t rowStride, const YccTables* d) {
    if (source == nullptr || destination == nullptr || d == nullptr || rowPixels <= 0) return;
    if (h < 1 || h > kMaxYccFactor || v < 1 || v > kMaxYccFactor) return;
    const int64_t pixels = rowPixels;
    const int64_t lumaCodes = static_cast<int64_t>(h) * v;
    const int64_t unitBytes = lumaCodes + 2;
    const int64_t units = (pixels + h - 1) / h;
    const Luma luma = lumaOf(d->coefficients);
    for (int64_t u = units - 1; u >= 0; --u) {
        // A copy of the unit: with one row of blocks the output may lie over it.
        uint8_t unit[kMaxYccFactor * kMaxYccFactor + 2];
        std::memcpy(unit, source + u * unitBytes, static_cast<size_t>(unitBytes));
        const uint8_t cb = unit[lumaCodes], cr = unit[lumaCodes + 1];
        for (int64_t row = 0; row < v; ++row) {
            for (int64_t column = 0; column < h; ++column) {
                const int64_t pixel = u * h + column;
                if (pixel >= pixels) break;  // the padding of a partial block
                pixelToRgb(d, luma, unit[row * h + column], cb, cr,
                           destination + static_cast<uint64_t>(row) * rowStride + pixel * 3);
            }
        }
    }
}

void yccPlaneRowToRgb(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const uint32_t* chroma,
                      int64_t pixels, uint8_t* out, const YccTables* d) {
    const Luma coefficients = lumaOf(d->coefficients);
    for (int64_t x = 0; x < pixels; ++x) pixelToRgb(d, coefficients, luma[x], cb[chroma[x]], cr[chroma[x]], out + 3 * x);
}

void yccToRgb(const uint8_t* source, uint8_t* destination, int32_t pixels, const YccTables* tables) {
    yccUnitsToRgb(source, destination, pixels, 2, 1, 0, tables);
}
