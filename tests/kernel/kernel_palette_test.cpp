// Palettes and the grey-ramp test.
#include <cstdint>
#include <vector>

#include "support/test_support.h"
#include "vxkernel.h"

namespace {

// Spreads 0 to 255 over n entries, rounded to nearest by adding half the divisor: for n = 3 the
// middle one is (255 + 1) / 2 = 128. n must be at least 2, as the divisor is n - 1.
std::vector<uint8_t> greyRamp(int n) {
    std::vector<uint8_t> entries;
    for (int i = 0; i < n; i++) {
        uint8_t v = uint8_t((i * 255 + (n - 1) / 2) / (n - 1));
        entries.insert(entries.end(), {v, v, v, 0});
    }
    return entries;
}

// Whether a bitmap of the given depth with this palette counts as grey.
int32_t isGrey(const std::vector<uint8_t>& entries, int bits) {
    BitmapDescriptor bitmap = {};
    EXPECT_EQ(kernelInitBitmap(&bitmap, 4, 4, bits), 1);
    // The bitmap takes over the palette, so the handle is not freed separately. No pixels are
    // allocated, because the test needs just the depth and the palette.
    bitmap.paletteHandle = kernelCreatePalette(entries.data(), int32_t(entries.size() / 4));
    EXPECT_TRUE(bitmap.paletteHandle != nullptr);
    int32_t result = kernelIsGreyscale(&bitmap);
    kernelFreeBitmap(&bitmap);  // frees the palette too
    EXPECT_TRUE(bitmap.paletteHandle == nullptr);
    return result;
}

TEST(KernelPalette, GreyRampIsRecognised) {
    vxtest::NoLeaks noLeaks;
    EXPECT_EQ(isGrey(greyRamp(2), 1), 1);
    EXPECT_EQ(isGrey(greyRamp(16), 4), 1);
    EXPECT_EQ(isGrey(greyRamp(256), 8), 1);
    EXPECT_EQ(isGrey(greyRamp(3), 8), 1);  // 0, 128, 255: rounded to nearest

    std::vector<uint8_t> truncated = greyRamp(3);
    // The exact middle is 127.5; cutting it to 127 instead of rounding to 128 must not pass as a
    // ramp.
    truncated[4] = truncated[5] = truncated[6] = 127;
    EXPECT_EQ(isGrey(truncated, 8), 0);
    std::vector<uint8_t> tinted = greyRamp(256);
    tinted[4 * 100 + 2] ^= 1;  // one red byte off
    EXPECT_EQ(isGrey(tinted, 8), 0);
    std::vector<uint8_t> reversed = {255, 255, 255, 0, 0, 0, 0, 0};
    EXPECT_EQ(isGrey(reversed, 1), 0);
    EXPECT_EQ(isGrey(greyRamp(256), 24), 0);  // not a palette depth
    EXPECT_EQ(isGrey({0, 0, 0, 0}, 1), 0);    // a single entry is no ramp

    // A palette depth without a palette is not grey either.
    BitmapDescriptor none = {};
    ASSERT_EQ(kernelInitBitmap(&none, 4, 4, 8), 1);
    EXPECT_EQ(kernelIsGreyscale(&none), 0);
    EXPECT_EQ(kernelIsGreyscale(nullptr), 0);
}

TEST(KernelPalette, EntriesAreCopiedInAndOut) {
    vxtest::NoLeaks noLeaks;
    std::vector<uint8_t> entries;
    // The step of 7 also gives the fourth byte of each entry a non-zero value, so the comparison
    // shows that it is kept.
    for (int i = 0; i < 256 * 4; i++) entries.push_back(uint8_t(i * 7));
    EXPECT_EQ(kernelCreatePalette(entries.data(), 0), nullptr);
    // 256 entries is the most a palette takes, and the create call below shows that exactly 256 is
    // accepted.
    EXPECT_EQ(kernelCreatePalette(entries.data(), 257), nullptr);
    EXPECT_EQ(kernelCreatePalette(nullptr, 2), nullptr);

    VxPalette palette = kernelCreatePalette(entries.data(), 256);
    ASSERT_NE(palette, nullptr);
    entries[0] ^= 0xFF;  // the kernel keeps its own copy
    std::vector<uint8_t> back(256 * 4);
    EXPECT_EQ(kernelPaletteEntries(palette, back.data(), 256), 256);
    // The second flip restores the caller's array, so it can serve as the expected value.
    entries[0] ^= 0xFF;
    EXPECT_EQ(back, entries);
    std::vector<uint8_t> few(3 * 4 + 4, 0xEE);
    EXPECT_EQ(kernelPaletteEntries(palette, few.data(), 3), 3);
    // Three entries take 12 bytes, so byte 12 is the first one that must stay untouched.
    EXPECT_EQ(few[12], 0xEE);
    EXPECT_EQ(kernelPaletteEntries(palette, few.data(), 0), 0);
    EXPECT_EQ(kernelPaletteEntries(nullptr, few.data(), 3), 0);
    kernelFreePalette(palette);
    kernelFreePalette(nullptr);
}

}  // namespace
