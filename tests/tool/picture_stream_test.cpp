// Loads written to a picture file row by row: the same bytes as the whole
// picture written at once, for every depth a save can make and every page of
// the corpus, and memory that follows the page at its own depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_bitmap.h"
#include "load_host.h"
#include "picture.h"
#include "picture_file.h"
#include "picture_stream.h"
#include "save_host.h"
#include "support/test_support.h"

namespace {

using vxhost::Picture;
using vxhost::PixelKind;

const std::vector<const char*> kOutputs = {"out.pam", "out.ppm", "out.pgm", "out.pbm", "out.png"};
// PPM and PGM rows are made as PAM's and PBM's are; the corpus takes these.
const std::vector<const char*> kCorpusOutputs = {"out.pam", "out.pbm", "out.png"};

// The whole-picture way: the page stored in a bitmap, shown, then written.
bool wholePicture(const std::string& in, int32_t page, uint32_t flags, const std::string& out) {
    vxhost::OwnedBitmap bitmap;
    if (vxhost::loadPage(in, page, 24, flags, bitmap) != VX_SUCCESS) return false;
    Picture picture;
    std::string error;
    return vxhost::viewBitmap(bitmap.d, picture, error) && vxhost::writePictureFile(out, picture, error);
}

// Both ways into two folders; the files must match byte for byte.
void expectSameFiles(const std::string& in, int32_t page, uint32_t flags,
                     const std::vector<const char*>& outputs = kOutputs) {
    vxtest::TempDir whole, streamed;
    for (const char* name : outputs) {
        SCOPED_TRACE(name);
        const bool wholeOk = wholePicture(in, page, flags, whole.file(name));
        std::string error;
        const int32_t result = vxhost::loadPageToPictureFile(in, page, 24, flags, streamed.file(name), error);
#if !defined(VXHOST_HAVE_PNG)
        if (std::string(name) == "out.png") continue;
#endif
        ASSERT_EQ(result == VX_SUCCESS, wholeOk) << error;
        if (wholeOk) {
            EXPECT_TRUE(vxtest::readFile(whole.file(name)) == vxtest::readFile(streamed.file(name)));
        }
    }
}

// A picture of the kind, 23 x 7 unless told (odd, so packed rows end
// mid-byte), with colours, palette indices or levels that differ from pixel
// to pixel.
Picture testPicture(PixelKind kind, size_t paletteSize, int32_t sourceBits, int32_t width = 23, int32_t height = 7) {
    Picture p;
    vxhost::makePicture(p, width, height, kind);
    p.sourceBits = sourceBits;
    for (size_t i = 0; i < paletteSize; ++i) p.palette.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5)});
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        const uint8_t v = uint8_t(i * 29 + i / size_t(width) * 7);
        p.pixels[i] = kind == PixelKind::Indexed ? uint8_t(v % paletteSize)
                      : sourceBits == 1         ? uint8_t(v & 1 ? 0 : 255)
                                                : v;
    }
    return p;
}

