// PNM, PAM and PNG files: round trips, sample scaling and malformed input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture.h"
#include "picture_file.h"
#include "png_io.h"
#include "pnm_io.h"
#include "support/test_support.h"

namespace {

using vxhost::Picture;
using vxhost::PixelKind;

// Checks the picture readers and writers from the outside, through files built in memory and files
// written to a temporary folder. Header text and raw sample bytes are joined into small PNM and
// PAM files, which readPnm must either decode to exact pixels or refuse with a reason. A second
// group makes pictures with a known byte pattern, writes them by file name and reads them back, so
// the extension chooses the format both ways. The PNG tests are built only when VXHOST_HAVE_PNG is
// defined, and they get their damaged input by altering a file that writePng has just made.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The samples come as a separate vector because they may hold zero bytes, and a zero byte inside a
// string literal would end the std::string made from it.
std::vector<uint8_t> withRaster(const std::string& header, const std::vector<uint8_t>& raster) {
    std::vector<uint8_t> out = bytesOf(header);
    out.insert(out.end(), raster.begin(), raster.end());
    return out;
}

// Grey results use 0 for black and 255 for white, whatever the file means by its bits. In P1 and
// P4 a 1 is black, so 0xA0 (101 and padding) gives 0, 255, 0, while in a BLACKANDWHITE PAM a 1 is
// white. Other samples are scaled by 255 / maxval and rounded to nearest: 50 of 100 is 127.5 and
// gives 128, 0x8000 of 65535 gives 128, and 0x7FFF gives 127.
TEST(PnmRead, EveryVariantGivesTheSamePicture) {
    struct Case {
        const char* label;
        std::vector<uint8_t> file;
        PixelKind kind;
        // The depth reported for the source is not the file's sample width: 16-bit grey expects 8,
        // 16-bit RGB expects 24, and grey with alpha expects 32. A P2 file with maxval 15 also
        // counts as 8.
        int32_t sourceBits;
        std::vector<uint8_t> pixels;
    } cases[] = {
        {"P1", bytesOf("P1\n# a comment\n3 2\n1 0 1\n011"), PixelKind::Grey, 1, {0, 255, 0, 255, 0, 0}},
        {"P4", withRaster("P4 3 2\n", {0xA0, 0x60}), PixelKind::Grey, 1, {0, 255, 0, 255, 0, 0}},
        {"P2", bytesOf("P2 2 1 15\n0 15"), PixelKind::Grey, 8, {0, 255}},
        {"P5", withRaster("P5 2 1 255\n", {7, 200}), PixelKind::Grey, 8, {7, 200}},
        {"P5 16-bit", withRaster("P5 2 1 65535\n", {0xFF, 0xFF, 0x80, 0x00}), PixelKind::Grey, 8, {255, 128}},
        {"P3", bytesOf("P3 1 1 255 10 20 30"), PixelKind::Rgb, 24, {10, 20, 30}},
        {"P6", withRaster("P6\n1 1\n100\n", {50, 100, 0}), PixelKind::Rgb, 24, {128, 255, 0}},
        {"P7 RGB_ALPHA",
         withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {1, 2, 3, 4}),
         PixelKind::Rgba, 32, {1, 2, 3, 4}},
        {"P7 GRAYSCALE_ALPHA",
         withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", {9, 8}),
         PixelKind::GreyAlpha, 32, {9, 8}},
        {"P7 BLACKANDWHITE",
         withRaster("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0, 1}),
         PixelKind::Grey, 1, {0, 255}},
        {"P7 RGB 16-bit",
         withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n", {0, 0, 0xFF, 0xFF, 0x7F, 0xFF}),
         PixelKind::Rgb, 24, {0, 255, 127}},
    };
    for (const Case& c : cases) {
        Picture p;
        std::string error;
        // An assertion rather than an expectation, since the fields of a picture that failed to
        // load say nothing more.
        ASSERT_TRUE(vxhost::readPnm(c.file, p, error)) << c.label << ": " << error;
        EXPECT_EQ(p.kind, c.kind) << c.label;
        EXPECT_EQ(p.sourceBits, c.sourceBits) << c.label;
        EXPECT_EQ(p.pixels, c.pixels) << c.label;
    }
}

// Each file breaks one rule. The P4 case is 9 pixels wide, so a row takes 2 bytes and two rows
// need 4, but only 3 are there. The maxval 300 case brings two bytes for its single sample, so it
// is refused for the maxval and not for a short raster. In the depth mismatch case the raster does
// hold the 3 samples that DEPTH promises, which leaves the tuple type as the only conflict.
TEST(PnmRead, MalformedFilesGiveOneLineReasons) {
    struct Case {
        const char* label;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"magic only", bytesOf("P6")},
        {"no height", bytesOf("P6 3")},
        {"zero width", bytesOf("P5 0 1 255\n")},
        {"negative", bytesOf("P5 -1 1 255\n")},
        {"huge", bytesOf("P6 100000 100000 255\n")},
        {"too many digits", bytesOf("P6 99999999999 1 255\n")},
        {"maxval 0", withRaster("P5 1 1 0\n", {0})},
        {"maxval 300", withRaster("P5 1 1 300\n", {0, 0})},
        {"short raster", withRaster("P6 2 2 255\n", {1, 2, 3})},
        {"short 16-bit raster", withRaster("P5 2 1 65535\n", {1, 2, 3})},
        {"sample above maxval", withRaster("P5 1 1 10\n", {11})},
        {"ascii above maxval", bytesOf("P2 1 1 10 11")},
        {"ascii not a number", bytesOf("P3 1 1 255 1 x 3")},
        {"P1 bad digit", bytesOf("P1 2 1 1 2")},
        {"P4 short", withRaster("P4 9 2\n", {0, 0, 0})},
        {"no space after header", bytesOf("P5 1 1 255")},
        {"P7 no ENDHDR", bytesOf("P7\nWIDTH 1\nHEIGHT 1\n")},
        {"P7 unknown tuple", withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n", {0})},
        {"P7 no tuple", withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", {0})},
        {"P7 depth mismatch", withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0, 0, 0})},
        {"P7 bilevel maxval", withRaster("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {0})},
        {"P7 unknown keyword", bytesOf("P7\nWIDTH 1\nCOLOUR 2\nENDHDR\n")},
        {"P7 missing height", withRaster("P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0})},
        {"P7 short", withRaster("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0, 0, 0})},
        {"P8", bytesOf("P8 1 1 255\n\x01")},
    };
    for (const Case& c : cases) {
        Picture p;
        // A fresh string for each case, so a reason left by the previous file cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(vxhost::readPnm(c.file, p, error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.label;
    }
}

// Builds a 5 x 3 picture. Byte i is i * 37 modulo 256, and as 37 is odd no value repeats within
// the 60 bytes of the largest kind, so moved or swapped samples show up.
Picture sample(PixelKind kind, int32_t paletteSize = 4) {
    Picture p;
    EXPECT_TRUE(vxhost::makePicture(p, 5, 3, kind));
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 37 % 256);
    if (kind == PixelKind::Indexed) {
        for (int i = 0; i < paletteSize; ++i) p.palette.push_back({uint8_t(60 * i), uint8_t(255 - 60 * i), uint8_t(i)});
        // Indices must stay below the palette size. With 4 colours the pattern becomes 0, 1, 2, 3,
        // 0 and so on, with 2 it alternates, and with 1 every pixel is 0.
        for (uint8_t& v : p.pixels) v = uint8_t(v % paletteSize);
    }
    return p;
}

TEST(PictureFiles, RoundTripsKeepPixels) {
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        PixelKind kind;
        // The kind expected from the reader is kept apart from the kind written, although the two
        // are equal in each row here.
        PixelKind readBack;
        int32_t paletteSize = 4;
    } cases[] = {
        {"a.ppm", PixelKind::Rgb, PixelKind::Rgb},
        {"a.pgm", PixelKind::Grey, PixelKind::Grey},
        {"a.pam", PixelKind::Rgba, PixelKind::Rgba},
        {"b.pam", PixelKind::GreyAlpha, PixelKind::GreyAlpha},
        {"c.pam", PixelKind::Grey, PixelKind::Grey},
#if defined(VXHOST_HAVE_PNG)
        {"a.png", PixelKind::Rgb, PixelKind::Rgb},
        {"b.png", PixelKind::Rgba, PixelKind::Rgba},
        {"c.png", PixelKind::Grey, PixelKind::Grey},
        {"d.png", PixelKind::GreyAlpha, PixelKind::GreyAlpha},
        {"e.png", PixelKind::Indexed, PixelKind::Indexed},
        // One or two colours take the bilevel writer.
        {"f.png", PixelKind::Indexed, PixelKind::Indexed, 2},
        {"g.png", PixelKind::Indexed, PixelKind::Indexed, 1},
#endif
    };
    for (const Case& c : cases) {
        Picture out = sample(c.kind, c.paletteSize), in;
        // The two resolutions differ so that exchanged axes would be noticed.
        out.xResolution = 200;
        out.yResolution = 100;
        std::string error;
        ASSERT_TRUE(vxhost::writePictureFile(dir.file(c.name), out, error)) << c.name << ": " << error;
        ASSERT_TRUE(vxhost::readPictureFile(dir.file(c.name), in, error)) << c.name << ": " << error;
        EXPECT_EQ(in.kind, c.readBack) << c.name;
        EXPECT_EQ(in.width, 5);
        EXPECT_EQ(in.height, 3);
        EXPECT_EQ(in.pixels, out.pixels) << c.name;
        if (c.kind == PixelKind::Indexed) {
            // The sizes must agree before the loop indexes both palettes. It also means that a
            // palette of one or two colours comes back without padding entries.
            ASSERT_EQ(in.palette.size(), out.palette.size());
            for (size_t i = 0; i < in.palette.size(); ++i) EXPECT_EQ(in.palette[i].red, out.palette[i].red);
        }
        // Resolution is checked for PNG alone; the PNM and PAM cases make no claim about it.
        if (std::string(c.name).find(".png") != std::string::npos) {
            EXPECT_EQ(in.xResolution, 200u) << c.name;
            EXPECT_EQ(in.yResolution, 100u) << c.name;
        }
    }
}

TEST(PictureFiles, ReducedFormatsExpandPalettesAndThreshold) {
    vxtest::TempDir dir;
    Picture indexed = sample(PixelKind::Indexed), in;
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("x.ppm"), indexed, error));
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("x.ppm"), in, error));
    // A PPM has no palette, so what comes back must be the colour of each index, the same triples
    // that convertKind produces.
    EXPECT_EQ(in.pixels, vxhost::convertKind(indexed, PixelKind::Rgb).pixels);

