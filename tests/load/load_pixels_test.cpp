// fltLoad against libtiff: every case is a page that libtiff writes, and the
// rows the module delivers must equal libtiff's own decoding of it, passed
// through the module's documented conversions (expected_rows.h).
#include <gtest/gtest.h>

#include "packed_pixels.h"

#include <functional>
#include <string>
#include <vector>

#include "directory/info_helpers.h"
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

using namespace pagebuild;

// Values of the TIFF Compression tag. Deflate has two codes, 8 and the older 32946, and the cases
// use both.
constexpr uint16_t kNone = 1, kRle = 2, kG3 = 3, kG4 = 4, kLzw = 5, kPackBits = 32773;
constexpr uint16_t kDeflate = 8, kOldDeflate = 32946;

// One page to build, load and compare. make is a function so that the page's data is built inside
// the test that needs it and not when the cases are registered. The name becomes part of the
// test's name, so it must be unique and made of letters and digits. motorola selects the
// big-endian byte order of the file.
struct PixelCase {
    const char* name;
    std::function<TiffPage()> make;
    bool motorola;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const PixelCase& c, std::ostream* os) { *os << c.name; }

// The table is built on the first call and kept. page takes width, height, samples per pixel, bits
// per sample, photometric and, for coded pages, the compression; the helpers around it change the
// layout. For example strips(page(37, 30, 1, 8, 1), 7) is an 8-bit grey page of 30 rows in strips
// of 7, so four full strips and one of 2 rows. Many sizes are no multiple of 8 or of the strip and
// tile sizes, so that partial bytes, strips and tiles occur.
const std::vector<PixelCase>& pixelCases() {
    static const std::vector<PixelCase> cases = {
        {"Grey8OneStrip", [] { return filled(page(37, 23, 1, 8, 1), 1); }, false},
        {"Grey8StripsLastShort", [] { return filled(strips(page(37, 30, 1, 8, 1), 7), 2); }, false},
        {"Grey8Motorola", [] { return filled(strips(page(29, 11, 1, 8, 1), 4), 3); }, true},
        {"WhiteIsZero1Bit", [] { return filled(strips(page(37, 19, 1, 1, 0), 5), 4); }, false},
        {"BlackIsZero1BitMotorola", [] { return filled(page(70, 9, 1, 1, 1), 5); }, true},
        {"Grey2", [] { return filled(page(33, 9, 1, 2, 1), 6); }, false},
        {"Grey4WhiteIsZero", [] { return filled(page(33, 9, 1, 4, 0), 7); }, false},
        {"Palette1", [] { return filled(page(41, 7, 1, 1, 3), 8); }, false},
        {"Palette2", [] { return filled(page(41, 7, 1, 2, 3), 9); }, false},
        {"Palette4", [] { return filled(page(41, 7, 1, 4, 3), 10); }, false},
        {"Palette8", [] { return filled(strips(page(41, 17, 1, 8, 3), 5), 11); }, false},
        {"Palette8Motorola", [] { return filled(page(41, 7, 1, 8, 3), 12); }, true},
        {"Rgb24", [] { return filled(strips(page(31, 13, 3, 8, 2), 4), 13); }, false},
        {"Rgb24Motorola", [] { return filled(page(31, 13, 3, 8, 2), 14); }, true},
        {"Rgba32", [] { return filled(extra(page(21, 9, 4, 8, 2), 2), 15); }, false},
        {"GreyWithAlpha", [] { return filled(extra(page(21, 9, 2, 8, 1), 2), 16); }, false},
        {"Cmyk8", [] { return filled(strips(page(23, 10, 4, 8, 5), 3), 17); }, false},
        {"CmykOneBitPerInk", [] { return filled(page(23, 10, 4, 1, 5), 18); }, false},
        {"CieLab8", [] { return filled(page(25, 8, 3, 8, 8), 19); }, false},
        {"TwelveBitGrey", [] { return filled(page(27, 6, 1, 12, 1), 20); }, false},
        {"PlanarRgb", [] { return filled(strips(planar(page(19, 11, 3, 8, 2)), 4), 21); }, false},
        {"PlanarRgbOneStripPerPlane", [] { return filled(planar(page(19, 11, 3, 8, 2)), 22); }, true},
        {"PlanarCmyk", [] { return filled(strips(planar(page(19, 11, 4, 8, 5)), 5), 23); }, false},
        {"TilesGrey8", [] { return filled(tiles(page(40, 35, 1, 8, 1), 16, 16), 24); }, false},
        {"TilesRgb24Motorola", [] { return filled(tiles(page(35, 20, 3, 8, 2), 16, 32), 25); }, true},
        {"TilesPlanarRgb", [] { return filled(tiles(planar(page(35, 20, 3, 8, 2)), 16, 16), 26); }, false},
        {"TilesWiderThanPage", [] { return filled(tiles(page(10, 9, 1, 8, 1), 32, 16), 27); }, false},
        {"PackBitsGrey8", [] { return filled(strips(page(45, 21, 1, 8, 1, kPackBits), 6), 28); }, false},
        {"PackBitsRgb24", [] { return filled(page(45, 21, 3, 8, 2, kPackBits), 29); }, true},
        {"PackBits1Bit", [] { return filled(strips(page(77, 21, 1, 1, 0, kPackBits), 8), 30); }, false},
        {"PackBitsTiles", [] { return filled(tiles(page(40, 21, 1, 8, 1, kPackBits), 16, 16), 31); }, false},
        {"PackBitsPlanar", [] { return filled(strips(planar(page(20, 9, 3, 8, 2, kPackBits)), 4), 32); }, false},
        {"LzwGrey8", [] { return filled(strips(page(45, 21, 1, 8, 1, kLzw), 6), 33); }, false},
        {"LzwRgb24SingleStrip", [] { return filled(page(45, 21, 3, 8, 2, kLzw), 34); }, true},
        {"LzwLargeSingleStrip", [] { return filled(page(300, 250, 3, 8, 2, kLzw), 35); }, false},
        {"LzwRgb24Predictor", [] { return filled(predicted(strips(page(45, 21, 3, 8, 2, kLzw), 5)), 36); }, false},
        {"LzwGrey8Predictor", [] { return filled(predicted(page(45, 21, 1, 8, 1, kLzw)), 37); }, true},
        {"LzwRgbaPredictor", [] { return filled(predicted(extra(page(21, 9, 4, 8, 2, kLzw), 2)), 38); }, false},
        {"LzwPalette4", [] { return filled(page(41, 7, 1, 4, 3, kLzw), 39); }, false},
        {"LzwCmyk8", [] { return filled(page(23, 10, 4, 8, 5, kLzw), 40); }, false},
        {"LzwTiles", [] { return filled(tiles(page(50, 40, 3, 8, 2, kLzw), 32, 16), 41); }, false},
        {"LzwPlanarPredictor", [] { return filled(predicted(strips(planar(page(20, 9, 3, 8, 2, kLzw)), 4)), 42); }, false},
        // FillOrder 2: the stored bytes are reversed before any decoding.
        {"WhiteIsZero1BitFillOrder2", [] { return filled(fillOrder2(strips(page(37, 19, 1, 1, 0), 5)), 54); }, false},
        {"Grey2FillOrder2", [] { return filled(fillOrder2(page(33, 9, 1, 2, 1)), 55); }, true},
        {"Grey4FillOrder2", [] { return filled(fillOrder2(page(33, 9, 1, 4, 1)), 56); }, false},
        {"Rgb24FillOrder2Strips", [] { return filled(fillOrder2(strips(page(31, 13, 3, 8, 2), 4)), 57); }, false},
        {"TilesGrey8FillOrder2", [] { return filled(fillOrder2(tiles(page(40, 35, 1, 8, 1), 16, 16)), 58); }, false},
        {"PackBits1BitFillOrder2", [] { return filled(fillOrder2(strips(page(77, 21, 1, 1, 0, kPackBits), 8)), 59); }, false},
        {"LzwGrey8FillOrder2", [] { return filled(fillOrder2(strips(page(45, 21, 1, 8, 1, kLzw), 6)), 60); }, true},
        {"LzwLargeSingleStripFillOrder2", [] { return filled(fillOrder2(page(300, 250, 3, 8, 2, kLzw)), 61); }, false},
        {"LzwTilesPredictorFillOrder2", [] { return filled(fillOrder2(predicted(tiles(page(50, 40, 3, 8, 2, kLzw), 32, 16))), 62); }, false},
        // Extra samples of any width are dropped: the rows hold the colour samples.
        {"Grey4WithAlpha", [] { return filled(extra(page(33, 9, 2, 4, 1), 2), 63); }, false},
        {"Grey2WithAlphaWhiteIsZero", [] { return filled(extra(page(33, 9, 2, 2, 0), 1), 64); }, true},
        {"Bilevel1WithExtra", [] { return filled(extra(strips(page(37, 9, 2, 1, 0), 4), 0), 65); }, false},
        {"Palette4WithAlpha", [] { return filled(extra(page(41, 7, 2, 4, 3), 2), 66); }, false},
        {"Rgb1WithAlpha", [] { return filled(extra(page(13, 5, 4, 1, 2), 2), 67); }, false},
        {"LzwGrey4WithAlphaTiles", [] { return filled(extra(tiles(page(40, 35, 2, 4, 1, kLzw), 16, 16), 2), 68); }, false},
        {"PackBitsGrey2WithAlpha", [] { return filled(extra(strips(page(45, 21, 2, 2, 1, kPackBits), 6), 2), 69); }, false},
        // Planar grey and alpha: the grey plane is delivered.
        {"PlanarGreyWithAlpha", [] { return filled(extra(strips(planar(page(19, 11, 2, 8, 1)), 4), 2), 70); }, false},
        {"PlanarGrey4WithAlphaLzw", [] { return filled(extra(planar(page(19, 11, 2, 4, 1, kLzw)), 2), 71); }, true},
        {"PlanarPaletteWithAlphaPackBits", [] { return filled(extra(planar(page(19, 11, 2, 8, 3, kPackBits)), 2), 72); }, false},
        {"DeflateGrey8", [] { return filled(strips(page(45, 21, 1, 8, 1, kDeflate), 6), 80); }, false},
        {"DeflateRgb24SingleStrip", [] { return filled(page(45, 21, 3, 8, 2, kDeflate), 81); }, true},
        {"DeflateLargeSingleStrip", [] { return filled(page(300, 250, 3, 8, 2, kDeflate), 82); }, false},
        {"DeflateRgb24Predictor", [] { return filled(predicted(strips(page(45, 21, 3, 8, 2, kDeflate), 5)), 83); }, false},
        {"DeflateGrey8PredictorMotorola", [] { return filled(predicted(page(45, 21, 1, 8, 1, kDeflate)), 84); }, true},
        {"DeflatePalette4", [] { return filled(page(41, 7, 1, 4, 3, kOldDeflate), 85); }, false},
        {"DeflateBilevel", [] { return filled(strips(page(77, 21, 1, 1, 0, kOldDeflate), 8), 86); }, false},
        {"DeflateCmyk8", [] { return filled(page(23, 10, 4, 8, 5, kOldDeflate), 87); }, false},
        {"DeflateTiles", [] { return filled(tiles(page(50, 40, 3, 8, 2, kDeflate), 32, 16), 88); }, false},
        {"DeflateRgb24FillOrder2", [] { return filled(fillOrder2(strips(page(31, 13, 3, 8, 2, kDeflate), 4)), 90); }, false},
        {"DeflatePlanarPredictor", [] { return filled(predicted(strips(planar(page(20, 9, 3, 8, 2, kDeflate)), 4)), 89); }, false},
        {"ModifiedHuffman", [] { return filled(page(100, 40, 1, 1, 0, kRle), 43); }, false},
        {"ModifiedHuffmanStrips", [] { return filled(strips(page(130, 40, 1, 1, 0, kRle), 7), 44); }, true},
        {"ModifiedHuffmanFillOrder2", [] { return filled(fillOrder2(strips(page(100, 30, 1, 1, 0, kRle), 8)), 45); }, false},
        {"ModifiedHuffmanFillOrder2OneStrip", [] { return filled(fillOrder2(page(64, 30, 1, 1, 0, kRle)), 46); }, false},
        // Group 3 and 4 through the fax library; random bits are the
        // shortest runs a fax page can have.
        {"Group3OneDimensional", [] { return filled(page(100, 40, 1, 1, 0, kG3), 47); }, false},
        {"Group3TwoDimensionalStrips", [] { return filled(t4Options(strips(page(1729, 30, 1, 1, 0, kG3), 8), 1), 48); }, true},
        {"Group3FillBits", [] { return filled(t4Options(page(77, 25, 1, 1, 0, kG3), 4), 49); }, false},
        {"Group3TwoDimensionalFillBitsFillOrder2", [] { return filled(fillOrder2(t4Options(page(64, 25, 1, 1, 1, kG3), 5)), 50); }, false},
        {"Group4", [] { return filled(page(1729, 20, 1, 1, 0, kG4), 51); }, false},
        {"Group4StripsMotorola", [] { return filled(strips(page(7, 33, 1, 1, 1, kG4), 10), 52); }, true},
        {"Group4FillOrder2", [] { return filled(fillOrder2(page(130, 17, 1, 1, 0, kG4)), 53); }, false},
        // Tiles of fax data, each coded on its own; the page's edges cut the
        // last column and row of tiles.
        {"Group4Tiles", [] { return filled(tiles(page(300, 70, 1, 1, 0, kG4), 64, 48), 54); }, false},
        {"Group3TilesPastThePageEdges", [] { return filled(tiles(page(40, 20, 1, 1, 0, kG3), 16, 16), 55); }, false},
        {"Group3TwoDimensionalTilesBlackIsZeroFillOrder2", [] { return filled(fillOrder2(t4Options(tiles(page(100, 33, 1, 1, 1, kG3), 32, 16), 1)), 56); }, true},
        {"Group4TileWiderThanThePage", [] { return filled(tiles(page(20, 9, 1, 1, 0, kG4), 32, 16), 57); }, false},
    };
    return cases;
}

