// End-to-end runs of the built vxtiff tool on files libtiff wrote or reads.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif
#include <vector>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_bytes.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;
using tooltest::runTool;
using tooltest::ToolRun;
using vxtest::TiffPage;


// Builds a one-sample page with one byte per pixel, so everything not set here relies on the
// TiffPage defaults. Samples step by 11 and wrap at 256: pixel 23 is 253, pixel 24 is 264 - 256 =
// 8. Neighbouring pixels therefore differ, and a shifted or swapped row shows up in a comparison.
TiffPage greyPage(uint32_t width, uint32_t height, uint16_t compression) {
    TiffPage p;
    p.width = width;
    p.height = height;
    p.compression = compression;
    p.data.resize(size_t(width) * height);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = uint8_t(i * 11);
    return p;
}

// The RGB counterpart of greyPage: three interleaved bytes per pixel, photometric 2 being RGB in
// TIFF. The first pixel is 3, 32, 61, so its channels differ and a swapped channel order is
// noticed.
TiffPage rgbPage(uint32_t width, uint32_t height, uint16_t compression) {
    TiffPage p;
    p.width = width;
    p.height = height;
    p.samplesPerPixel = 3;
    p.photometric = 2;
    p.compression = compression;
    p.data.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = uint8_t(i * 29 + 3);
    return p;
}

// One line on stderr naming the file.
void expectOneLineNaming(const ToolRun& run, const std::string& name, const std::string& what) {
    // This check is needed beside the next one. With an empty string find returns npos and size()
    // - 1 wraps to the same value, so the newline comparison alone would pass for no output at
    // all.
    EXPECT_FALSE(run.err.empty()) << what;
    // The first newline must also be the last byte, which proves a single line with its
    // terminator.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
    EXPECT_NE(run.err.find(name), std::string::npos) << what << ": " << run.err;
}