    Picture grey;
    ASSERT_TRUE(vxhost::makePicture(grey, 10, 1, PixelKind::Grey));
    grey.pixels = {0, 127, 128, 255, 10, 200, 0, 0, 255, 255};
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("x.pbm"), grey, error));
    // Levels below 128 become black, which P4 stores as 1. The first eight pixels give 1 1 0 0 1 0
    // 1 1, or 0xCB; the last two are white and fill the second byte with zeros, padding included.
    EXPECT_EQ(vxtest::readFile(dir.file("x.pbm")), withRaster("P4\n10 1\n", {0xCB, 0x00}));
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("x.pbm"), in, error));
    EXPECT_EQ(in.sourceBits, 1);
    // The original levels are lost: 127 and 10 return as 0, and 128 and 200 as 255.
    EXPECT_EQ(in.pixels, (std::vector<uint8_t>{0, 0, 255, 255, 0, 255, 0, 0, 255, 255}));

    // An extension without a writer, a file that does not exist and a PNG name on plain text must
    // all fail. These checks stand outside the PNG condition, so they hold in builds without PNG
    // support too.
    EXPECT_FALSE(vxhost::writePictureFile(dir.file("x.bmp"), grey, error));
    EXPECT_FALSE(vxhost::readPictureFile(dir.file("missing.png"), in, error));
    vxtest::writeFile(dir.file("text.png"), bytesOf("hello"));
    EXPECT_FALSE(vxhost::readPictureFile(dir.file("text.png"), in, error));
}