class LoadPixels : public ::testing::TestWithParam<PixelCase> {};

// The file is read twice: expectedPage makes the reference from it, then loadTiff has fltLoad
// deliver the rows. Geometry, depth and colour order are checked before the pixels, so a wrong
// size is reported as such and not only as unequal rows.
TEST_P(LoadPixels, MatchesLibtiff) {
    const PixelCase& c = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("page.tif");
    const TiffPage written = c.make();
    ASSERT_TRUE(vxtest::writeTiff(path, {written}, c.motorola));
    ExpectedPage expected = loadtest::expectedPage(path);
    ASSERT_TRUE(expected.modelled) << expected.why;

    // The reference is finished by now, and the page is declared after the guard, so the guard's
    // end sees the load and the release of its bitmap.
    vxtest::NoLeaks noLeaks;
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    EXPECT_FALSE(loaded.wrongBitmap);
    EXPECT_FALSE(loaded.rowOutside);
    EXPECT_EQ(loaded.bitmap.width, int32_t(expected.width));
    EXPECT_EQ(loaded.bitmap.height, int32_t(expected.height));
    EXPECT_EQ(loaded.bitmap.bitsPerPixel, expected.bits);
    // Depths up to 16 bits expect 1 and deeper ones 0: an 8-bit grey page gives 1, a 24-bit RGB
    // page 0.
    EXPECT_EQ(loaded.bitmap.colorOrder, expected.bits <= 16 ? 1 : 0);
    // packedRows drops the bytes that pad a line but keeps the unused bits of a row's last byte:
    // 37 bilevel pixels fill 5 bytes and leave 3 bits over. Outside Group 3 and 4 those bits are
    // compared too, Modified Huffman included.
    std::vector<uint8_t> rows = loaded.packedRows();
    if (written.compression == kG3 || written.compression == kG4) {
        // The fax library fills the bits past the page's width with the
        // page's white; they are no pixels, so only the pixels are compared.
        loadtest::clearPadding(rows, expected.width, expected.bits);
        loadtest::clearPadding(expected.rows, expected.width, expected.bits);
    }
    // Photometric 8 is CIELab. Its colour conversion involves rounding, so a difference of one
    // unit per byte passes; other pages must match exactly.
    if (expected.photometric == 8) {
        EXPECT_LE(loadtest::maxDifference(rows, expected.rows), 1);
    } else {
        EXPECT_EQ(rows, expected.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadPixels, ::testing::ValuesIn(pixelCases()),
                         [](const ::testing::TestParamInfo<PixelCase>& info) { return info.param.name; });

// Pages with extra samples of fewer than 8 bits: fltInfo reports the depth
// that fltLoad delivers, and a page whose colour samples make no bitmap
// depth is refused by both (-27 from the load).
TEST(LoadExtraSamples, InfoReportsTheDeliveredDepth) {
    // The depth from fltInfo is checked for refused pages too; the load's depth is compared only
    // where result is 1.
    struct Case {
        TiffPage p;
        int32_t bits;    // what both report
        int32_t result;  // of the load
    };
    // The extra sample does not count towards the depth. Two samples of 4 bits with one of them
    // extra leave 4, and four samples of 4 bits leave 3 * 4 = 12, which fltInfo reports and
    // fltLoad refuses. The planar case holds separate planes to the same rule.
    const Case cases[] = {
        {filled(extra(page(9, 4, 2, 4, 1), 2), 81), 4, 1},
        {filled(extra(page(9, 4, 2, 1, 0), 0), 82), 1, 1},
        {filled(extra(planar(page(9, 4, 2, 2, 1)), 2), 83), 2, 1},
        {filled(extra(page(9, 4, 4, 4, 2), 2), 84), 12, -27},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.samplesPerPixel << " samples of " << c.p.bitsPerSample << " bits");
        const std::string path = dir.file("extra.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {c.p}));
        const vxtest::InfoOutcome info = vxtest::infoOf(path);
        ASSERT_EQ(info.result, 1);
        EXPECT_EQ(info.info.bitsPerPixel, c.bits);
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, c.result);
        if (c.result == 1) {
            EXPECT_EQ(loaded.bitmap.bitsPerPixel, c.bits);
        }
    }
}

// FillOrder describes its own page: a page without the tag that follows one
// with FillOrder 2 is read most significant bit first, as libtiff reads it.
TEST(LoadFillOrder, BelongsToItsPage) {
    // The second pages are read in different ways: LZW codes, Modified Huffman codes and plain
    // 24-bit strips. A bit order carried over from the first page would spoil each of them.
    const TiffPage second[] = {filled(page(37, 11, 1, 8, 1, kLzw), 71), filled(page(40, 12, 1, 1, 0, kRle), 72),
                               filled(strips(page(23, 9, 3, 8, 2), 4), 73)};
    vxtest::TempDir dir;
    for (const TiffPage& p : second) {
        SCOPED_TRACE(::testing::Message() << "second page compression " << p.compression);
        const std::string path = dir.file("two.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {filled(fillOrder2(page(16, 4, 1, 1, 0, kRle)), 70), p}));
        const ExpectedPage expected = loadtest::expectedPage(path, 2);
        ASSERT_TRUE(expected.modelled) << expected.why;
        LoadOptions options;
        options.page = 2;
        LoadedPage loaded;
        loadtest::loadTiff(path, options, loaded);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_EQ(loaded.packedRows(), expected.rows);
    }
}

// YCbCr 2x1 against libtiff's own RGBA rendering: integer tables and libtiff's
// arithmetic may differ by a unit or two. Codes outside the RGB cube clamp
// red or blue; green must still follow from their unclamped values.
TEST(LoadYCbCr, TwoByOneMatchesLibtiffRgba) {
    for (bool anyCodes : {false, true}) {
        for (bool motorola : {false, true}) {
            for (uint16_t compression : {kNone, kLzw, kPackBits}) {
                SCOPED_TRACE(::testing::Message() << "compression " << compression << " motorola " << motorola
                                                  << (anyCodes ? ", any codes" : ", inside the cube"));
                vxtest::TempDir dir;
                const std::string path = dir.file("ycc.tif");
                TiffPage p = page(30, 12, 3, 8, 6, compression);
                // With 2x1 subsampling two neighbouring pixels share one Cb and one Cr, so a unit
                // of 4 bytes, Y0 Y1 Cb Cr, stands for two pixels.
                p.ycbcrSubH = 2;
                p.ycbcrSubV = 1;
                p.rowsPerStrip = 5;
                p = filled(p, 77);
                const std::vector<uint8_t> rgb = vxtest::randomBytes(p.data.size(), 78);
                // With anyCodes set the condition fails at once and the data stays as filled made
                // it. Otherwise each pair of pixels gets a colour chosen in RGB and converted to
                // YCbCr, so that decoding it stays inside the RGB cube.
                for (size_t y = 0; y < p.height && !anyCodes; ++y)
                    for (size_t g = 0; g < p.width / 2; ++g) {
                        const uint8_t* c = rgb.data() + (y * p.width + g) * 3;
                        // A random byte maps to 40 up to 40 + 255 * 0.68 = 213.4. That leaves room
                        // at both ends for the luma shift below, which moves the channels by -8 to
                        // +7, so they stay between 32 and about 220 and need no clamping.
                        const double r = 40 + c[0] * 0.68, gr = 40 + c[1] * 0.68, b = 40 + c[2] * 0.68;
                        const double luma = 0.299 * r + 0.587 * gr + 0.114 * b;
                        // Rows begin p.width * 3 = 90 bytes apart in the buffer, while the 15
                        // units of a row take 60 bytes from its start.
                        uint8_t* unit = p.data.data() + y * p.width * 3 + g * 4;  // libtiff keeps 2 bytes per pixel
                        // The low four bits of a random byte, 0 to 15, let the two pixels differ
                        // in brightness around the same chroma, so a decoder that mixes up Y0 and
                        // Y1 is noticed.
                        unit[0] = uint8_t(luma - 8 + (c[0] & 15));
                        unit[1] = uint8_t(luma - 8 + (c[1] & 15));
                        // 1.772 is 2 * (1 - 0.114) and 1.402 is 2 * (1 - 0.299), the factors of
                        // the inverse conversion; 128 is the zero point of chroma and 0.5 rounds
                        // to nearest. With channels between 40 and 213.4 the results stay within
                        // about 41 to 215.
                        unit[2] = uint8_t(128 + (b - luma) / 1.772 + 0.5);
                        unit[3] = uint8_t(128 + (r - luma) / 1.402 + 0.5);
                    }
                ASSERT_TRUE(vxtest::writeTiff(path, {p}, motorola));
                uint32_t w = 0, h = 0;
                const std::vector<uint8_t> rgba = vxtest::readRgba(path, 1, &w, &h);
                ASSERT_FALSE(rgba.empty());
                vxtest::NoLeaks noLeaks;
                LoadedPage loaded;
                loadtest::loadTiff(path, LoadOptions(), loaded);
                ASSERT_EQ(loaded.result, 1);
                ASSERT_EQ(loaded.bitmap.bitsPerPixel, 24);
                int worst = 0;
                for (uint32_t y = 0; y < h; ++y) {
                    const std::vector<uint8_t> row = loaded.row(int32_t(y));
                    for (uint32_t x = 0; x < w; ++x)
                        for (int k = 0; k < 3; ++k)
                            worst = std::max(worst,
                                             std::abs(int(row[3 * x + k]) - int(rgba[(size_t(y) * w + x) * 4 + k])));
                }
                // Over every code the tables' truncations add up to a third unit.
                EXPECT_LE(worst, anyCodes ? 3 : 2);
            }
        }
    }
}

// The palette the driver hands the bitmap: grey ramps by photometric, the
// ColorMap, the 16 CMYK combinations, and grey for an 8-bit page whose
// palette is missing.
TEST(LoadPalette, FollowsPhotometricAndColorMap) {
    vxtest::TempDir dir;
    struct Case {
        TiffPage p;
        // Works out the wanted palette from the page as it was built, so the ColorMap case can
        // read the map that was written; the other cases ignore the argument.
        std::function<std::vector<uint8_t>(const TiffPage&)> expected;
    };
    auto grey = [](int bits, bool inverted) {
        std::vector<uint8_t> out;
        const int n = 1 << bits;
        for (int i = 0; i < n; ++i) {
            // Adding half of n - 1 rounds to nearest: for 4 bits, i = 1 gives (255 + 7) / 15 = 17
            // and i = 15 gives 3832 / 15 = 255. With 8 bits the formula returns i itself.
            // Inverted, the 17 becomes 238.
            int v = (i * 255 + (n - 1) / 2) / (n - 1);
            if (inverted) v = 255 - v;
            out.insert(out.end(), {uint8_t(v), uint8_t(v), uint8_t(v), 0});
        }
        return out;
    };
    std::vector<Case> cases;
    // Photometric 0 means white-is-zero, so value 0 is white and the ramp runs downwards;
    // photometric 1 gives the rising ramp.
    cases.push_back({filled(page(8, 2, 1, 4, 0), 1), [&](const TiffPage&) { return grey(4, true); }});
    cases.push_back({filled(page(8, 2, 1, 4, 1), 2), [&](const TiffPage&) { return grey(4, false); }});
    cases.push_back({filled(page(8, 2, 1, 1, 0), 3), [&](const TiffPage&) { return grey(1, true); }});
    cases.push_back({filled(page(8, 2, 1, 8, 1), 4), [&](const TiffPage&) { return grey(8, false); }});
    cases.push_back({filled(page(8, 2, 1, 4, 3), 5), [](const TiffPage& p) {
                         // libtiff stores 16-bit values: every entry is the high byte.
                         const size_t n = p.colorMap.size() / 3;
                         // A TIFF ColorMap holds its reds first, then its greens, then its blues,
                         // n values each. With 16 entries the blue of entry 3 is at index 2 * 16 +
                         // 3 = 35. Palette entries start with blue, so the map is read from its
                         // last third to its first.
                         std::vector<uint8_t> out;
                         for (size_t i = 0; i < n; ++i)
                             out.insert(out.end(), {uint8_t(p.colorMap[2 * n + i] >> 8), uint8_t(p.colorMap[n + i] >> 8),
                                                    uint8_t(p.colorMap[i] >> 8), 0});
                         return out;
                     }});
    cases.push_back({filled(page(8, 2, 4, 1, 5), 6), [](const TiffPage&) {
                         std::vector<uint8_t> out;
                         for (int i = 0; i < 16; ++i) {
                             const int k = (i & 1) ? 255 : 0;
                             // The index is the pixel's 4 bits, cyan highest and black lowest. An
                             // ink takes its own colour away and black takes away the rest: i = 8,
                             // cyan alone, gives blue 255, green 255 and red 0; i = 1 gives black.
                             // With ink and black together the difference is -255, which max lifts
                             // to 0 before the narrowing.
                             auto channel = [&](int bit) { return uint8_t(std::max(0, ((i >> bit) & 1 ? 0 : 255) - k)); };
                             out.insert(out.end(), {channel(1), channel(2), channel(3), 0});
                         }
                         return out;
                     }});
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "palette case " << i);
        const std::string path = dir.file("palette" + std::to_string(i) + ".tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {cases[i].p}));
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        const std::vector<uint8_t> expected = cases[i].expected(cases[i].p);
        EXPECT_EQ(loaded.palette(), expected);
        EXPECT_EQ(loaded.bitmap.colorCount, int32_t(expected.size() / 4));
    }
}

// RGB of 1 or 2 bits a sample loads as its pixel values with a palette of
// every colour they can hold; through it the page shows its samples, each
// scaled to 0..255 (libtiff's RGBA reader renders no such page).
TEST(LoadPalette, RgbOfFewBitsShowsItsSamples) {
    vxtest::TempDir dir;
    // Three samples of 1 or 2 bits make 3 or 6 bits per pixel. The last case stores the second
    // one's kind of page in separate planes and strips of 2 rows, so the module has to join the
    // planes itself.
    const TiffPage cases[] = {filled(page(13, 5, 3, 1, 2), 61), filled(page(13, 5, 3, 2, 2), 62),
                              filled(strips(planar(page(13, 5, 3, 2, 2)), 2), 63)};
    for (const TiffPage& p : cases) {
        SCOPED_TRACE(::testing::Message() << p.bitsPerSample << " bits a sample, planar " << p.planar);
        const std::string path = dir.file("rgb.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {p}));
        vxtest::NoLeaks noLeaks;
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        const int32_t bits = loaded.bitmap.bitsPerPixel;
        ASSERT_EQ(bits, 3 * p.bitsPerSample);
        const std::vector<uint8_t> palette = loaded.palette();
        ASSERT_EQ(palette.size(), size_t(4) << bits);
        const std::vector<uint8_t> rows = loaded.packedRows();
        // Rounded up to whole bytes: 13 pixels take 39 bits or 5 bytes at 3 bits, 78 bits or 10
        // bytes at 6.
        const size_t rowBytes = (size_t(p.width) * size_t(bits) + 7) / 8;
        std::vector<uint8_t> ours;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const uint32_t index = vxhost::packedIndex(rows.data() + y * rowBytes, int32_t(x), bits);
                const uint8_t* entry = palette.data() + 4 * index;  // blue, green, red
                ours.insert(ours.end(), {entry[2], entry[1], entry[0], 255});
            }
        std::vector<uint8_t> wanted;
        const int32_t b = p.bitsPerSample, levels = (1 << b) - 1;
        const size_t planeRow = (size_t(p.width) * size_t(b) + 7) / 8;
        // Reads a sample with the most significant bit first. The shift stays at 0 or above
        // because b is 1 or 2 and samples start at multiples of b, so none crosses a byte: with b
        // = 2 and bit = 230 it reads byte 28 shifted by 8 - 2 - 6 = 0.
        auto sampleAt = [&](size_t bit) { return (p.data[bit / 8] >> (8 - b - bit % 8)) & levels; };
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // In p.data the planes follow one another whole, whatever the strips of the
                    // file. With 2 bits a plane row takes 4 bytes, so plane 1, row 2, pixel 3 is
                    // at bit (20 + 8) * 8 + 6 = 230. Interleaved samples lie at (x * 3 + c) * b
                    // within the row.
                    const size_t bit = p.planar == 2
                                           ? (size_t(c) * p.height * planeRow + y * planeRow) * 8 + size_t(x) * b
                                           : y * rowBytes * 8 + (size_t(x) * 3 + size_t(c)) * b;
                    // Samples of 2 bits become 0, 85, 170 and 255, those of 1 bit 0 and 255.
                    wanted.push_back(uint8_t(sampleAt(bit) * 255 / levels));
                }
                wanted.push_back(255);
            }
        EXPECT_EQ(ours, wanted);
    }
}

