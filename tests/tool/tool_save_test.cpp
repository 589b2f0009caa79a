// End-to-end saves through the built tool, read back by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;
using tooltest::runTool;
using tooltest::ToolRun;


// An 8 x 2 picture of colours that survive every format's conversion exactly:
// pixels come in equal pairs (YCbCr halves the chroma) and each colour has a
// channel at 255 or is grey (the CMYK conversion then loses nothing).
vxhost::Picture samplePicture() {
    vxhost::Picture p;
    EXPECT_TRUE(vxhost::makePicture(p, 8, 2, vxhost::PixelKind::Rgb));
    const uint8_t colours[8][3] = {{255, 0, 0},     {0, 255, 0},     {0, 0, 255},    {255, 255, 255},
                                   {0, 0, 0},       {128, 128, 128}, {255, 128, 64}, {64, 255, 200}};
    // Row 0 takes colours 0 to 3 and row 1 colours 4 to 7, each over two neighbouring pixels: x =
    // 5, y = 1 gives 5 / 2 + 4 = 6, which is {255, 128, 64}.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 3; ++k) p.pixels[(y * 8 + x) * 3 + k] = colours[(x / 2 + 4 * y) % 8][k];
    return p;
}

// Decodes a page, counted from 1, through readRgba and drops the alpha byte of each pixel, so the
// result compares directly with the pixels of an RGB picture.
std::vector<uint8_t> libtiffRgb(const std::string& path, int page) {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = vxtest::readRgba(path, page, &w, &h), rgb;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}


// Largest difference of any channel.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Two bytes differ by 255 at most, so 256 exceeds every tolerance and a picture of the wrong
    // size cannot pass.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Converts the sample picture once for each row of the table and checks three things: a zero exit
// with empty stderr, the pixels as libtiff decodes them, and the compression tag.
TEST(ToolSave, EveryFormatWritesWhatLibtiffReadsBack) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    vxhost::Picture picture = samplePicture();
    std::string error;
    // The same picture from each kind of source file the tool reads.
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), picture, error));
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.pam"), picture, error));
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.png"), picture, error)) << error;
    std::vector<uint8_t> colour = picture.pixels;
    // The 1-bit formats keep luminance below 128 as black.
    std::vector<uint8_t> bilevel;
    for (size_t i = 0; i < colour.size(); i += 3) {
        uint8_t v = vxhost::luminance(colour[i], colour[i + 1], colour[i + 2]) < 128 ? 0 : 255;
        bilevel.insert(bilevel.end(), {v, v, v});
    }
    // tolerance is the largest channel difference allowed: 1 for the cmyk formats, 4 for the ycc
    // ones and 0 for the rest. expected points at colour or bilevel above, which must stay in
    // place while the loop runs.
    struct Case {
        const char* format;
        const char* bits;  // nullptr: the default
        const std::vector<uint8_t>* expected;
        int tolerance;
        uint16_t compression;
        const char* source = "in.ppm";
    } cases[] = {
        {"none", nullptr, &colour, 0, COMPRESSION_NONE},
        {"lzw", nullptr, &colour, 0, COMPRESSION_LZW},
        {"packbits", nullptr, &colour, 0, COMPRESSION_PACKBITS},
        {"lzw", "8", &colour, 0, COMPRESSION_LZW},      // 8 colours: an exact palette
        {"packbits", "4", &colour, 0, COMPRESSION_PACKBITS},
        {"none", "32", &colour, 0, COMPRESSION_NONE},
        {"none", "1", &bilevel, 0, COMPRESSION_NONE},
        {"ccitt", nullptr, &bilevel, 0, COMPRESSION_CCITTRLE},
        {"g3", nullptr, &bilevel, 0, COMPRESSION_CCITTFAX3},
        {"g3-2d", nullptr, &bilevel, 0, COMPRESSION_CCITTFAX3},
        {"g4", nullptr, &bilevel, 0, COMPRESSION_CCITTFAX4},
        {"cmyk", nullptr, &colour, 1, COMPRESSION_NONE},
        {"lzw-cmyk", nullptr, &colour, 1, COMPRESSION_LZW},
        {"packbits-cmyk", "32", &colour, 1, COMPRESSION_PACKBITS},
        {"ycc", nullptr, &colour, 4, COMPRESSION_NONE},
        {"lzw-ycc", nullptr, &colour, 4, COMPRESSION_LZW},
        {"packbits-ycc", nullptr, &colour, 4, COMPRESSION_PACKBITS},
        {"exif", nullptr, &colour, 0, COMPRESSION_NONE},
        {"87", nullptr, &colour, 0, COMPRESSION_PACKBITS},
        {"exif-ycc", nullptr, &colour, 4, COMPRESSION_NONE},
        {"lzw", nullptr, &colour, 0, COMPRESSION_LZW, "in.png"},
        {"g4", nullptr, &bilevel, 0, COMPRESSION_CCITTFAX4, "in.png"},
        {"packbits", "8", &colour, 0, COMPRESSION_PACKBITS, "in.pam"},
    };
    for (const Case& c : cases) {
        std::string label = std::string(c.format) + (c.bits ? std::string(" at ") + c.bits : "") + " from " + c.source;
        // Format, bits and source all go into the name (lzw at 8 bits from in.ppm gives
        // lzw8-in.ppm.tif), so no case can pass on a file that another one wrote.
        std::string out = dir.file(std::string(c.format) + (c.bits ? c.bits : "") + "-" + c.source + ".tif");
        std::vector<std::string> args = {"convert", dir.file(c.source), out, "--format", c.format};
        if (c.bits) args.insert(args.end(), {"--bits", c.bits});
        ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << label << ": " << run.err;
        EXPECT_EQ(run.err, "") << label;
        // Set up before libtiff opens the file, so that errors from the decode are counted.
        vxtest::LibtiffDiagnostics diagnostics;
        std::vector<uint8_t> got = libtiffRgb(out, 1);
        EXPECT_EQ(diagnostics.errors(), 0) << label << ": " << diagnostics.last();
        EXPECT_LE(maxDifference(got, *c.expected), c.tolerance) << label;
        TIFF* tif = TIFFOpen(out.c_str(), "r");
        ASSERT_NE(tif, nullptr) << label;
        // Matching pixels do not show how they were stored, since uncompressed data would decode
        // to the same; the tag does. The defaulted getter reports COMPRESSION_NONE when the tag is
        // absent.
        uint16_t compression = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        EXPECT_EQ(compression, c.compression) << label;
        TIFFClose(tif);
    }
}

