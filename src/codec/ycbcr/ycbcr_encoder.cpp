// RGB to YCbCr with 2 x 1 subsampling for saving, by table look-up: luma
// weights 0.299, 0.587, 0.114 and chroma as 128 + difference / 1.402 (Cr)
// or / 1.772 (Cb), each truncated toward zero.
#include "codec/ycbcr/ycbcr_encoder.h"

namespace {

struct WeightTable {
    int32_t entries[256];
};

// Weights in thousandths, so that the tables are exact integers.
constexpr WeightTable makeWeights(int32_t thousandths) {
    WeightTable t{};
    // Truncated per weight, not on the sum: 255 gives 76, 149 and 29, so luma stays within 0 to
    // 254.
    for (int32_t i = 0; i < 256; ++i) t.entries[i] = thousandths * i / 1000;
    return t;
}

// Indexed by difference + 255, for differences -255..255.
struct DifferenceTable {
    int32_t entries[511];
};

// 128 + trunc(d * 1000 / divisorThousandths), at most 255.
constexpr DifferenceTable makeDifferences(int32_t divisorThousandths) {
    DifferenceTable t{};
    for (int32_t d = -255; d <= 255; ++d) {
        // A difference of 179 gives 128 + 127 = 255 for divisor 1402. Large negative differences
        // give negative entries, such as -53 for -255, but no pixel reaches those: its lowest red
        // difference is -178, entry 2.
        const int32_t v = 128 + d * 1000 / divisorThousandths;
        t.entries[d + 255] = v < 255 ? v : 255;
    }
    return t;
}

constexpr WeightTable kRedWeight = makeWeights(299);
constexpr WeightTable kGreenWeight = makeWeights(587);
constexpr WeightTable kBlueWeight = makeWeights(114);
constexpr DifferenceTable kCrOfDifference = makeDifferences(1402);
constexpr DifferenceTable kCbOfDifference = makeDifferences(1772);

static_assert(kRedWeight.entries[255] + kGreenWeight.entries[255] + kBlueWeight.entries[255] == 254,
              "white has luma 254");

}  // namespace

void rgbToYcbcrRow(uint8_t* row, int32_t width) {
    if (width <= 0) return;
    const int32_t pairs = width / 2;
    // Units shrink from 6 bytes to 4, so writing at 4 * k never overtakes pixels still to be read;
    // both pixels are loaded before the first store.
    for (int32_t k = 0; k < pairs; ++k) {
        const uint8_t* in = row + 6 * k;
        const int32_t b0 = in[0], g0 = in[1], r0 = in[2];
        const int32_t b1 = in[3], g1 = in[4], r1 = in[5];
        const int32_t y0 = kRedWeight.entries[r0] + kGreenWeight.entries[g0] + kBlueWeight.entries[b0];
        const int32_t y1 = kRedWeight.entries[r1] + kGreenWeight.entries[g1] + kBlueWeight.entries[b1];
        // Each entry is halved before adding, so two odd entries lose one: 255 and 255 give 254,
        // while grey, 128 and 128, keeps 128. The + 255 shifts a difference to an index within 0
        // to 510.
        const int32_t cb = kCbOfDifference.entries[b0 - y0 + 255] / 2 + kCbOfDifference.entries[b1 - y1 + 255] / 2;
        const int32_t cr = kCrOfDifference.entries[r0 - y0 + 255] / 2 + kCrOfDifference.entries[r1 - y1 + 255] / 2;
        uint8_t* out = row + 4 * k;
        out[0] = static_cast<uint8_t>(y0);
        out[1] = static_cast<uint8_t>(y1);
        out[2] = static_cast<uint8_t>(cb);
        out[3] = static_cast<uint8_t>(cr);
    }
    if (width % 2) {
        const uint8_t* in = row + 6 * pairs;
        const int32_t b = in[0], g = in[1], r = in[2];
        const int32_t y = kRedWeight.entries[r] + kGreenWeight.entries[g] + kBlueWeight.entries[b];
        // With no partner to average with, the chroma entry is used whole.
        const int32_t cb = kCbOfDifference.entries[b - y + 255];
        const int32_t cr = kCrOfDifference.entries[r - y + 255];
        uint8_t* out = row + 4 * pairs;
        out[0] = static_cast<uint8_t>(y);
        // The unit has no second pixel, so its luma place is filled with 0.
        out[1] = 0;
        out[2] = static_cast<uint8_t>(cb);
        out[3] = static_cast<uint8_t>(cr);
    }
}
