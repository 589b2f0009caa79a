// Samples wider than 8 bits and floating-point samples: pages libtiff writes
// load as 8-bit samples, equal to libtiff's own decoding reduced by the rule
// of expected_rows.cpp, and 16-bit pages equal libtiff's RGBA rendering.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "load/expected_rows.h"
#include "load/load_host.h"
#include "load/page_builders.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using loadtest::ExpectedPage;
using loadtest::LoadedPage;
using loadtest::LoadOptions;
using vxtest::TiffPage;

namespace {

// TIFF Compression tag values, passed as the optional last argument of page().
constexpr uint16_t kLzw = 5, kDeflate = 8, kPackBits = 32773;
// TIFF SampleFormat tag values. The tag changes how the stored bits are read, not their width.
constexpr uint16_t kUnsigned = 1, kSigned = 2, kFloat = 3;

using namespace pagebuild;

// Counts samples, not pixels or bytes. Widening the first factor makes the whole product size_t
// arithmetic.
size_t sampleCount(const TiffPage& p) { return size_t(p.width) * p.height * p.samplesPerPixel; }

// Floats mostly inside 0..1, some on either side of it, in host order.
TiffPage floats(TiffPage p, uint32_t seed) {
    // Replaces any data the page had, so layout helpers such as strips(), planar() and predicted()
    // are applied before this one. The width must be 16, 24, 32 or 64 bits.
    p.sampleFormat = kFloat;
    // Two noise bytes per sample, whatever the sample's own width; the loop joins them into one
    // 16-bit number r.
    const std::vector<uint8_t> noise = vxtest::randomBytes(sampleCount(p) * 2, seed);
    const size_t bytes = p.bitsPerSample / 8;
    p.data.assign(sampleCount(p) * bytes, 0);
    for (size_t i = 0; i < sampleCount(p); ++i) {
        const uint32_t r = noise[2 * i] | uint32_t(noise[2 * i + 1]) << 8;
        // Maps r = 0 to -0.25 and r = 65535 to 1.25, so about a sixth of the values fall below 0
        // and a sixth above 1, which exercises the clamping at both ends. Only the 32- and 64-bit
        // branches use it.
        const double value = r / 65535.0 * 1.5 - 0.25;
        uint64_t bits = 0;
        // C++ has no portable built-in type for these two widths, so the bit pattern is put
        // together by hand.
        if (p.bitsPerSample == 16 || p.bitsPerSample == 24) {
            // Sign, an exponent of 2^-6 to 2^0 and the noise as mantissa.
            const uint32_t exponentBits = p.bitsPerSample == 16 ? 5 : 7, mantissaBits = p.bitsPerSample == 16 ? 10 : 16;
            // 15 for the 5-bit exponent and 63 for the 7-bit one; a stored exponent equal to the
            // bias means 2^0.
            const uint32_t bias = (1u << (exponentBits - 1)) - 1;
            // For 16 bits this gives 9 to 15, never 0 or all ones, so no zero, denormal, infinity
            // or NaN is produced. At 2^0 the magnitude is 1 or more, which gives values beyond the
            // range.
            const uint32_t exponent = bias - (r % 7);
            const uint32_t sign = (r >> 15) & (r >> 14) & 1;  // a quarter negative
            // Example for 16 bits: r = 0xC000 has both top bits set, so sign 1; 49152 % 7 = 5
            // gives exponent 10; the masked product is 0. The result is 0xA800, which is -2^-5.
            // The 64-bit product cannot overflow for a 16-bit r.
            bits = uint64_t(sign) << (exponentBits + mantissaBits) | uint64_t(exponent) << mantissaBits |
                   ((uint64_t(r) * 2654435761u) & ((1u << mantissaBits) - 1));
        } else if (p.bitsPerSample == 32) {
            const float f = float(value);
            std::memcpy(&bits, &f, 4);
        } else {
            // Every width not handled above lands here and is taken as a double.
            std::memcpy(&bits, &value, 8);
        }
        // Copies the first bytes of the 64-bit word. For the 16- and 24-bit patterns this relies
        // on a little-endian host, where the low bytes come first.
        std::memcpy(p.data.data() + i * bytes, &bits, bytes);
    }
    return p;
}

// ExtraSamples value 2 is unassociated alpha. Callers already count the alpha sample in page(): 2
// samples for grey, 4 for RGB.
TiffPage alpha(TiffPage p) { return extra(p, 2); }
// Changes only the tag. Applied after filled(), it leaves the random bytes alone and has them read
// as another number type.
TiffPage format(TiffPage p, uint16_t f) { p.sampleFormat = f; return p; }

// Random 16-bit indices into a map of 65536 random entries: of 16-bit values,
// or of values below 256 (a map of 8-bit values).
TiffPage palette16(TiffPage p, uint32_t seed, bool eightBitMap = false) {
    // These three override whatever the caller gave page(), and come before filled() so that the
    // data is made for one 16-bit index per pixel.
    p.samplesPerPixel = 1;
    p.bitsPerSample = 16;
    p.photometric = 3;
    p = filled(p, seed);
    // Two bytes for each map entry, from a different seed than the indices so that the two are not
    // the same sequence.
    const std::vector<uint8_t> noise = vxtest::randomBytes(2 * 3 * 65536, seed + 100);
    // One entry per possible index for each of the three colours, so no random index can fall
    // outside the map.
    p.colorMap.resize(3 * 65536);
    // Noise bytes 0x34, 0x12 become the entry 0x0034 in an 8-bit map and 0x1234 otherwise.
    for (size_t i = 0; i < p.colorMap.size(); ++i)
        p.colorMap[i] = eightBitMap ? noise[2 * i] : uint16_t(noise[2 * i] | noise[2 * i + 1] << 8);
    return p;
}

struct DeepCase {
    const char* name;
    // A function rather than a finished page, so the pixel data is built when the case runs and
    // not when the list is registered.
    std::function<TiffPage()> make;
    // Passed to writeTiff() to choose big-endian (MM) file order.
    bool motorola;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

// A function-local static is built on first use, so test registration does not depend on
// initialization order between files. Names become part of the test names: keep them unique and
// made of letters, digits or underscores. Helpers apply from the inside out, with the data filled
// after the layout is set.
const std::vector<DeepCase>& deepCases() {
    static const std::vector<DeepCase> cases = {
        // Integers: grey by its high bits, colour rounded to 255 levels.
        {"Grey16", [] { return filled(strips(page(37, 23, 1, 16, 1), 5), 1); }, false},
        {"Grey16Motorola", [] { return filled(page(37, 23, 1, 16, 1), 2); }, true},
        {"WhiteIsZero16", [] { return filled(page(33, 9, 1, 16, 0), 3); }, false},
        {"Grey10", [] { return filled(page(33, 9, 1, 10, 1), 4); }, false},
        {"Grey14Motorola", [] { return filled(strips(page(31, 9, 1, 14, 1), 4), 5); }, true},
        {"Grey24", [] { return filled(page(29, 7, 1, 24, 1), 6); }, false},
        {"Grey24Motorola", [] { return filled(page(29, 7, 1, 24, 1), 7); }, true},
        {"Grey32Motorola", [] { return filled(page(29, 7, 1, 32, 1), 8); }, true},
        {"GreyAlpha16", [] { return filled(alpha(page(21, 9, 2, 16, 1)), 9); }, false},
        {"Rgb12", [] { return filled(page(27, 6, 3, 12, 2), 10); }, false},
        {"Rgb48", [] { return filled(strips(page(31, 13, 3, 16, 2), 4), 11); }, false},
        {"Rgb48Motorola", [] { return filled(page(31, 13, 3, 16, 2), 12); }, true},
        {"Rgb96", [] { return filled(page(13, 5, 3, 32, 2), 13); }, false},
        {"Rgba64", [] { return filled(alpha(page(21, 9, 4, 16, 2)), 14); }, true},
        {"Cmyk16", [] { return filled(strips(page(23, 10, 4, 16, 5), 3), 15); }, false},
        {"SignedRgb48", [] { return format(filled(page(31, 13, 3, 16, 2), 16), kSigned); }, true},
        {"SignedGrey8", [] { return format(filled(page(31, 13, 1, 8, 1), 17), kSigned); }, false},
        {"PlanarRgb48", [] { return filled(strips(planar(page(19, 11, 3, 16, 2)), 4), 18); }, false},
        {"PlanarRgb10Motorola", [] { return filled(planar(page(19, 11, 3, 10, 2)), 19); }, true},
        {"PlanarCmyk16Motorola", [] { return filled(planar(page(19, 11, 4, 16, 5)), 20); }, true},
        {"TilesRgb48", [] { return filled(tiles(page(35, 20, 3, 16, 2), 16, 16), 21); }, false},
        {"TilesGrey16Motorola", [] { return filled(tiles(page(40, 35, 1, 16, 1), 16, 32), 22); }, true},
        // Every compression, Predictor 2 in 16- and 32-bit units.
        {"PackBitsGrey16", [] { return filled(strips(page(45, 21, 1, 16, 1, kPackBits), 6), 23); }, false},
        {"PackBitsRgb48Motorola", [] { return filled(page(45, 21, 3, 16, 2, kPackBits), 24); }, true},
        {"LzwGrey16", [] { return filled(strips(page(45, 21, 1, 16, 1, kLzw), 6), 25); }, false},
        {"LzwGrey16Predictor", [] { return filled(predicted(page(45, 21, 1, 16, 1, kLzw)), 26); }, false},
        {"LzwRgb48PredictorMotorola", [] { return filled(predicted(strips(page(45, 21, 3, 16, 2, kLzw), 5)), 27); }, true},
        {"LzwRgba64Predictor", [] { return filled(predicted(alpha(page(21, 9, 4, 16, 2, kLzw))), 28); }, false},
        {"LzwPlanarRgb48Predictor", [] { return filled(predicted(strips(planar(page(20, 9, 3, 16, 2, kLzw)), 4)), 29); }, true},
        {"LzwTilesGrey16Predictor", [] { return filled(predicted(tiles(page(50, 40, 1, 16, 1, kLzw), 32, 16)), 30); }, false},
        {"LzwGrey32PredictorMotorola", [] { return filled(predicted(page(29, 7, 1, 32, 1, kLzw)), 31); }, true},
        {"DeflateGrey16", [] { return filled(strips(page(45, 21, 1, 16, 1, kDeflate), 6), 32); }, false},
        {"DeflateRgb48Predictor", [] { return filled(predicted(page(45, 21, 3, 16, 2, kDeflate)), 33); }, true},
        {"DeflateCmyk16Tiles", [] { return filled(tiles(page(35, 20, 4, 16, 5, kDeflate), 16, 16), 34); }, false},
        // Palettes of 16-bit indices, delivered as RGB through the whole map.
        {"Palette16", [] { return palette16(strips(page(37, 23, 1, 16, 3), 5), 60); }, false},
        {"Palette16Motorola", [] { return palette16(page(37, 23, 1, 16, 3), 61); }, true},
        {"Palette16EightBitMap", [] { return palette16(page(21, 9, 1, 16, 3), 62, true); }, true},
        {"Palette16Tiles", [] { return palette16(tiles(page(40, 35, 1, 16, 3), 16, 16), 63); }, false},
        {"PackBitsPalette16Motorola", [] { return palette16(strips(page(45, 21, 1, 16, 3, kPackBits), 6), 64); }, true},
        {"LzwPalette16Predictor", [] { return palette16(predicted(strips(page(45, 21, 1, 16, 3, kLzw), 6)), 65); }, false},
        {"LzwPalette16TilesMotorola", [] { return palette16(tiles(page(50, 40, 1, 16, 3, kLzw), 32, 16), 66); }, true},
        {"DeflatePalette16", [] { return palette16(strips(page(45, 21, 1, 16, 3, kDeflate), 6), 67); }, false},
        {"DeflatePalette16TilesMotorola", [] { return palette16(tiles(page(35, 20, 1, 16, 3, kDeflate), 16, 16), 68); }, true},
        // Floats: 0..1 to 0..255, clamped; Predictor 3 and Predictor 2.
        {"Float16Grey", [] { return floats(page(37, 23, 1, 16, 1), 40); }, false},
        {"Float24GreyMotorola", [] { return floats(page(37, 23, 1, 24, 1), 41); }, true},
        {"Float32Grey", [] { return floats(strips(page(37, 23, 1, 32, 1), 5), 42); }, false},
        {"Float32RgbMotorola", [] { return floats(page(31, 13, 3, 32, 2), 43); }, true},
        {"Float64Grey", [] { return floats(page(29, 7, 1, 64, 1), 44); }, false},
        {"Float32Cmyk", [] { return floats(page(23, 10, 4, 32, 5), 45); }, false},
        {"Float32PlanarRgb", [] { return floats(planar(page(19, 11, 3, 32, 2)), 46); }, false},
        {"DeflateFloat32Predictor3", [] { return floats(predicted(strips(page(45, 21, 1, 32, 1, kDeflate), 6), 3), 47); }, false},
        {"DeflateFloat64RgbPredictor3Motorola", [] { return floats(predicted(page(21, 9, 3, 64, 2, kDeflate), 3), 48); }, true},
        {"LzwFloat16Predictor3", [] { return floats(predicted(page(45, 21, 1, 16, 1, kLzw), 3), 49); }, false},
        {"LzwFloat32RgbPredictor3Motorola", [] { return floats(predicted(strips(page(31, 13, 3, 32, 2, kLzw), 4), 3), 50); }, true},
        {"LzwFloat32PlanarPredictor3", [] { return floats(predicted(planar(page(19, 11, 3, 32, 2, kLzw)), 3), 51); }, false},
        {"LzwFloat32TilesPredictor3", [] { return floats(predicted(tiles(page(40, 35, 1, 32, 1, kLzw), 16, 16), 3), 52); }, true},
        {"LzwFloat64Predictor2", [] { return floats(predicted(page(29, 7, 1, 64, 1, kLzw)), 53); }, false},
    };
    return cases;
}

class LoadDeepSamples : public ::testing::TestWithParam<DeepCase> {};

TEST_P(LoadDeepSamples, MatchesLibtiffReducedToBytes) {
    const DeepCase& c = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(vxtest::writeTiff(path, {c.make()}, c.motorola));
    // The expectation is read from the file just written, so it goes through libtiff's decoding
    // and not the generator's data.
    ExpectedPage expected = loadtest::expectedPage(path);
    // Without a modelled page there is nothing valid to compare, so the case fails with the reason
    // instead of passing unnoticed.
    ASSERT_TRUE(expected.modelled) << expected.why;

    // Declared after the expectation is built and before the loaded page, so the page is destroyed
    // first and this guard ends last of the two.
    vxtest::NoLeaks noLeaks;
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    // Fatal, because the checks below read the bitmap.
    ASSERT_EQ(loaded.result, 1);
    EXPECT_FALSE(loaded.wrongBitmap);
    EXPECT_FALSE(loaded.rowOutside);
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, expected.bits);
    EXPECT_EQ(loaded.packedRows(), expected.rows);
}

// The prefix gives names such as Cases/LoadDeepSamples.MatchesLibtiffReducedToBytes/Grey16, which
// keeps this suite apart from the plain LoadDeepSamples test below.
INSTANTIATE_TEST_SUITE_P(Cases, LoadDeepSamples, ::testing::ValuesIn(deepCases()),
                         [](const ::testing::TestParamInfo<DeepCase>& info) { return info.param.name; });

// The reduction rule itself, against libtiff's RGBA reader where it renders
// the page (16-bit integers): every pixel equal, through the grey palette
// for grey pages.
TEST(LoadDeepSamples, SixteenBitPagesEqualLibtiffRgba) {
    const struct {
        const char* name;
        TiffPage page;
        bool motorola;
    } cases[] = {
        {"grey", filled(page(256, 16, 1, 16, 1), 60), false},
        {"white is zero", filled(page(256, 16, 1, 16, 0), 61), true},
        {"signed grey", format(filled(page(256, 16, 1, 16, 1), 62), kSigned), false},
        {"RGB", filled(page(128, 16, 3, 16, 2), 63), false},
        {"RGB Motorola, LZW, predictor", filled(predicted(page(128, 16, 3, 16, 2, kLzw)), 64), true},
        {"signed RGB", format(filled(page(128, 16, 3, 16, 2), 65), kSigned), false},
        {"unsigned format tag", format(filled(page(128, 16, 3, 16, 2), 66), kUnsigned), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::TempDir dir;
        const std::string path = dir.file("page.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {c.page}, c.motorola));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgba = vxtest::readRgba(path, 1, &w, &h);
        // An empty result would leave nothing to compare, and the loops bounded by w and h could
        // then pass without checking a pixel.
        ASSERT_FALSE(rgba.empty());
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        const bool grey = c.page.samplesPerPixel == 1;
        // Grey rows hold palette indices, so they are compared by the colour shown; this also
        // covers pages where white is zero.
        const std::vector<uint8_t> palette = loaded.palette();
        int differing = 0;
        for (uint32_t y = 0; y < h; ++y) {
            const std::vector<uint8_t> row = loaded.row(int32_t(y));
            for (uint32_t x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k) {
                    // Palette entries are four bytes in blue, green, red order, hence 2 - k: index
                    // 200 with k = 0 reads byte 802, its red. Colour rows are read as red, green,
                    // blue.
                    const uint8_t shown = grey ? palette[size_t(row[x]) * 4 + 2 - k] : row[3 * x + k];
                    // Counts differing channels, not pixels, and skips the fourth RGBA byte.
                    if (shown != rgba[(size_t(y) * w + x) * 4 + k]) ++differing;
                }
        }
        // One check on the total keeps a bad page from printing thousands of failures.
        EXPECT_EQ(differing, 0);
    }
}

}  // namespace
