// The save callbacks: depth conversions, the palette block, the byte order of
// 24 and 32-bit rows, and what release gives back.
#include <gtest/gtest.h>

#include <cstdlib>

#include <vector>

#include "kernel_bitmap.h"
#include "picture.h"
#include "save_callbacks.h"
#include "save_convert.h"
#include "support/test_support.h"

namespace {

using vxhost::OwnedBitmap;
using vxhost::PaletteChoice;
using vxhost::Picture;
using vxhost::PixelKind;

// Plays the part of a save module against the host's three save callbacks: prepare, fetch and
// release. Small pictures with hand-picked colours become source bitmaps, and runCallbacks takes
// each one through the full sequence, copying out rows, palette and descriptor before release
// takes the buffers back. The tests then compare those copies with exact bytes. Some palette cases
// skip the callbacks and call choosePalette and convertPicture directly, to see which kind of
// palette was chosen. The last test calls prepare and release by hand to reach their failure
// paths.
Picture rgbPicture(int32_t width, int32_t height, const std::vector<uint8_t>& rgb) {
    Picture p;
    EXPECT_TRUE(vxhost::makePicture(p, width, height, PixelKind::Rgb));
    // Replaces the buffer that makePicture set up, so the caller must pass exactly width * height
    // * 3 bytes.
    p.pixels = rgb;
    p.sourceBits = 24;
    return p;
}

// Runs prepare, fetches every row with the given flags, releases; returns the
// rows and the palette block's first entries.
struct SaveRun {
    // The result of prepare; above 0 means success. When it is not, the other members keep their
    // defaults.
    int32_t prepared = 0;
    // A shallow copy of the descriptor, taken before release. Its numbers stay valid, but its
    // pointers must not be followed afterwards, only compared with null.
    BitmapDescriptor converted{};
    bool convertedIsGrey = false;
    // Each row holds its packed bytes without the padding of the bitmap's rows.
    std::vector<std::vector<uint8_t>> rows;
    std::vector<uint8_t> palette;  // blue, green, red, reserved from byte 8
};

// The flags are a local copy because prepare receives a pointer to them; the same variable then
// goes on to fetch and release. Release is called whether or not prepare succeeded, and must leave
// all three pointers null.
SaveRun runCallbacks(BitmapDescriptor& source, int32_t bits, uint32_t flags) {
    SaveRun run;
    BitmapDescriptor* converted = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;
    run.prepared = vxhost::prepareSaveBitmap(&source, &converted, bits, &flags, &rowBuffer, 1, 0, 0, &paletteBlock);
    // As the module does after prepare: 0x400 for a 24-bit bitmap saved at 24.
    if (source.bitsPerPixel == 24 && bits == 24) flags |= SAVE_FLAG_24_TO_24;
    if (run.prepared > 0) {
        run.converted = *converted;
        // Asked while the converted bitmap is still alive, since the descriptor copy cannot be
        // used for it after release.
        run.convertedIsGrey = kernelIsGreyscale(converted) == 1;
        // Copies 256 entries of 4 bytes that start after the first 8 bytes. This happens at every
        // depth, so the block has to be full size even when the save needs no palette.
        run.palette.assign(paletteBlock + 8, paletteBlock + 8 + 1024);
        // Rounds up to whole bytes: 6 pixels at 1 bit take (6 + 7) / 8 = 1 byte, and 3 pixels at
        // 16 bits take 55 / 8 = 6.
        size_t packed = (size_t(converted->width) * size_t(bits) + 7) / 8;
        for (int32_t row = 0; row < converted->height; ++row) {
            EXPECT_EQ(vxhost::fetchSaveRow(&source, converted, rowBuffer, row, 1, flags, 0, 0, paletteBlock), 1);
            run.rows.emplace_back(rowBuffer, rowBuffer + packed);
        }
        // Rows count from 0, so the height itself is the first row number that fetch must refuse.
        EXPECT_EQ(vxhost::fetchSaveRow(&source, converted, rowBuffer, converted->height, 1, flags, 0, 0,
                                       paletteBlock),
                  VX_ERR_PARAMETER);
    }
    vxhost::releaseSaveBitmap(&source, &converted, &flags, &rowBuffer, &paletteBlock);
    EXPECT_EQ(converted, nullptr);
    EXPECT_EQ(rowBuffer, nullptr);
    EXPECT_EQ(paletteBlock, nullptr);
    return run;
}

std::vector<uint8_t> entry(const SaveRun& run, int i) {
    return {run.palette[4 * i + 2], run.palette[4 * i + 1], run.palette[4 * i]};  // as red, green, blue
}

TEST(SaveCallbacks, OneBitIsALuminanceThresholdWithWhiteFirst) {
    // Declared first so that it is destroyed last, after the source bitmap has gone.
    vxtest::NoLeaks noLeaks;
    OwnedBitmap source;
    // white, black, mid grey 127, light grey 128, pure blue (dark), pure green (light)
    Picture p = rgbPicture(6, 1, {255, 255, 255, 0, 0, 0, 127, 127, 127, 128, 128, 128, 0, 0, 255, 0, 255, 0});
    std::string error;
    ASSERT_TRUE(vxhost::pictureToBitmap(p, source, error)) << error;
    SaveRun run = runCallbacks(source.d, 1, 0);
    ASSERT_GT(run.prepared, 0);
    EXPECT_EQ(int32_t(run.converted.bitsPerPixel), 1);
    // Pixels fill the byte from its high end, so 011010 plus two padding zeros is 0110 1000, or
    // 0x68. A set bit means black here, because entry 0 of the palette is white and entry 1 black.
    EXPECT_EQ(run.rows[0], (std::vector<uint8_t>{0x68}));  // 0 1 1 0 1 0
    EXPECT_EQ(entry(run, 0), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(entry(run, 1), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(SaveCallbacks, PalettesExactGreyRampOrFromThePicture) {
    vxtest::NoLeaks noLeaks;
    std::string error;
    // Three colours fit 2 bits exactly.
    {
        OwnedBitmap source;
        ASSERT_TRUE(vxhost::pictureToBitmap(rgbPicture(4, 1, {9, 8, 7, 1, 2, 3, 9, 8, 7, 200, 100, 50}), source, error));
        SaveRun run = runCallbacks(source.d, 2, 0);
        ASSERT_GT(run.prepared, 0);
        // Two bits a pixel, first pixel highest: 00 01 00 10 is 0x12. Entries are numbered in
        // order of first appearance, and the repeated colour reuses entry 0.
        EXPECT_EQ(run.rows[0], (std::vector<uint8_t>{0x12}));  // indices 0 1 0 2
        EXPECT_EQ(entry(run, 0), (std::vector<uint8_t>{9, 8, 7}));
        EXPECT_EQ(entry(run, 1), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(entry(run, 2), (std::vector<uint8_t>{200, 100, 50}));
        EXPECT_FALSE(run.convertedIsGrey);
    }
    // An 8-bit grey picture keeps the grey ramp, which the kernel recognises.
    {
        OwnedBitmap source;
        Picture grey;
        ASSERT_TRUE(vxhost::makePicture(grey, 300, 1, PixelKind::Grey));
        // The first 256 pixels run through every level, so the picture needs the complete ramp.
        for (int i = 0; i < 300; ++i) grey.pixels[i] = uint8_t(i % 256);
        ASSERT_TRUE(vxhost::pictureToBitmap(grey, source, error));
        SaveRun run = runCallbacks(source.d, 8, 0);
        ASSERT_GT(run.prepared, 0);
        EXPECT_TRUE(run.convertedIsGrey);
        EXPECT_EQ(run.rows[0][77], 77);
        EXPECT_EQ(entry(run, 200), (std::vector<uint8_t>{200, 200, 200}));
    }
    // Many greys at 4 bits: a 16-entry ramp, nearest level.
    {
        Picture grey;
        ASSERT_TRUE(vxhost::makePicture(grey, 256, 1, PixelKind::Grey));
        for (int i = 0; i < 256; ++i) grey.pixels[i] = uint8_t(i);
        vxhost::SavePalette palette = vxhost::choosePalette(grey, 4);
        EXPECT_EQ(palette.choice, PaletteChoice::GreyRamp);
        ASSERT_EQ(palette.colours.size(), 16u);
        // Sixteen levels from 0 to 255 lie 255 / 15 = 17 apart.
        EXPECT_EQ(palette.colours[1].red, 17);
        OwnedBitmap converted;
        ASSERT_TRUE(vxhost::convertPicture(grey, 4, converted.d, palette));
        EXPECT_EQ(kernelIsGreyscale(&converted.d), 1);
        // Two pixels share a byte with the even one in the high half, hence the index divided by 2
        // and the shift by 4. Level 8 is 8 away from 0 and 9 away from 17, so it goes to entry 0.
        EXPECT_EQ(converted.d.pixels[8 / 2] >> 4, 0);   // 8 -> level 0
        EXPECT_EQ(converted.d.pixels[26 / 2] >> 4, 2);  // 26 -> level 2 (34 is nearer than 17)
    }
    // 300 colours at 8 bits: a palette of the picture's own colours (all of
    // blue 100, which no fixed cube has), each pixel on its nearest entry.
    {
        Picture colours;
        ASSERT_TRUE(vxhost::makePicture(colours, 300, 1, PixelKind::Rgb));
        // All 300 colours are distinct: red starts again at pixel 256, but green has reached 128
        // by then. That is more than 256 entries can hold, so an exact palette is impossible.
        for (int i = 0; i < 300; ++i) {
            colours.pixels[3 * i] = uint8_t(i % 256);
            colours.pixels[3 * i + 1] = uint8_t(i / 2);
            colours.pixels[3 * i + 2] = 100;
        }
        vxhost::SavePalette palette = vxhost::choosePalette(colours, 8);
        EXPECT_EQ(palette.choice, PaletteChoice::FromPicture);
        ASSERT_GT(palette.colours.size(), 200u);
        ASSERT_LE(palette.colours.size(), 256u);
        for (const vxhost::PaletteColour& c : palette.colours) EXPECT_EQ(c.blue, 100);
        OwnedBitmap converted;
        ASSERT_TRUE(vxhost::convertPicture(colours, 8, converted.d, palette));
        for (int i = 0; i < 300; ++i) {
            const vxhost::PaletteColour& c = palette.colours[converted.d.pixels[i]];
            // Blue is left out of the distance because every entry was just shown to have the same
            // blue as the pixels. Red and green together may be off by 12 at most.
            EXPECT_LE(std::abs(c.red - colours.pixels[3 * i]) + std::abs(c.green - colours.pixels[3 * i + 1]), 12)
                << "pixel " << i;
        }
    }
}

TEST(SaveCallbacks, SixteenBitsAreLittleEndian555WithRedHigh) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap source;
    std::string error;
    ASSERT_TRUE(vxhost::pictureToBitmap(rgbPicture(3, 1, {255, 0, 0, 0, 255, 0, 8, 16, 255}), source, error));
    SaveRun run = runCallbacks(source.d, 16, SAVE_FLAG_CONVERTING);
    ASSERT_GT(run.prepared, 0);
    // Each pixel is a 16-bit word stored low byte first. Full red is 31 << 10 = 0x7C00, stored as
    // 00 7C. The last pixel reduces to 1, 2 and 31, which gives 0x0400 + 0x0040 + 0x001F = 0x045F,
    // stored as 5F 04. The converting flag does not exchange red and blue at this depth.
    EXPECT_EQ(run.rows[0], (std::vector<uint8_t>{0x00, 0x7C, 0xE0, 0x03, 0x5F, 0x04}));
}

// Of the flags used here only SAVE_FLAG_CONVERTING turns the rows blue first. Alpha keeps its
// place as the fourth byte in either order, is filled with 255 when a 24-bit source is saved at
// 32, and is dropped when going from 32 to 24.
TEST(SaveCallbacks, RowsOf24And32BitsComeRedFirstUnlessTheModuleConverts) {
    vxtest::NoLeaks noLeaks;
    std::string error;
    struct Case {
        int32_t sourceBits;   // 24 or 32 (an RGBA picture)
        int32_t sourceOrder;  // the source bitmap's colorOrder
        int32_t saveBits;
        // The flags given to prepare. For 24 to 24 bits runCallbacks adds SAVE_FLAG_24_TO_24
        // before fetching, so the first two cases differ only in what prepare sees.
        uint32_t flags;
        std::vector<uint8_t> expected;
    } cases[] = {
        {24, 0, 24, 0, {1, 2, 3, 4, 5, 6}},
        {24, 0, 24, SAVE_FLAG_24_TO_24, {1, 2, 3, 4, 5, 6}},
        {24, 0, 24, SAVE_FLAG_CONVERTING | SAVE_FLAG_24_TO_24, {3, 2, 1, 6, 5, 4}},
        {24, 1, 24, SAVE_FLAG_24_TO_24, {1, 2, 3, 4, 5, 6}},  // a blue-first bitmap, reordered
        {24, 1, 24, SAVE_FLAG_CONVERTING | SAVE_FLAG_24_TO_24, {3, 2, 1, 6, 5, 4}},
        {24, 0, 32, 0, {1, 2, 3, 255, 4, 5, 6, 255}},
        {32, 0, 32, 0, {1, 2, 3, 90, 4, 5, 6, 80}},
        {32, 0, 32, SAVE_FLAG_CONVERTING, {3, 2, 1, 90, 6, 5, 4, 80}},
        {32, 0, 24, SAVE_FLAG_CONVERTING, {3, 2, 1, 6, 5, 4}},
    };
    for (const Case& c : cases) {
        OwnedBitmap source;
        Picture p;
        if (c.sourceBits == 32) {
            ASSERT_TRUE(vxhost::makePicture(p, 2, 1, PixelKind::Rgba));
            p.pixels = {1, 2, 3, 90, 4, 5, 6, 80};
        } else {
            p = rgbPicture(2, 1, {1, 2, 3, 4, 5, 6});
        }
        ASSERT_TRUE(vxhost::pictureToBitmap(p, source, error));
        // Exchanging the outer bytes of both pixels and setting colorOrder together keeps the
        // colours the same and changes only their layout in memory. The fixed offsets assume
        // 3-byte pixels, so this applies to 24-bit sources only.
        if (c.sourceOrder == 1) {
            std::swap(source.d.pixels[0], source.d.pixels[2]);
            std::swap(source.d.pixels[3], source.d.pixels[5]);
            source.d.colorOrder = 1;
        }
        SaveRun run = runCallbacks(source.d, c.saveBits, c.flags);
        ASSERT_GT(run.prepared, 0);
        EXPECT_EQ(run.rows[0], c.expected)
            << c.sourceBits << " order " << c.sourceOrder << " -> " << c.saveBits << " flags " << c.flags;
    }
}

TEST(SaveCallbacks, ConvertedBitmapCarriesGeometryResolutionAndPerspective) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap source;
    std::string error;
    ASSERT_TRUE(vxhost::pictureToBitmap(rgbPicture(3, 2, std::vector<uint8_t>(18, 50)), source, error));
    source.d.xResolution = 300;
    source.d.yResolution = 150;
    source.d.viewPerspective = 2;
    for (int32_t bits : {1, 4, 8, 16, 24, 32}) {
        SaveRun run = runCallbacks(source.d, bits, 0);
        ASSERT_GT(run.prepared, 0) << bits;
        EXPECT_EQ(int32_t(run.converted.width), 3);
        EXPECT_EQ(int32_t(run.converted.height), 2);
        EXPECT_EQ(int32_t(run.converted.bitsPerPixel), bits);
        EXPECT_EQ(uint32_t(run.converted.xResolution), 300u);
        EXPECT_EQ(uint32_t(run.converted.yResolution), 150u);
        EXPECT_EQ(int32_t(run.converted.viewPerspective), 2);
        // A palette must exist exactly for the depths up to 8 bits. The handle is only compared
        // with null, as its bitmap has been released.
        EXPECT_EQ(run.converted.paletteHandle != nullptr, bits <= 8) << bits;
    }
}

TEST(SaveCallbacks, PrepareFailsCleanlyAndReleaseToleratesFreedBuffers) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap source;
    std::string error;
    ASSERT_TRUE(vxhost::pictureToBitmap(rgbPicture(2, 2, std::vector<uint8_t>(12, 9)), source, error));
    uint32_t flags = 0;
    BitmapDescriptor* converted = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;
    // None of these depths is supported. Release after each refusal must accept whatever prepare
    // left behind, and the same pointers serve the next round.
    for (int32_t bits : {0, 12, 33}) {
        EXPECT_EQ(vxhost::prepareSaveBitmap(&source.d, &converted, bits, &flags, &rowBuffer, 1, 0, 0, &paletteBlock),
                  VX_ERR_BITS);
        vxhost::releaseSaveBitmap(&source.d, &converted, &flags, &rowBuffer, &paletteBlock);
    }
    // Every allocation prepare makes failing in turn: a negative result, and
    // release gives back whatever was made.
    for (int32_t n = 1; n <= 12; ++n) {
        kernelTestFailAllocation(n);
        int32_t r = vxhost::prepareSaveBitmap(&source.d, &converted, 8, &flags, &rowBuffer, 1, 0, 0, &paletteBlock);
        // Switched off before release and the next round, so that a failure not yet used up cannot
        // hit a later allocation.
        kernelTestFailAllocation(0);
        // Both results are allowed because a large n may lie beyond the allocations that prepare
        // makes, in which case it succeeds.
        EXPECT_TRUE(r == 1 || r == VX_ERR_NO_MEMORY) << n << ": " << r;
        vxhost::releaseSaveBitmap(&source.d, &converted, &flags, &rowBuffer, &paletteBlock);
    }
    // The module may free the row buffer itself and clear the pointer.
    ASSERT_EQ(vxhost::prepareSaveBitmap(&source.d, &converted, 1, &flags, &rowBuffer, 1, 0, 0, &paletteBlock), 1);
    kernelFree(rowBuffer);
    // Release would otherwise be handed a pointer to memory that is already freed. It has to take
    // the null row buffer and still give back the converted bitmap and the palette block.
    rowBuffer = nullptr;
    vxhost::releaseSaveBitmap(&source.d, &converted, &flags, &rowBuffer, &paletteBlock);
}

}  // namespace