// Writes a file whose two pages differ in size, sample count and compression, then checks the
// parsed JSON member by member. A value taken from the wrong page cannot pass unnoticed for the
// fields that differ.
TEST(ToolRun, InfoJsonHasTheKeysAndDescribesEveryPage) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    TiffPage one = greyPage(20, 10, COMPRESSION_LZW);
    one.xResolution = 300;
    one.yResolution = 150;
    one.resolutionUnit = RESUNIT_INCH;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("two.tif"), {one, rgbPage(7, 5, COMPRESSION_PACKBITS)}));

    ToolRun run = runTool({"info", dir.file("two.tif"), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json pages;
    ASSERT_TRUE(tooltest::parseJson(run.out, pages)) << run.out;
    ASSERT_EQ(pages.kind, Json::Array);
    ASSERT_EQ(pages.items.size(), 2u);
    const std::vector<std::string> keys = {"page", "format", "width", "height", "bitsPerPixel", "compression",
                                           "xResolution", "yResolution", "viewPerspective", "flags", "truncated"};
    // The vectors are compared whole, so a missing key, an extra key or a changed order fails, on
    // the second page as well as on the first.
    for (const Json& page : pages.items) EXPECT_EQ(page.keys, keys);
    const Json& a = pages.items[0];
    const Json& b = pages.items[1];
    EXPECT_EQ(a.members.at("page").number, 1);
    EXPECT_EQ(a.members.at("format").number, 17);
    EXPECT_EQ(a.members.at("width").number, 20);
    EXPECT_EQ(a.members.at("height").number, 10);
    EXPECT_EQ(a.members.at("bitsPerPixel").number, 8);
    EXPECT_EQ(a.members.at("compression").text, "LZW");
    EXPECT_EQ(a.members.at("xResolution").number, 300);
    EXPECT_EQ(a.members.at("yResolution").number, 150);
    EXPECT_EQ(b.members.at("page").number, 2);
    EXPECT_EQ(b.members.at("format").number, 87);
    // Bits per pixel counts all samples of a pixel: three of 8 bits give 24, where the grey page
    // gives 8.
    EXPECT_EQ(b.members.at("bitsPerPixel").number, 24);
    EXPECT_EQ(b.members.at("compression").text, "Run Length");

    ASSERT_TRUE(vxtest::writeTiff(dir.file("plain.tif"), {greyPage(4, 4, COMPRESSION_NONE)}));
    run = runTool({"info", dir.file("plain.tif"), "--json", "--page", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(tooltest::parseJson(run.out, pages));
    ASSERT_EQ(pages.items.size(), 1u);
    // An uncompressed page reports a JSON null rather than a name, so readers of the output must
    // accept both a string and null here.
    EXPECT_EQ(pages.items[0].members.at("compression").kind, Json::Null);
    EXPECT_EQ(pages.items[0].members.at("format").number, 3);

    // Without --page and --json the plain listing must still reach the second page of the chain.
    run = runTool({"info", dir.file("two.tif")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("page 2"), std::string::npos) << run.out;
}

// Runs a table of command lines that must fail. Each has to end with its exit code and one line on
// stderr that holds both the name and the reason. The checks inside the loop are EXPECT, so one
// failing row does not hide the rows after it.
TEST(ToolRun, FailuresGiveOneLineAndAnExitCode) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("one.tif"), {greyPage(4, 4, COMPRESSION_NONE)}));
    // Two kinds of bad input are kept apart: six bytes of text have no TIFF header, while a file
    // of zero bytes gets its own "is empty" message.
    vxtest::writeFile(dir.file("text.tif"), {'h', 'e', 'l', 'l', 'o', '\n'});
    vxtest::writeFile(dir.file("empty.tif"), {});
    std::string missing = dir.file("missing.tif");
    // Exit code 1 stands for a file or page that could not be used, 2 for a command line that is
    // wrong in itself. In the rows with code 2 the name looked for is the command, not a file.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string named;   // on stderr
        std::string reason;  // on stderr
    } cases[] = {
        {{"info", missing}, 1, "missing.tif", "cannot be opened: No such file or directory (-10)"},
        {{"convert", missing, dir.file("out.tif"), "--page", "2"}, 1, "missing.tif", "No such file or directory (-10)"},
        {{"convert", dir.file("empty.tif"), dir.file("out.tif")}, 1, "empty.tif", "is empty"},
        {{"tags", dir.file("empty.tif")}, 1, "empty.tif", "is empty"},
        {{"info", dir.path()}, 1, dir.path(), "cannot be opened: Is a directory (-10)"},
        {{"convert", dir.file("one.tif"), dir.file("no-folder/out.tif")}, 1, "out.tif",
         "cannot be created: No such file or directory (-14)"},
        {{"convert", dir.file("one.tif"), dir.file("no-folder/out.png")}, 1, "out.png",
         "cannot be created: No such file or directory (-14)"},
        {{"info", dir.file("text.tif")}, 1, "text.tif", "not a supported TIFF (0)"},
        {{"info", dir.file("one.tif"), "--page", "3"}, 1, "one.tif", "no page 3"},
        {{"tags", missing}, 1, "missing.tif", "(-10)"},
        {{"comments", dir.file("text.tif")}, 1, "text.tif", "(0)"},
        {{"tag", dir.file("one.tif"), "33432"}, 1, "one.tif", "not present (0)"},
        {{"convert", missing, dir.file("out.png")}, 1, "missing.tif", "(-10)"},
        {{"convert", dir.file("text.tif"), dir.file("out.tif")}, 1, "text.tif", "not a PNG, PNM or PAM"},
        {{"stamp", dir.file("one.tif"), dir.file("stamp.png")}, 1, "one.tif", "no stamp (-65)"},
        {{"stamp", missing, dir.file("stamp.png")}, 1, "missing.tif", "(-10)"},
        {{"info"}, 2, "info", "FILE"},
        {{"info", dir.file("one.tif"), "--page", "0"}, 2, "info", "--page"},
        {{"info", dir.file("one.tif"), "--bogus"}, 2, "info", "--bogus"},
        {{"convert", dir.file("one.tif"), dir.file("out.bmp")}, 2, "convert", ".png"},
        {{"convert", dir.file("one.tif"), dir.file("out.tif"), "--format", "jpeg"}, 2, "convert", "jpeg"},
        {{"convert", dir.file("one.tif"), dir.file("out.tif"), "--set", "Flash=1"}, 2, "convert", "exif"},
        {{"convert", dir.file("one.tif"), dir.file("out.tif"), "--format", "exif", "--set",
          "GPSLatitudeRef=North"}, 2, "convert", "must be 2 bytes"},
        {{"convert", dir.file("one.tif"), dir.file("out.tif"), "--format", "exif", "--set",
          "ExifVersion=0230"}, 2, "convert", "0110"},
        {{"convert", dir.file("one.tif"), dir.file("out.tif"), "--format", "exif", "--set",
          "FNumber=2.8.1"}, 2, "convert", "n/d"},
        {{"frobnicate"}, 2, "frobnicate", "unknown command"},
    };
    for (const Case& c : cases) {
        // Labels a failure with the command and its last argument: the row asking for page 3 reads
        // "info 3", and the row with the bare command reads just "info".
        std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : "");
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.err;
        expectOneLineNaming(run, c.named, what);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << what << ": " << run.err;
    }
    // Of the rows above, the conversion of the missing file is the one that targets out.png in
    // this folder itself. A failed read must not leave picture bytes behind.
    EXPECT_FALSE(vxtest::readFile(dir.file("out.png")).size());
}