TEST(PictureStream, EveryDepthGivesTheBytesOfTheWholePicture) {
    vxtest::NoLeaks noLeaks;
    struct Case {
        const char* name;
        PixelKind kind;
        size_t palette;
        int32_t sourceBits;
        int32_t saveBits;
        int32_t format;
        int32_t width = 23, height = 7;
    } cases[] = {
        {"bilevel", PixelKind::Grey, 0, 1, 1, FMT_TIF},
        {"bilevel G4", PixelKind::Grey, 0, 1, 1, FMT_CCITT_G4},
        {"palette 2 bits", PixelKind::Indexed, 4, 2, 2, FMT_TIF_LZW},
        {"palette 4 bits", PixelKind::Indexed, 13, 4, 4, FMT_TIF},
        {"palette 8 bits", PixelKind::Indexed, 200, 8, 8, FMT_TIF_PACKBITS},
        {"grey", PixelKind::Grey, 0, 8, 8, FMT_TIF},
        {"RGB 5-5-5", PixelKind::Rgb, 0, 24, 16, FMT_TIF_LZW},
        {"RGB", PixelKind::Rgb, 0, 24, 24, FMT_TIF},
        {"RGBA", PixelKind::Rgba, 0, 32, 32, FMT_TIF},
        // Files of several write buffers, rows across their ends.
        {"bilevel, large", PixelKind::Grey, 0, 1, 1, FMT_CCITT_G4, 1001, 301},
        {"RGB, large", PixelKind::Rgb, 0, 24, 24, FMT_TIF_LZW, 601, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::TempDir dir;
        vxhost::OwnedBitmap bitmap;
        std::string error;
        ASSERT_TRUE(vxhost::pictureToBitmap(testPicture(c.kind, c.palette, c.sourceBits, c.width, c.height), bitmap,
                                            error))
            << error;
        vxhost::SaveSettings settings;
        settings.format = c.format;
        settings.bits = c.saveBits;
        const std::string tiff = dir.file("page.tif");
        ASSERT_EQ(vxhost::savePage(tiff, bitmap.d, settings), VX_SUCCESS);
        expectSameFiles(tiff, 1, 0);
    }
}

// Pages the viewer turns take the stored way; the rest stream. The first
// page of every file in every layout of rows, in the file's orientation
// handed over as well, and every page of the sample.
TEST(PictureStream, CorpusPagesGiveTheBytesOfTheWholePicture) {
    VXTEST_REQUIRE_CORPUS();
    vxtest::NoLeaks noLeaks;
    for (const std::string& file : vxtest::corpusFiles()) {
        SCOPED_TRACE(file);
        expectSameFiles(file, 1, 0, kCorpusOutputs);
        expectSameFiles(file, 1, LOAD_KEEP_ORIENTATION, {"out.pam"});
    }
    const std::string sample = std::string(VXTEST_SOURCE_DIR) + "/examples/sample.tif";
    for (int32_t page : {1, 2, 3}) expectSameFiles(sample, page, 0);
}

// A Group 4 page of 16,384 x 16,384 white pixels takes a few kilobytes; shown
// as PBM (or, on a smaller page, as PAM) it needs no bitmap of the page.
TEST(PictureStream, ALargeBilevelPageNeedsNoPageInMemory) {
    vxtest::NoLeaks noLeaks;
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        int32_t side;
        uint8_t lastByte;  // white
    } cases[] = {{"white.pbm", 16384, 0}, {"white.pam", 4096, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tiff = dir.file("white.tif");
        {
            vxhost::OwnedBitmap bitmap;
            ASSERT_EQ(kernelInitBitmap(&bitmap.d, c.side, c.side, 1), 1);
            ASSERT_EQ(kernelAllocBitmap(&bitmap.d, 1), 1);
            const uint8_t whiteBlack[8] = {255, 255, 255, 0, 0, 0, 0, 0};
            bitmap.d.paletteHandle = kernelCreatePalette(whiteBlack, 2);
            vxhost::SaveSettings settings;
            settings.format = FMT_CCITT_G4;
            settings.bits = 1;
            ASSERT_EQ(vxhost::savePage(tiff, bitmap.d, settings), VX_SUCCESS);
        }
        ASSERT_LT(vxtest::readFile(tiff).size(), 8192u);
        const int64_t pageBytes = int64_t(c.side) * c.side / 8;
        kernelTestResetPeak();
        const int64_t before = kernelTestPeakBytes();
        std::string error;
        ASSERT_EQ(vxhost::loadPageToPictureFile(tiff, 1, 24, 0, dir.file(c.name), error), VX_SUCCESS) << error;
        EXPECT_LT(kernelTestPeakBytes() - before, pageBytes / 8);
        const std::vector<uint8_t> bytes = vxtest::readFile(dir.file(c.name));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), c.lastByte);
        std::remove(dir.file(c.name).c_str());
    }
}

}  // namespace