// Builds one file in three convert runs, then reads it back through libtiff, info, convert --page
// and stamp. The later checks depend on the page order: palette, RGB, then g4.
TEST(ToolSave, AppendAddsPagesAndTiffSourcesKeepTheirDepth) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    // A 4-bit palette page written by libtiff is the first source.
    vxtest::TiffPage palette;
    palette.width = 6;
    palette.height = 3;
    palette.bitsPerSample = 4;
    palette.photometric = 3;
    // A 4-bit TIFF colour map holds 16 reds, then 16 greens, then 16 blues: 48 entries. The
    // multiplication, wrapped at 65536, scatters the values: entry 9 is 71271 - 65536 = 5735.
    for (int i = 0; i < 48; ++i) palette.colorMap.push_back(uint16_t((i * 7919) % 65536));
    // Two pixels to a byte and three bytes to a row of six: the rows hold indices 0 to 5, 6 to 11,
    // and 12 to 15 followed by 1 and 0, so all 16 entries are used.
    palette.data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10};
    ASSERT_TRUE(vxtest::writeTiff(dir.file("palette.tif"), {palette}));
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), samplePicture(), error));

    std::string out = dir.file("pages.tif");
    // Without --append this run starts the file, so it comes first; the two below add their pages
    // behind it.
    ToolRun run = runTool({"convert", dir.file("palette.tif"), out, "--format", "lzw"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runTool({"convert", dir.file("in.ppm"), out, "--format", "packbits", "--append"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runTool({"convert", dir.file("in.ppm"), out, "--format", "g4", "--append"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(vxtest::directoryCount(out), 3);
    // libtiff decodes both sides, so the palette page is compared without working out its RGB
    // values here.
    EXPECT_EQ(libtiffRgb(out, 1), libtiffRgb(dir.file("palette.tif"), 1));
    EXPECT_EQ(libtiffRgb(out, 2), samplePicture().pixels);

    run = runTool({"info", out, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json pages;
    ASSERT_TRUE(tooltest::parseJson(run.out, pages));
    // Fatal, as the indexing below would run past a shorter array. Items count from 0 and pages
    // from 1, so items[1] is page 2.
    ASSERT_EQ(pages.items.size(), 3u);
    // The convert run for this page gave no --bits, so the depth is that of the palette source.
    EXPECT_EQ(pages.items[0].members.at("bitsPerPixel").number, 4);
    EXPECT_EQ(pages.items[1].members.at("format").number, 87);
    EXPECT_EQ(pages.items[2].members.at("format").number, 29);

    // --page picks the source page of a multi-page TIFF.
    run = runTool({"convert", out, dir.file("second.tif"), "--format", "none", "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(libtiffRgb(dir.file("second.tif"), 1), samplePicture().pixels);

    // The stamp is page 2.
    run = runTool({"stamp", out, dir.file("stamp.pam")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    vxhost::Picture stamp;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("stamp.pam"), stamp, error)) << error;
    // The stamp may be read back in another pixel kind, so it is brought to RGB before the bytes
    // are compared.
    EXPECT_EQ(vxhost::convertKind(stamp, vxhost::PixelKind::Rgb).pixels, samplePicture().pixels);
}

TEST(ToolSave, CommentsAreWrittenAndReadBack) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), samplePicture(), error));
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("second.pgm"), samplePicture(), error));
    std::string out = dir.file("exif.tif");
    // Spaces and double quotes in the values reach the tool intact because runTool puts each
    // argument in single quotes.
    ToolRun run = runTool({"convert", dir.file("in.ppm"), out, "--format", "exif", "--second", dir.file("second.pgm"),
                           "--set", "ImageDescription=a \"quoted\" text", "--set", "Artist=someone",
                           "--set", "DateTimeOriginal=2026:01:02 03:04:05",
                           "--set", "FNumber=28/10", "--set", "Flash=16", "--set", "ExposureBiasValue=-1/3",
                           "--set", "GPSLatitude=51/1,30/1,1234/100", "--set", "GPSLatitudeRef=N",
                           "--set", "GPSVersionID=2,2,0,0"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(vxtest::directoryCount(out), 2);

    // libtiff sees the text comments.
    TIFF* tif = TIFFOpen(out.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // libtiff hands out a pointer to its own string, so text may be used only until TIFFClose.
    char* text = nullptr;
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text), 1);
    EXPECT_STREQ(text, "a \"quoted\" text");
    ASSERT_EQ(TIFFGetField(tif, TIFFTAG_ARTIST, &text), 1);
    EXPECT_STREQ(text, "someone");
    TIFFClose(tif);

    run = runTool({"comments", out, "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json comments;
    ASSERT_TRUE(tooltest::parseJson(run.out, comments)) << run.out;
    // Keyed by name, so the checks do not depend on the order of the listing. Looking up an absent
    // name gives a Null Json, whose empty text fails a comparison such as the one for ExifVersion.
    std::map<std::string, Json> byName;
    for (const Json& c : comments.items) byName[c.members.at("name").text] = c.members.at("value");
    EXPECT_EQ(byName["ImageDescription"].text, "a \"quoted\" text");
    EXPECT_EQ(byName["ExifVersion"].text, "0110");  // what every EXIF directory carries
    EXPECT_EQ(byName["DateTimeOriginal"].text, "2026:01:02 03:04:05");
    // A rational comes as an array of strings even when it has one value, and it is not reduced:
    // 28/10 stays 28/10 rather than 14/5 or 2.8.
    ASSERT_EQ(byName["FNumber"].items.size(), 1u);
    EXPECT_EQ(byName["FNumber"].items[0].text, "28/10");
    EXPECT_EQ(byName["ExposureBiasValue"].items[0].text, "-1/3");
    EXPECT_EQ(byName["Flash"].number, 16);
    ASSERT_EQ(byName["GPSLatitude"].items.size(), 3u);
    EXPECT_EQ(byName["GPSLatitude"].items[2].text, "1234/100");
    EXPECT_EQ(byName["GPSLatitudeRef"].text, "N");
    ASSERT_EQ(byName["GPSVersionID"].items.size(), 4u);
    EXPECT_EQ(byName["GPSVersionID"].items[0].number, 2);

    run = runTool({"comments", out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Inner quotes are escaped in the plain listing too, so the line to find reads
    // ImageDescription: "a \"quoted\" text".
    EXPECT_NE(run.out.find("ImageDescription: \"a \\\"quoted\\\" text\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FNumber: 28/10"), std::string::npos) << run.out;
}

}  // namespace

namespace {

// A smooth, light colour field (luminance above the 1-bit threshold
// everywhere): every pixel a different colour.
vxhost::Picture photoLike(int32_t width, int32_t height) {
    vxhost::Picture p;
    EXPECT_TRUE(vxhost::makePicture(p, width, height, vxhost::PixelKind::Rgb));
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* q = p.pixels.data() + 3 * size_t(y * width + x);
            // Red fixes x and green fixes y, which makes each pixel unique. At 64 x 48, the size
            // used below, nothing wraps: red ends at 120 + 126 = 246, green at 130 + 94 = 224 and
            // blue at 220 - 63 - 47 = 110. From a width of 69 on, red would pass 255.
            q[0] = uint8_t(120 + x * 2);
            q[1] = uint8_t(130 + y * 2);
            q[2] = uint8_t(220 - x - y);
        }
    return p;
}

size_t distinctColours(const std::vector<uint8_t>& rgb) {
    std::vector<uint32_t> seen;
    // Each colour is packed into one integer. Sorting brings equal ones together, as std::unique
    // drops only adjacent repeats.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) seen.push_back((uint32_t(rgb[i]) << 16) | (rgb[i + 1] << 8) | rgb[i + 2]);
    std::sort(seen.begin(), seen.end());
    return size_t(std::unique(seen.begin(), seen.end()) - seen.begin());
}

// channel (0, 1 or 2) is where the walk in steps of three starts. rgb must hold at least one
// pixel, since the sum is divided by the pixel count.
double meanOf(const std::vector<uint8_t>& rgb, size_t channel) {
    double sum = 0;
    for (size_t i = channel; i < rgb.size(); i += 3) sum += rgb[i];
    return sum / double(rgb.size() / 3);
}

}  // namespace

// Reduces 64 x 48 = 3,072 different colours to 16, and to black and white, with and without
// --dither. The undithered 4-bit page is judged pixel by pixel, the dithered ones by their mean,
// since a dithered pixel may lie far from its source colour.
TEST(ToolSave, ColourAtFewBitsUsesThePicturesOwnColoursAndDithersWhenAsked) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    std::string error;
    const vxhost::Picture photo = photoLike(64, 48);
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("photo.ppm"), photo, error)) << error;

    // 4 bits: all 16 entries are used, and each pixel lies near its colour.
    ASSERT_EQ(runTool({"convert", dir.file("photo.ppm"), dir.file("four.tif"), "--bits", "4"}).exitCode, 0);
    const std::vector<uint8_t> four = libtiffRgb(dir.file("four.tif"), 1);
    EXPECT_EQ(distinctColours(four), 16u);
    EXPECT_LE(maxDifference(four, photo.pixels), 40);

    // Dithered at 4 bits and at 1 bit (a fax format): the mean tone of the
    // picture survives, which the nearest colour or a threshold alone loses.
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"--bits", "4"}, std::vector<std::string>{"--format", "g4"}}) {
        std::vector<std::string> args = {"convert", dir.file("photo.ppm"), dir.file("dithered.tif"), "--dither"};
        args.insert(args.end(), extra.begin(), extra.end());
        ToolRun run = runTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> dithered = libtiffRgb(dir.file("dithered.tif"), 1);
        ASSERT_EQ(dithered.size(), photo.pixels.size());
        const bool bilevel = extra[0] == "--format";
        EXPECT_LE(distinctColours(dithered), bilevel ? 2u : 16u);
        // A black or white pixel has equal red, green and blue, so one channel is enough at 1 bit.
        for (size_t c = 0; c < (bilevel ? 1u : 3u); ++c) {
            // At 1 bit the picture's luminance is what the black share follows.
            double want = meanOf(photo.pixels, c);
            // With pixels of 0 or 255 the mean is 255 times the white share: a mean luminance of
            // 170 calls for two thirds of the pixels to be white.
            if (bilevel) {
                double sum = 0;
                for (size_t i = 0; i + 2 < photo.pixels.size(); i += 3)
                    sum += vxhost::luminance(photo.pixels[i], photo.pixels[i + 1], photo.pixels[i + 2]);
                want = sum / double(photo.pixels.size() / 3);
            }
            EXPECT_NEAR(meanOf(dithered, c), want, 4.0) << "channel " << c << (bilevel ? " at 1 bit" : " at 4 bits");
        }
    }
    // Without --dither the 1-bit page is a plain threshold: all white.
    ASSERT_EQ(runTool({"convert", dir.file("photo.ppm"), dir.file("plain.tif"), "--format", "g4"}).exitCode, 0);
    EXPECT_EQ(distinctColours(libtiffRgb(dir.file("plain.tif"), 1)), 1u) << "the whole field lies on one side";
}