// The page is written as plain grey, which needs no ColorMap, and its photometric value is then
// changed in the file's bytes. The result claims to be a palette page but has no palette to offer.
TEST(LoadPalette, EightBitPaletteWithoutColorMapLoadsAsGrey) {
    // A palette page with no ColorMap: photometric 3 alone.
    vxtest::TempDir dir;
    const std::string path = dir.file("nomap.tif");
    TiffPage p = filled(page(8, 2, 1, 8, 1), 9);
    ASSERT_TRUE(vxtest::writeTiff(path, {p}));
    // Rewrite the PhotometricInterpretation value in place (SHORT 1 -> 3).
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    // Bytes 4 to 7 of a TIFF header hold the offset of the first directory. They are read low byte
    // first, which fits only a little-endian file. The last byte is widened before the shift, as a
    // value above 127 moved up by 24 bits would not fit an int.
    const uint32_t ifd = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (uint32_t(bytes[7]) << 24);
    const uint32_t count = bytes[ifd] | (bytes[ifd + 1] << 8);
    bool patched = false;
    for (uint32_t i = 0; i < count; ++i) {
        // The directory starts with a 2-byte count, followed by entries of 12 bytes: tag, type,
        // count and value, the value from byte 8.
        uint8_t* e = bytes.data() + ifd + 2 + 12 * i;
        // Tag 262 is PhotometricInterpretation. A SHORT is stored at the start of the value field,
        // and its high byte is already 0, so one byte changes 1 into 3.
        if ((e[0] | (e[1] << 8)) == 262) { e[8] = 3; patched = true; }
    }
    // Without a changed tag the page would load as ordinary grey and the checks below would pass
    // without testing anything.
    ASSERT_TRUE(patched);
    vxtest::writeFile(path, bytes);
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    const std::vector<uint8_t> palette = loaded.palette();
    ASSERT_EQ(palette.size(), 256u * 4);
    EXPECT_EQ(palette[4 * 200], 200);
    EXPECT_EQ(palette[4 * 200 + 2], 200);
    EXPECT_EQ(loaded.packedRows(), std::vector<uint8_t>(p.data.begin(), p.data.begin() + 16));
}

