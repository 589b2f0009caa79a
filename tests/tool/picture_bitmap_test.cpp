// PBM, PGM and PPM files read straight into a save's bitmap: the same saved
// pages as through a picture, and the picture reader's reasons for files the
// straight read leaves to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_bitmap.h"
#include "picture_bitmap.h"
#include "picture_file.h"
#include "save_host.h"
#include "support/test_support.h"

namespace {

// A std::string made from a literal ends at the first zero byte, so raster bytes given this way
// must not contain one.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A binary PNM of the header and raster bytes that count, made from pattern.
std::vector<uint8_t> pnmFile(const std::string& header, size_t rasterBytes) {
    std::vector<uint8_t> f = bytesOf(header);
    // The i / 5 term shifts the sequence every five bytes; byte 5 is 365 + 1 = 366, stored as 110.
    for (size_t i = 0; i < rasterBytes; ++i) f.push_back(uint8_t(i * 73 + i / 5));
    return f;
}

// The page saved from the straight bitmap and from the picture's bitmap.
void expectSameSaves(const std::string& in, const vxtest::TempDir& dir) {
    // Both routes start from the same file. The one through readPictureFile and pictureToBitmap
    // serves as the reference for the direct one.
    vxhost::OwnedBitmap straight, viaPicture;
    std::string error;
    ASSERT_TRUE(vxhost::readPictureBitmap(in, straight, error)) << error;
    vxhost::Picture picture;
    ASSERT_TRUE(vxhost::readPictureFile(in, picture, error)) << error;
    ASSERT_TRUE(vxhost::pictureToBitmap(picture, viaPicture, error)) << error;
    const int32_t bits = viaPicture.d.bitsPerPixel;
    ASSERT_EQ(straight.d.bitsPerPixel, bits);
    struct Save {
        int32_t format, bits;
    };
    // The first two saves keep the bitmap's own depth; 24 and 4 are asked for whatever it is, so
    // saves that change the depth are compared too. The fax formats are added only for bitmaps of
    // 1 bit.
    std::vector<Save> saves = {{FMT_TIF, bits}, {FMT_TIF_LZW, bits}, {FMT_TIF_PACKBITS, 24}, {FMT_TIF, 4}};
    if (bits == 1)
        for (int32_t fax : {int32_t(FMT_CCITT), int32_t(FMT_CCITT_G3_2D), int32_t(FMT_CCITT_G4)}) saves.push_back({fax, 1});
    for (const Save& s : saves) {
        SCOPED_TRACE("format " + std::to_string(s.format) + " at " + std::to_string(s.bits));
        vxhost::SaveSettings settings;
        settings.format = s.format;
        settings.bits = s.bits;
        const std::string a = dir.file("straight.tif"), b = dir.file("picture.tif");
        ASSERT_EQ(vxhost::savePage(a, straight.d, settings), VX_SUCCESS);
        ASSERT_EQ(vxhost::savePage(b, viaPicture.d, settings), VX_SUCCESS);
        // Whole files are compared, tags and layout included, not just the decoded pixels.
        EXPECT_TRUE(vxtest::readFile(a) == vxtest::readFile(b));
    }
}

TEST(PictureBitmap, StraightRastersSaveAsThroughAPicture) {
    // Declared first and so destroyed last, after the folders and bitmaps of every case.
    vxtest::NoLeaks noLeaks;
    // The raster field counts bytes, with PBM rows rounded up: 203 pixels take 26 bytes, leaving 5
    // pad bits. The PPM's rows are 61 * 3 = 183 bytes, not a multiple of 4.
    struct Case {
        const char* name;
        std::string header;
        size_t raster;
    } cases[] = {
        // Pad bits past the 203rd pixel are set in this raster; the saves
        // must not carry them.
        {"PBM, odd width", "P4\n203 9\n", 26 * 9},
        {"PBM, comment, whole bytes", "P4 # scan\n64 3\n", 8 * 3},
        {"PGM", "P5\n45 7\n255\n", 45 * 7},
        {"PPM, odd width", "P6\n# made here\n61 5\n255\n", 61 * 3 * 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::TempDir dir;
        const std::string in = dir.file("in.pnm");
        vxtest::writeFile(in, pnmFile(c.header, c.raster));
        expectSameSaves(in, dir);
    }
}

TEST(PictureBitmap, OtherFilesKeepThePictureReadersReasons) {
    vxtest::NoLeaks noLeaks;
    vxtest::TempDir dir;
    const std::string in = dir.file("in.pnm");
    // The short raster has 50 of the 300 bytes its header calls for. The commented PBM is 8 x 2,
    // so its two raster bytes are one row each.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readable;
    } cases[] = {
        {"short raster", pnmFile("P6\n10 10\n255\n", 50), false},
        {"maxval 100", pnmFile("P5\n4 4\n100\n", 16), false},  // samples above 100
        {"maxval 15", std::vector<uint8_t>{'P', '5', '\n', '2', ' ', '1', '\n', '1', '5', '\n', 3, 15}, true},
        {"comment after a number", bytesOf("P4\n8#x\n 2\n\x0f\xf0"), true},
        {"ASCII PBM", bytesOf("P1\n3 1\n1 0 1\n"), true},
        {"not a picture", bytesOf("hello"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::writeFile(in, c.bytes);
        vxhost::OwnedBitmap straight, viaPicture;
        std::string straightError, pictureError;
        const bool straightOk = vxhost::readPictureBitmap(in, straight, straightError);
        vxhost::Picture picture;
        // The conversion runs only after a successful read, so pictureError keeps the reason of
        // whichever step failed first.
        const bool pictureOk = vxhost::readPictureFile(in, picture, pictureError) &&
                               vxhost::pictureToBitmap(picture, viaPicture, pictureError);
        EXPECT_EQ(straightOk, c.readable);
        EXPECT_EQ(pictureOk, c.readable);
        // Checked for readable files as well: neither route may leave a message that the other
        // does not.
        EXPECT_EQ(straightError, pictureError);
        if (c.readable) expectSameSaves(in, dir);
    }
}

}  // namespace