TEST(ToolRun, HelpForEveryCommand) {
    REQUIRE_TOOL();
    ToolRun run = runTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // A command added to the tool has to be added here too: each listed one must appear in the
    // general help and answer its own --help with exit code 0.
    for (const char* command : {"info", "tag", "tags", "comments", "convert", "stamp"}) {
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
        ToolRun one = runTool({command, "--help"});
        EXPECT_EQ(one.exitCode, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the help begins with the usage line of this command.
        EXPECT_EQ(one.out.rfind(std::string("usage: vxtiff ") + command, 0), 0u) << one.out;
    }
}

// Reads tags back from a big-endian file, where a missed byte swap would be visible: a SHORT width
// of 33 (0x0021) would come out as 8448 (0x2100).
TEST(ToolRun, TagPrintsTypeCountAndValues) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    TiffPage page = greyPage(33, 2, COMPRESSION_NONE);
    page.texts[TIFFTAG_IMAGEDESCRIPTION] = "hello tag";
    page.xResolution = 72;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("m.tif"), {page}, true));  // Motorola order

    // Tags are asked for by name and by number in one call. The results are checked in the order
    // of the request, so tag 270 comes before 256 and nothing may sort them.
    ToolRun run = runTool({"tag", dir.file("m.tif"), "ImageDescription", "256", "282", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json tags;
    ASSERT_TRUE(tooltest::parseJson(run.out, tags)) << run.out;
    ASSERT_EQ(tags.items.size(), 3u);
    EXPECT_EQ(tags.items[0].members.at("type").number, 2);
    // An ASCII count includes the terminating NUL: "hello tag" has 9 characters and a count of 10.
    // The printed value leaves the NUL out.
    EXPECT_EQ(tags.items[0].members.at("count").number, 10);
    // ASCII values come as one JSON string, while the numeric tags below come as an array even
    // when the count is 1.
    EXPECT_EQ(tags.items[0].members.at("values").text, "hello tag");
    ASSERT_EQ(tags.items[1].members.at("values").items.size(), 1u);
    EXPECT_EQ(tags.items[1].members.at("values").items[0].number, 33);
    EXPECT_EQ(tags.items[2].members.at("typeName").text, "RATIONAL");
    // A rational is printed as text holding numerator and denominator, not as a JSON number, so no
    // precision is lost to a decimal.
    EXPECT_EQ(tags.items[2].members.at("values").items[0].text, "72/1");

    run = runTool({"tags", dir.file("m.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("270 ImageDescription: ASCII[10] \"hello tag\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("257 ImageLength: "), std::string::npos) << run.out;
    // The listing shows the entries the page has. A grey page carries no colour map, so tag 320
    // must not be made up.
    EXPECT_EQ(run.out.find("320 ColorMap"), std::string::npos) << run.out;
}

// The page as libtiff renders it, as RGB.
std::vector<uint8_t> libtiffRgb(const std::string& path, int page, uint32_t& width, uint32_t& height) {
    // Pages are counted from 1 here, as in the tool's --page option, and the width and height of
    // the rendered page are handed back through the references.
    std::vector<uint8_t> rgba = vxtest::readRgba(path, page, &width, &height), rgb;
    // Copies three of every four bytes and drops alpha. Writing the bound as i + 3 < size keeps
    // the loop from running on an empty result, where size() - 3 would wrap to a huge number.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return rgb;
}

// Reads back a picture the tool wrote and brings it to RGB, so grey, indexed and colour outputs
// can all be compared with libtiffRgb. The function returns a value, so it can only use EXPECT;
// the ASSERT macros need a void function. After a failed read the caller still gets a result,
// along with the recorded failure.
std::vector<uint8_t> pictureRgb(const std::string& path, int32_t& width, int32_t& height) {
    vxhost::Picture p;
    std::string error;
    EXPECT_TRUE(vxhost::readPictureFile(path, p, error)) << path << ": " << error;
    width = p.width;
    height = p.height;
    return vxhost::convertKind(p, vxhost::PixelKind::Rgb).pixels;
}

// --page N picks the page for every command that reads one.
TEST(ToolRun, PageOptionPicksThePage) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    // The two pages differ in size, colour, compression and Artist, so each command below has
    // something to tell page 2 from page 1.
    TiffPage first = greyPage(7, 3, COMPRESSION_NONE);
    first.texts[TIFFTAG_ARTIST] = "first";
    TiffPage second = rgbPage(5, 4, COMPRESSION_LZW);
    second.texts[TIFFTAG_ARTIST] = "second page";
    const std::string tif = dir.file("two.tif");
    ASSERT_TRUE(vxtest::writeTiff(tif, {first, second}));

    ToolRun run = runTool({"tag", tif, "Artist", "256", "--page", "2", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Json tags;
    ASSERT_TRUE(tooltest::parseJson(run.out, tags)) << run.out;
    ASSERT_EQ(tags.items.size(), 2u);
    EXPECT_EQ(tags.items[0].members.at("values").text, "second page");
    EXPECT_EQ(tags.items[1].members.at("values").items[0].number, 5);

    run = runTool({"tags", tif, "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The count is 12 because "second page" has 11 characters and a NUL. In the next check, 5 is
    // the TIFF code for LZW, which only the second page uses.
    EXPECT_NE(run.out.find("315 Artist: ASCII[12] \"second page\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("259 Compression: SHORT[1] 5"), std::string::npos) << run.out;

    run = runTool({"comments", tif, "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Artist: \"second page\""), std::string::npos) << run.out;

    // The picture of page 2.
    const std::string out = dir.file("page2.ppm");
    run = runTool({"convert", tif, out, "--page", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> expected = libtiffRgb(tif, 2, w, h);
    int32_t width = 0, height = 0;
    // This call also fills width and height, so it has to come before the two size checks.
    EXPECT_EQ(pictureRgb(out, width, height), expected);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 4);

    // Past the chain; a picture depth other than 1, 8 and 24.
    run = runTool({"tag", tif, "Artist", "--page", "3"});
    EXPECT_EQ(run.exitCode, 1);
    run = runTool({"convert", tif, out, "--bits", "12"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--bits for a picture is 1"), std::string::npos) << run.err;
    // At 1 bit the picture is black and white, written as grey.
    const std::string bilevel = dir.file("page1.pam");
    run = runTool({"convert", tif, bilevel, "--bits", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> pam = vxtest::readFile(bilevel);
    // Only the first bytes are taken for the text search. The minimum keeps the end iterator
    // inside the buffer when the file is shorter than 80 bytes.
    const std::string header(pam.begin(), pam.begin() + std::min<size_t>(pam.size(), 80));
    EXPECT_NE(header.find("TUPLTYPE GRAYSCALE"), std::string::npos) << header;
    // The marker is 7 characters long, newline included, so adding 7 lands on the first sample.
    // Each byte after it must be black or white.
    for (size_t i = header.find("ENDHDR\n") + 7; i < pam.size(); ++i) {
        ASSERT_TRUE(pam[i] == 0 || pam[i] == 255) << "byte " << i;
    }
}

// comments reads EXIF and GPS fields of a file libtiff wrote.
TEST(ToolRun, CommentsOfALibtiffExifFile) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    TiffPage p = greyPage(4, 2, COMPRESSION_NONE);
    p.texts[TIFFTAG_IMAGEDESCRIPTION] = "camera page";
    vxtest::FixtureField original;
    original.tag = EXIFTAG_DATETIMEORIGINAL;
    original.text = "2021:06:07 08:09:10";
    vxtest::FixtureField fnumber;
    fnumber.tag = EXIFTAG_FNUMBER;
    // The value 2.5 is stored as a rational, and the tool is expected to print it in lowest terms,
    // 5/2, whatever numerator and denominator were written.
    fnumber.reals = {2.5};
    p.exif = {original, fnumber};
    vxtest::FixtureField latRef;
    latRef.tag = GPSTAG_LATITUDEREF;
    latRef.text = "N";
    p.gps = {latRef};
    const std::string tif = dir.file("camera.tif");
    // The last argument asks for big-endian order, so the EXIF and GPS directories must be read
    // with the same byte order as the main one.
    ASSERT_TRUE(vxtest::writeTiff(tif, {p}, true));
    ToolRun run = runTool({"comments", tif});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("ImageDescription: \"camera page\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("DateTimeOriginal: \"2021:06:07 08:09:10\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("FNumber: 5/2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("GPSLatitudeRef: \"N\""), std::string::npos) << run.out;
}

// Uses libtiff as the reference: each page is written, rendered by libtiff, converted by the tool
// and compared pixel by pixel. Orientations 6 and 8 are the exception, where the expected picture
// is built from the stored samples.
TEST(ToolRun, ConvertShowsThePageAsLibtiffRendersIt) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    TiffPage palette;
    palette.width = 6;
    palette.height = 3;
    palette.bitsPerSample = 4;
    palette.photometric = 3;
    // A TIFF colour map holds all reds, then all greens, then all blues, each as 16-bit values.
    // With 4 bits per sample that is three runs of 16. Red rises, green falls and blue cycles
    // through three levels, so mixing up the runs changes the colours.
    for (int i = 0; i < 16; ++i) palette.colorMap.push_back(uint16_t(i * 4096));
    for (int i = 0; i < 16; ++i) palette.colorMap.push_back(uint16_t(65535 - i * 4096));
    for (int i = 0; i < 16; ++i) palette.colorMap.push_back(uint16_t((i % 3) * 30000));
    // Six 4-bit pixels fill 3 bytes, so three rows take 9. The first row is indices 0 to 5, and
    // together the rows use all 16 entries.
    palette.data = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10};
    TiffPage bilevel;
    bilevel.width = 10;
    bilevel.height = 2;
    bilevel.bitsPerSample = 1;
    // Photometric 0 means that zero is white, so set bits are black. Ten pixels take 2 bytes with
    // 6 padding bits: the row F0 40 is four black pixels, five white ones and a black one.
    bilevel.photometric = 0;
    bilevel.data = {0xF0, 0x40, 0x0F, 0x80};
    struct Case {
        const char* name;
        TiffPage page;
    } cases[] = {
        {"rgb", rgbPage(5, 4, COMPRESSION_LZW)},
        {"grey", greyPage(9, 3, COMPRESSION_PACKBITS)},
        {"palette", palette},
        {"bilevel", bilevel},
        {"orient3", [] { TiffPage p = rgbPage(4, 3, COMPRESSION_NONE); p.orientation = 3; return p; }()},
        {"orient6", [] { TiffPage p = rgbPage(4, 3, COMPRESSION_NONE); p.orientation = 6; return p; }()},
        {"orient8", [] { TiffPage p = greyPage(5, 2, COMPRESSION_NONE); p.orientation = 8; return p; }()},
    };
    for (const Case& c : cases) {
        std::string tif = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(vxtest::writeTiff(tif, {c.page}));
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> expected = libtiffRgb(tif, 1, w, h);
        // Stops before converting if libtiff could not render the page, since there would be
        // nothing to compare with.
        ASSERT_FALSE(expected.empty()) << c.name;
        if (c.page.orientation == 6 || c.page.orientation == 8) {
            // libtiff's RGBA rendering does not turn these; the picture stands
            // turned a quarter from its stored rows: clockwise for 6,
            // counter-clockwise for 8.
            uint32_t channels = c.page.samplesPerPixel;
            // The buffer keeps its size but changes shape: the turned picture is h pixels wide and
            // w high, which is why y runs to w, x runs to h and the row stride is h. A grey page
            // repeats its single sample in all three channels.
            expected.assign(size_t(w) * h * 3, 0);
            for (uint32_t y = 0; y < w; ++y)
                for (uint32_t x = 0; x < h; ++x) {
                    // Finds the stored pixel that lands at (x, y). For orientation 6 on the 4 x 3
                    // page, the top left comes from sx 0, sy 2, the stored bottom left. For
                    // orientation 8 on the 5 x 2 page it comes from sx 4, sy 0, the stored top
                    // right.
                    uint32_t sx = c.page.orientation == 6 ? y : w - 1 - y;
                    uint32_t sy = c.page.orientation == 6 ? h - 1 - x : x;
                    for (uint32_t k = 0; k < 3; ++k)
                        expected[(y * h + x) * 3 + k] = c.page.data[(sy * w + sx) * channels + (channels == 3 ? k : 0)];
                }
            // From here on w and h describe the turned picture, as the size checks below need.
            std::swap(w, h);
        }
        // Both runs are held to the same expected pixels: for a picture output, --keep-orientation
        // must not change how the page stands.
        for (bool keep : {false, true}) {
            std::string out = dir.file(std::string(c.name) + (keep ? "-keep.pam" : ".pam"));
            std::vector<std::string> args = {"convert", tif, out};
            if (keep) args.push_back("--keep-orientation");
            ToolRun run = runTool(args);
            ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
            int32_t width = 0, height = 0;
            std::vector<uint8_t> got = pictureRgb(out, width, height);
            EXPECT_EQ(uint32_t(width), w) << c.name << (keep ? " kept" : "");
            EXPECT_EQ(uint32_t(height), h) << c.name << (keep ? " kept" : "");
            EXPECT_EQ(got, expected) << c.name << (keep ? " kept" : "");
        }
    }
    // PNG keeps a palette; PGM and PBM reduce.
    std::string tif = dir.file("palette.tif");
    for (const char* ext : {".png", ".pgm", ".pbm", ".ppm"}) {
        ToolRun run = runTool({"convert", tif, dir.file(std::string("p") + ext)});
        EXPECT_EQ(run.exitCode, 0) << ext << ": " << run.err;
    }
    vxhost::Picture png;
    std::string error;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("p.png"), png, error)) << error;
    // Equal colours would not be enough here; the PNG must still be stored as indices into a
    // palette.
    EXPECT_EQ(png.kind, vxhost::PixelKind::Indexed);
}

}  // namespace

namespace {

// Collects smaller promises of the command line: letter case, help texts, rational values, pages
// that cannot be decoded, pipes, and several files in one call.
TEST(ToolRun, SmallHabits) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("one.tif"), {greyPage(4, 4, COMPRESSION_NONE)}));
    const std::string missing = dir.file("missing.tif");

    ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.compare(0, 7, "vxtiff "), 0) << version.out;

    // The command name is given in capitals and must yield exactly the text of tag --help.
    ToolRun help = runTool({"help", "TAG"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, runTool({"tag", "--help"}).out);
    ToolRun codes = runTool({"--help"});
    EXPECT_NE(codes.out.find("-10  cannot be opened"), std::string::npos) << codes.out;

    // Tag names in any case.
    ToolRun width = runTool({"tag", dir.file("one.tif"), "imagewidth"});
    EXPECT_EQ(width.exitCode, 0) << width.err;
    EXPECT_NE(width.out.find("256 ImageWidth: SHORT[1] 4"), std::string::npos) << width.out;

    // A decimal rational is kept as its reduced fraction.
    const std::string exif = dir.file("exif.tif");
    // The value 2.8 is 28/10 and must be saved as 14/5. Going through a binary floating-point
    // number could give a far longer fraction. The Artist value ends in a two-byte UTF-8
    // character, which has to survive both the save and the two listings below.
    ToolRun saved = runTool({"convert", dir.file("one.tif"), exif, "--format", "exif", "--set", "FNumber=2.8",
                             "--set", "Artist=Jos\xc3\xa9"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    ToolRun comments = runTool({"comments", exif, "--json"});
    EXPECT_NE(comments.out.find("\"FNumber\", \"value\": [\"14/5\"]"), std::string::npos) << comments.out;
    EXPECT_NE(comments.out.find("\"Jos\xc3\xa9\""), std::string::npos) << "UTF-8 stays UTF-8: " << comments.out;
    EXPECT_NE(runTool({"comments", exif}).out.find("Artist: \"Jos\xc3\xa9\""), std::string::npos);

    // A page the module does not read (JPEG 2000, then a plain page): info
    // marks it with its compression and describes the next; tags and
    // comments read its entries.
    vxtest::TiffBytes t;
    // Type 13 is IFD, a 4-byte offset. The tag command is expected to print the offset itself as a
    // number.
    vxtest::TiffEntry pointer{34665, 13, 1, t.encode32({4242}), true};  // ExifIFD as type IFD
    const uint32_t first = t.addIfd({t.shorts(256, {4}), t.shorts(257, {4}), t.shorts(258, {8}),
                                     t.shorts(259, {34712}), t.shorts(262, {1}), pointer});
    // This page has no Compression entry, which in TIFF means uncompressed. Its strip is 12 bytes,
    // 6 x 2 pixels of one byte. The pixel content does not matter, because info only describes the
    // page.
    const uint32_t second = t.addIfd({t.shorts(256, {6}), t.shorts(257, {2}), t.shorts(258, {8}),
                                      t.shorts(262, {1}), t.longs(273, {8}), t.longs(279, {12})});
    // Both directories have to be added first, since the header and the link to the next page need
    // the offsets returned by addIfd.
    t.setFirstIfd(first);
    t.setNext(first, second);
    t.padTo(t.bytes.size() + 100);
    const std::string unread = dir.file("unread.tif");
    vxtest::writeFile(unread, t.bytes);
    ToolRun marked = runTool({"info", unread});
    // One page that cannot be described makes the whole run exit with 1, yet the listing goes on
    // to page 2 and stderr names the file and the page.
    EXPECT_EQ(marked.exitCode, 1);
    EXPECT_NE(marked.out.find("page 1:\n  Not described: not a supported TIFF (0); compression 34712 (JPEG 2000)"),
              std::string::npos) << marked.out;
    EXPECT_NE(marked.out.find("page 2:\n  Format: 3"), std::string::npos) << marked.out;
    EXPECT_NE(marked.err.find("unread.tif, page 1: "), std::string::npos) << marked.err;
    ToolRun entries = runTool({"tags", unread, "--json"});
    EXPECT_EQ(entries.exitCode, 0) << entries.err;
    EXPECT_NE(entries.out.find("\"name\": \"Compression\", \"type\": 3, \"typeName\": \"SHORT\", \"count\": 1, "
                               "\"values\": [34712]"),
              std::string::npos) << entries.out;
    // The whole output is compared, so a single tag must print one line and nothing else.
    EXPECT_EQ(runTool({"tag", unread, "compression"}).out, "259 Compression: SHORT[1] 34712\n");
    EXPECT_EQ(runTool({"tag", unread, "exififd"}).out, "34665 ExifIFD: IFD[1] 4242\n") << "IFD pointers with their value";
    EXPECT_NE(runTool({"tags", unread, "--page", "3"}).err.find("no page 3 (the last is page 2)"), std::string::npos);
    ToolRun refused = runTool({"convert", unread, dir.file("unread.png")});
    EXPECT_EQ(refused.exitCode, 1);
    // The refusal also gives samples per pixel by bits, 1 x 8. The page has no SamplesPerPixel
    // entry, so the 1 is the TIFF default.
    EXPECT_NE(refused.err.find("not a supported TIFF (0): page 1 has compression 34712 (JPEG 2000), 1 x 8 bits"),
              std::string::npos) << refused.err;

#if !defined(_WIN32)
    // A pipe is named as one, without waiting for a writer.
    const std::string pipe = dir.file("pipe.tif");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // tool therefore has to find out the file type before it waits on the open.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ToolRun fromPipe = runTool({"info", pipe});
    EXPECT_EQ(fromPipe.exitCode, 1);
    EXPECT_NE(fromPipe.err.find("pipe.tif: is not a regular file (a pipe or a device)"), std::string::npos)
        << fromPipe.err;
#endif

    // Standard input and output: a TIFF page through a pipe both ways.
    ToolRun piped = runTool({"convert", "-", "tif:-", "--format", "lzw"}, dir.file("one.tif"));
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // The captured output is binary, so it is copied byte for byte into a file and described
    // again. Format 17 is the number the first test expects for a grey LZW page.
    vxtest::writeFile(dir.file("from-stdout.tif"), std::vector<uint8_t>(piped.out.begin(), piped.out.end()));
    ToolRun described = runTool({"info", "-", "--json"}, dir.file("from-stdout.tif"));
    ASSERT_EQ(described.exitCode, 0) << described.err;
    EXPECT_NE(described.out.find("\"format\": 17"), std::string::npos) << described.out;
    EXPECT_EQ(runTool({"convert", dir.file("one.tif"), "-"}).exitCode, 2) << "standard output needs its kind";

    // Several files: each described, a missing one named, exit 1.
    ToolRun several = runTool({"info", dir.file("one.tif"), missing, dir.file("one.tif"), "--json"});
    EXPECT_EQ(several.exitCode, 1);
    Json pages;
    ASSERT_TRUE(parseJson(several.out, pages)) << several.out;
    ASSERT_EQ(pages.items.size(), 2u);
    EXPECT_EQ(pages.items[1].members.at("file").text, dir.file("one.tif"));
    EXPECT_NE(several.err.find("missing.tif: cannot be opened"), std::string::npos) << several.err;
}

// Standard input is copied to a temporary file; every message and listing
// still names it "-". --second - reads the EXIF save's second page from it.
TEST(ToolRun, StandardInputIsNamedAsTyped) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("one.tif"), {greyPage(4, 4, COMPRESSION_NONE)}));
    vxtest::writeFile(dir.file("junk.bin"), {'h', 'e', 'l', 'l', 'o'});
    vxtest::writeFile(dir.file("empty.bin"), {});
    // A 4 x 4 page whose strip the end of the file cuts in half.
    vxtest::TiffBytes t;
    // The strip starts at byte 200 and claims 16 bytes, 4 x 4 pixels, so it should end at 216.
    // Padding the file to 208 leaves just 8 of them.
    const uint32_t ifd = t.addIfd({t.shorts(256, {4}), t.shorts(257, {4}), t.shorts(258, {8}), t.shorts(262, {1}),
                                   t.longs(273, {200}), t.longs(279, {16})});
    t.setFirstIfd(ifd);
    t.padTo(208);
    vxtest::writeFile(dir.file("cut.tif"), t.bytes);

    // The input field names a file in the test folder that is fed to standard input; it is not
    // part of the command line.
    struct Case {
        std::vector<std::string> args;
        const char* input;
        int exitCode;
        const char* text;  // in stderr, or in stdout when the run succeeds
    } cases[] = {
        {{"info", "-"}, "junk.bin", 1, "vxtiff: -: not a supported TIFF (0)"},
        {{"info", "-"}, "empty.bin", 1, "vxtiff: -: is empty (0 bytes)"},
        {{"info", "-", "--page", "3"}, "one.tif", 1, "vxtiff: -: has no page 3 (the last is page 1)"},
        {{"tag", "-", "compression", "--page", "2"}, "one.tif", 1, "vxtiff: -: has no page 2"},
        {{"comments", "-"}, "junk.bin", 1, "vxtiff: -: not a supported TIFF"},
        {{"convert", "-", "out.tif"}, "junk.bin", 1, "vxtiff: -: not a PNG, PNM or PAM file"},
        {{"convert", "-", "out.png", "--page", "2"}, "one.tif", 1, "vxtiff: -: has no page 2"},
        {{"stamp", "-", "out.png"}, "one.tif", 1, "vxtiff: -: "},
        {{"convert", "-", "out.png"}, "cut.tif", 1, "vxtiff: -: page 1 is truncated"},
        {{"convert", "-", "out.png", "--partial"}, "cut.tif", 0, ""},
        {{"info", "-"}, "one.tif", 0, "-, page 1:\n"},
        {{"info", "-", "one.tif", "--json"}, "one.tif", 0, "{\"file\": \"-\", \"page\": 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The table holds bare names because it does not spell out the temporary folder. Output
        // names and one.tif are turned into full paths here, in a copy of the row, while "-" and
        // the options stay as typed.
        for (std::string& a : args)
            if (a.compare(0, 4, "out.") == 0 || a == "one.tif") a = dir.file(a);
        SCOPED_TRACE(args[0] + " " + c.input);
        const ToolRun run = runTool(args, dir.file(c.input));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE((c.exitCode == 0 ? run.out : run.err).find(c.text), std::string::npos) << run.out << run.err;
        // A partial conversion succeeds but must still warn. The check above looks at stdout when
        // the exit code is 0, so the warning on stderr needs its own check, here on its first 21
        // characters.
        if (args.back() == "--partial") {
            EXPECT_EQ(run.err.compare(0, 21, "vxtiff: -: warning: p"), 0) << run.err;
        }
        if (c.exitCode != 0) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
        // Both streams are searched, since the name could leak through a listing as well as
        // through an error message.
        EXPECT_EQ((run.out + run.err).find("vxtiff-stdin"), std::string::npos) << "the temporary copy is not named";
    }

    // --second -: the same file as with --second FILE.
    const vxhost::Picture small = [] {
        vxhost::Picture p;
        EXPECT_TRUE(vxhost::makePicture(p, 3, 2, vxhost::PixelKind::Rgb));
        // The 18 bytes step by 40 and wrap at 256, so byte 7 is 280 - 256 = 24. The pattern makes
        // a lost or reordered pixel visible when the stamp is compared below.
        for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = uint8_t(i * 40);
        return p;
    }();
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("second.ppm"), small, error)) << error;
    ToolRun run = runTool({"convert", dir.file("one.tif"), dir.file("named.tif"), "--format", "exif", "--second",
                           dir.file("second.ppm")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = runTool({"convert", dir.file("one.tif"), dir.file("piped.tif"), "--format", "exif", "--second", "-"},
                  dir.file("second.ppm"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The two files must match byte for byte, so neither the temporary copy's name nor anything
    // else that varies between the two runs may end up in the saved file.
    EXPECT_EQ(vxtest::readFile(dir.file("piped.tif")), vxtest::readFile(dir.file("named.tif")));
    run = runTool({"stamp", dir.file("piped.tif"), dir.file("stamp.ppm")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    vxhost::Picture stamp;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("stamp.ppm"), stamp, error)) << error;
    // Exact equality also requires the second page to be stored without loss and at its full 3 x 2
    // size.
    EXPECT_EQ(stamp.pixels, small.pixels);
    run = runTool({"convert", dir.file("one.tif"), dir.file("bad.tif"), "--format", "exif", "--second", "-"},
                  dir.file("junk.bin"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("vxtiff: -: not a PNG, PNM or PAM file"), std::string::npos) << run.err;

    // Both from standard input cannot be.
    run = runTool({"convert", "-", dir.file("both.tif"), "--format", "exif", "--second", "-"}, dir.file("second.ppm"));
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("IN and --second cannot both be -"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    // A null result means the file does not exist, so the refusal has to come before the output is
    // created.
    EXPECT_EQ(std::fopen(dir.file("both.tif").c_str(), "rb"), nullptr) << "nothing written";
}

}  // namespace