// Pages of a chain: each loads by number, a number beyond the chain loads the
// last one, and a number below 1 the first.
TEST(LoadPages, PageNumberSelectsAlongTheChain) {
    vxtest::TempDir dir;
    const std::string path = dir.file("pages.tif");
    // Three different widths, 10, 12 and 14, show which page was loaded, and each page uses
    // another depth and compression.
    std::vector<TiffPage> pages = {filled(page(10, 4, 1, 8, 1), 1), filled(page(12, 5, 3, 8, 2, kLzw), 2),
                                   filled(page(14, 6, 1, 1, 0, kPackBits), 3)};
    for (bool motorola : {false, true}) {
        ASSERT_TRUE(vxtest::writeTiff(path, pages, motorola));
        for (int number : {0, 1, 2, 3, 4, 1000}) {
            SCOPED_TRACE(::testing::Message() << "page " << number << " motorola " << motorola);
            // The reference is asked for the clamped number, the load for the raw one: 0 becomes
            // 1, and 4 and 1000 become 3.
            const int expectedPage = number < 1 ? 1 : number > 3 ? 3 : number;
            ExpectedPage expected = loadtest::expectedPage(path, expectedPage);
            ASSERT_TRUE(expected.modelled);
            vxtest::NoLeaks noLeaks;
            LoadOptions options;
            options.page = number;
            LoadedPage loaded;
            loadtest::loadTiff(path, options, loaded);
            ASSERT_EQ(loaded.result, 1);
            EXPECT_EQ(loaded.bitmap.width, int32_t(expected.width));
            EXPECT_EQ(loaded.packedRows(), expected.rows);
        }
    }
}

}  // namespace
