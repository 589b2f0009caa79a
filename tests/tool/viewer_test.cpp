// From a loaded kernel bitmap to the picture a viewer shows: every depth and
// every view perspective, on tiny bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_bitmap.h"
#include "picture.h"
#include "support/test_support.h"

namespace {

using vxhost::OwnedBitmap;
using vxhost::Picture;
using vxhost::PixelKind;

// Makes a kernel bitmap and copies each row to its own multiple of bytesPerLine, so a row may be
// shorter than the stride but must never be longer: nothing here checks that. The ASSERTs return
// from this helper only; a calling test goes on after a failure.
void makeBitmap(OwnedBitmap& bitmap, int32_t width, int32_t height, int32_t bits,
                const std::vector<std::vector<uint8_t>>& rows) {
    ASSERT_EQ(kernelInitBitmap(&bitmap.d, width, height, bits), 1);
    ASSERT_EQ(kernelAllocBitmap(&bitmap.d, 1), 1);
    for (size_t r = 0; r < rows.size(); ++r)
        std::copy(rows[r].begin(), rows[r].end(), bitmap.d.pixels + r * bitmap.d.bytesPerLine);
}

// Palette entries are four bytes each in the order blue, green, red, 0, so {10, 20, 30} is stored
// as 30, 20, 10, 0 and the colour fields can be named in the usual order by the tests.
void setPalette(OwnedBitmap& bitmap, const std::vector<vxhost::PaletteColour>& colours) {
    std::vector<uint8_t> entries;
    for (const auto& c : colours) entries.insert(entries.end(), {c.blue, c.green, c.red, 0});
    bitmap.d.paletteHandle = kernelCreatePalette(entries.data(), int32_t(colours.size()));
    bitmap.d.colorCount = int32_t(colours.size());
    ASSERT_TRUE(bitmap.d.paletteHandle != nullptr);
}

// Going through Rgb resolves an indexed picture's palette, so tests compare colours and not
// indices.
std::vector<uint8_t> rgbOf(const Picture& p) { return vxhost::convertKind(p, PixelKind::Rgb).pixels; }

// Pixels are taken from the top bits of a byte downwards: 0x1B is 00 01 10 11, giving indices 0,
// 1, 2, 3 at two bits, and 0x3C gives 3, then 12 at four bits.
TEST(Viewer, PaletteDepthsUnpackMostSignificantBitFirst) {
    // Declared ahead of the bitmaps, so it is destroyed after them, once they have let go of their
    // memory.
    vxtest::NoLeaks noLeaks;
    struct Case {
        int32_t bits;
        uint8_t byte0;  // first byte of the row
        std::vector<uint8_t> indices;  // of the first pixels
    } cases[] = {
        {1, 0xA0, {1, 0, 1, 0}},
        {2, 0x1B, {0, 1, 2, 3}},
        {4, 0x3C, {3, 12}},
        {8, 0x05, {5}},
    };
    for (const Case& c : cases) {
        OwnedBitmap bitmap;
        int32_t width = int32_t(c.indices.size());
        makeBitmap(bitmap, width, 1, c.bits, {{c.byte0}});
        std::vector<vxhost::PaletteColour> colours;
        // Each channel follows a different rule, so a swapped channel or a wrong index changes the
        // result: index 5 must come out as 5, 105, 195.
        for (int i = 0; i < (1 << c.bits); ++i) colours.push_back({uint8_t(i), uint8_t(100 + i), uint8_t(200 - i)});
        setPalette(bitmap, colours);
        Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::viewBitmap(bitmap.d, picture, error)) << error;
        EXPECT_EQ(picture.kind, PixelKind::Indexed);
        std::vector<uint8_t> rgb = rgbOf(picture);
        for (size_t x = 0; x < c.indices.size(); ++x) {
            uint8_t i = c.indices[x];
            EXPECT_EQ(rgb[3 * x], i) << c.bits << " bits, pixel " << x;
            EXPECT_EQ(rgb[3 * x + 1], 100 + i);
            EXPECT_EQ(rgb[3 * x + 2], 200 - i);
        }
    }
}

// A 4-bit index can reach 15 while the palette holds two entries. In 0x13 the first pixel has
// index 1 and takes the second colour; the second has index 3 and must turn black rather than read
// past the palette.
TEST(Viewer, IndicesBeyondAShortPaletteShowBlackAndNoPaletteMeansGrey) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    makeBitmap(bitmap, 2, 1, 4, {{0x13}});
    setPalette(bitmap, {{10, 20, 30}, {40, 50, 60}});  // 2 of 16 entries
    Picture picture;
    std::string error;
    ASSERT_TRUE(vxhost::viewBitmap(bitmap.d, picture, error));
    EXPECT_EQ(rgbOf(picture), (std::vector<uint8_t>{40, 50, 60, 0, 0, 0}));

    OwnedBitmap grey;
    makeBitmap(grey, 4, 1, 2, {{0x1B}});
    // The picture still holds the previous result, so the view must replace it entirely. Without a
    // palette, the four 2-bit indices spread evenly over 0 to 255 in steps of 85.
    ASSERT_TRUE(vxhost::viewBitmap(grey.d, picture, error));
    EXPECT_EQ(vxhost::convertKind(picture, PixelKind::Grey).pixels, (std::vector<uint8_t>{0, 85, 170, 255}));
}