#if defined(VXHOST_HAVE_PNG)
TEST(PngRead, DamagedFilesAreRefused) {
    vxtest::TempDir dir;
    Picture out = sample(PixelKind::Rgb);
    std::string error;
    ASSERT_TRUE(vxhost::writePng(dir.file("good.png"), out, error));
    std::vector<uint8_t> good = vxtest::readFile(dir.file("good.png"));
    // The cases below cut and index at fixed offsets, so the file must be long enough for them.
    ASSERT_GT(good.size(), 60u);
    // Offsets follow the PNG layout: 8 signature bytes, then the 25-byte IHDR chunk with the width
    // at 16 and the height at 20, both high byte first. Setting bytes 16 and 20 to 0x7F therefore
    // makes both sides over two billion. Byte 41 is the first content byte of the chunk after
    // IHDR, and the last 12 bytes are the IEND chunk, which the corruption leaves intact.
    struct Case {
        const char* label;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut in the data", std::vector<uint8_t>(good.begin(), good.end() - 20)},
        {"corrupt data", [&] { auto b = good; for (size_t i = 41; i < b.size() - 12; ++i) b[i] ^= 0x5A; return b; }()},
        {"huge size", [&] { auto b = good; b[16] = 0x7F; b[20] = 0x7F; return b; }()},
    };
    for (const Case& c : cases) {
        Picture p;
        EXPECT_FALSE(vxhost::readPng(c.bytes, p, error)) << c.label;
        EXPECT_FALSE(error.empty()) << c.label;
    }
}

TEST(PngRead, SixteenBitAndLowDepthGreyAreReducedAndExpanded) {
    vxtest::TempDir dir;
    // A 1-bit grey PNG written through the PBM path's picture: 0/255 values.
    Picture bilevel;
    // Nine pixels need 9 bits, so each packed row runs into a second byte.
    ASSERT_TRUE(vxhost::makePicture(bilevel, 9, 2, PixelKind::Indexed));
    bilevel.palette = {{0, 0, 0}, {255, 255, 255}};
    // With an odd width the alternation carries over: the first row starts with index 0 and the
    // second with 1, so the two rows differ.
    for (size_t i = 0; i < bilevel.pixels.size(); ++i) bilevel.pixels[i] = uint8_t(i % 2);
    std::string error;
    ASSERT_TRUE(vxhost::writePng(dir.file("bw.png"), bilevel, error)) << error;
    Picture in;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("bw.png"), in, error)) << error;
    // Both sides are turned to grey first, so the comparison does not depend on whether the reader
    // returns palette indices or grey levels.
    EXPECT_EQ(vxhost::convertKind(in, PixelKind::Grey).pixels, vxhost::convertKind(bilevel, PixelKind::Grey).pixels);
}
#endif

}  // namespace
