// YCbCr to RGB on load: the six lookup tables and the 2 x 1 row conversion.
#include "load/colour_convert.h"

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

Luma lumaOf(const TiffDirectory* d) {
    const Luma luma{d->ycbcrCoefficients[0], d->ycbcrCoefficients[1], d->ycbcrCoefficients[2]};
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

}  // namespace

void buildYCbCrTables(TiffDirectory* d) {
    // Reference levels: Y, Cb, Cr as black and white pairs. A pair without a
    // range would divide by zero; it falls back to the default levels.
    int64_t black[3], white[3];
    for (int c = 0; c < 3; ++c) {
        black[c] = d->referenceBlackWhite[2 * c];
        white[c] = d->referenceBlackWhite[2 * c + 1];
        if (white[c] == black[c]) {
            black[c] = kDefaultBlack[c];
            white[c] = kDefaultWhite[c];
        }
    }
    const Luma luma = lumaOf(d);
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

// Groups of Y0, Y1, Cb, Cr become R, G, B for each of the two pixels. The
// row is worked from its last group, so that the wider output never
// overwrites input not yet read. Only rowWidth pixels are written: the second
// pixel of the last group of an odd-width row is not.
void yccToRgb(const uint8_t* source, uint8_t* destination, const TiffDirectory* d) {
    if (source == nullptr || destination == nullptr || d->rowWidth <= 0) return;
    const int64_t pixels = d->rowWidth;
    const int64_t groups = (pixels + 1) / 2;
    const Luma luma = lumaOf(d);
    for (int64_t g = groups - 1; g >= 0; --g) {
        const uint8_t* in = source + g * 4;
        const uint8_t codes[2] = {in[0], in[1]};
        const uint8_t cb = in[2], cr = in[3];
        for (int64_t k = 0; k < 2; ++k) {
            const int64_t pixel = g * 2 + k;
            if (pixel >= pixels) break;
            const int64_t y = d->yTable[codes[k]];
            // Green comes from red and blue before they are clamped: clamped
            // ones would shift the green of saturated colours.
            const int64_t r = y + d->crToRedTable[cr];
            const int64_t b = y + d->cbToBlueTable[cb];
            const int64_t gr = d->yToGreenTable[codes[k]] -
                               towardsGreen(d->redToGreenTable, r, luma.red, luma.green) -
                               towardsGreen(d->blueToGreenTable, b, luma.blue, luma.green);
            uint8_t* out = destination + pixel * 3;
            out[0] = static_cast<uint8_t>(clampByte(r));
            out[1] = static_cast<uint8_t>(clampByte(gr));
            out[2] = static_cast<uint8_t>(clampByte(b));
        }
    }
}