// Order 0 keeps the bytes as they lie, order 1 swaps the first and third of each pixel; the fourth
// byte of 32-bit pixels stays in place. In the second 16-bit row, 0x4210 holds 16 in all three
// 5-bit fields, and 16 of 31 widens to 132 of 255, not to 128 as a bare shift would give.
TEST(Viewer, DirectColourDepthsAndColourOrder) {
    vxtest::NoLeaks noLeaks;
    struct Case {
        int32_t bits, colorOrder;
        std::vector<uint8_t> row;
        PixelKind kind;
        std::vector<uint8_t> expected;  // as the picture's channels
    } cases[] = {
        // 5-5-5 little-endian, red in bits 10-14: 0x7C00 red, 0x03E0 green.
        {16, 1, {0x00, 0x7C, 0xE0, 0x03}, PixelKind::Rgb, {255, 0, 0, 0, 255, 0}},
        {16, 1, {0x1F, 0x00, 0x10, 0x42}, PixelKind::Rgb, {0, 0, 255, 132, 132, 132}},
        {24, 0, {1, 2, 3, 4, 5, 6}, PixelKind::Rgb, {1, 2, 3, 4, 5, 6}},
        {24, 1, {1, 2, 3, 4, 5, 6}, PixelKind::Rgb, {3, 2, 1, 6, 5, 4}},
        {32, 0, {1, 2, 3, 9, 4, 5, 6, 8}, PixelKind::Rgba, {1, 2, 3, 9, 4, 5, 6, 8}},
        {32, 1, {1, 2, 3, 9, 4, 5, 6, 8}, PixelKind::Rgba, {3, 2, 1, 9, 6, 5, 4, 8}},
    };
    for (const Case& c : cases) {
        OwnedBitmap bitmap;
        makeBitmap(bitmap, 2, 1, c.bits, {c.row});
        bitmap.d.colorOrder = c.colorOrder;
        Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::viewBitmap(bitmap.d, picture, error)) << error;
        EXPECT_EQ(picture.kind, c.kind);
        // Compared without conversion, since the channel order of the picture itself is under
        // test.
        EXPECT_EQ(picture.pixels, c.expected) << c.bits << " bits, order " << c.colorOrder;
    }
}

// Six different values make every wrong flip or turn visible. For perspective 4 the first output
// row is the left column read upwards, 4 then 1; for 8 it is the right column read downwards, 3
// then 6.
TEST(Viewer, ViewPerspectivesFlipAndTurn) {
    vxtest::NoLeaks noLeaks;
    // A 3 x 2 grey picture as an 8-bit bitmap with the grey ramp:
    //   1 2 3
    //   4 5 6
    struct Case {
        int32_t perspective, width, height;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0, 3, 2, {1, 2, 3, 4, 5, 6}},
        {2, 3, 2, {4, 5, 6, 1, 2, 3}},        // row 0 is the bottom row
        {4, 2, 3, {4, 1, 5, 2, 6, 3}},        // a quarter turn clockwise
        {8, 2, 3, {3, 6, 2, 5, 1, 4}},        // a quarter turn counter-clockwise
    };
    for (const Case& c : cases) {
        OwnedBitmap bitmap;
        makeBitmap(bitmap, 3, 2, 8, {{1, 2, 3}, {4, 5, 6}});
        std::vector<vxhost::PaletteColour> ramp;
        // With entry i set to grey i, converting to Grey gives back the stored index, so the
        // expected values can be read as positions in the source.
        for (int i = 0; i < 256; ++i) ramp.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
        setPalette(bitmap, ramp);
        bitmap.d.viewPerspective = c.perspective;
        Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::viewBitmap(bitmap.d, picture, error)) << error;
        // Quarter turns swap the sides: 3 x 2 becomes 2 x 3.
        EXPECT_EQ(picture.width, c.width) << c.perspective;
        EXPECT_EQ(picture.height, c.height) << c.perspective;
        EXPECT_EQ(vxhost::convertKind(picture, PixelKind::Grey).pixels, c.expected) << c.perspective;
    }
}

TEST(Viewer, RefusesUnknownPerspectivesAndBitmapsWithoutPixels) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    makeBitmap(bitmap, 1, 1, 24, {{1, 2, 3}});
    bitmap.d.viewPerspective = 3;
    Picture picture;
    std::string error;
    EXPECT_FALSE(vxhost::viewBitmap(bitmap.d, picture, error));
    EXPECT_NE(error.find("perspective"), std::string::npos);

    // Initialised but never allocated, so it has a size and depth but no pixels.
    OwnedBitmap empty;
    ASSERT_EQ(kernelInitBitmap(&empty.d, 4, 4, 8), 1);
    EXPECT_FALSE(vxhost::viewBitmap(empty.d, picture, error));
    // Four rows of four 8-bit pixels need at least 16 bytes, and only 4 are declared; the view has
    // to refuse on that count before it reads a row.
    empty.d.pixels = reinterpret_cast<uint8_t*>(&error);  // memory that does not cover the rows
    empty.d.pixelBytes = 4;
    EXPECT_FALSE(vxhost::viewBitmap(empty.d, picture, error));
    // The bitmap borrowed this address from a local string, so it is cleared before the bitmap
    // goes out of scope.
    empty.d.pixels = nullptr;
    empty.d.pixelBytes = 0;
}

}  // namespace
