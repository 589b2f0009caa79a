// Conversions the tool refuses before anything is written: format numbers
// outside the module's fifteen, an EXIF page to append, and an output that is
// also an input (another spelling or a hard link) which would lose pages: a
// selection of its pages, an EXIF pair, or a picture (except with --append).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::runTool;
using tooltest::ToolRun;


// The seed sets the first byte and each next one adds 13 modulo 256, so pages with different seeds
// differ from their first pixel on.
vxtest::TiffPage greyPage(uint32_t width, uint32_t height, uint8_t seed) {
    vxtest::TiffPage p;
    p.width = width;
    p.height = height;
    p.compression = COMPRESSION_LZW;
    p.data.resize(size_t(width) * height);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = uint8_t(i * 13 + seed);
    return p;
}

// Returns an empty list if the file cannot be opened. The handle serves only to count the
// directories and is closed before readRgba goes to the same path.
std::vector<std::vector<uint8_t>> allPages(const std::string& path) {
    std::vector<std::vector<uint8_t>> pages;
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    const int n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    for (int page = 1; page <= n; ++page) pages.push_back(vxtest::readRgba(path, page));
    return pages;
}

TEST(ConvertRefusals, NothingIsWrittenAndTheReasonIsGiven) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string old = dir.file("old.tif");
    ASSERT_TRUE(vxtest::writeTiff(old, {greyPage(12, 6, 1), greyPage(7, 9, 2), greyPage(5, 5, 3)}));
    // Both links are further names of old.tif's data. The .png one makes the tool see a picture
    // output that is in truth the TIFF input.
    ASSERT_EQ(link(old.c_str(), dir.file("link.tif").c_str()), 0);
    ASSERT_EQ(link(old.c_str(), dir.file("link.png").c_str()), 0);
    std::string error;
    vxhost::Picture picture;
    ASSERT_TRUE(vxhost::makePicture(picture, 4, 4, vxhost::PixelKind::Rgb));
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), picture, error)) << error;
    const std::vector<uint8_t> before = vxtest::readFile(old);
    const std::string in = dir.file("in.ppm");
    // Code 2 goes with options that are wrong on their own, code 1 with a clash that shows only
    // once the files are compared. Format 96 is refused for --append with the same reason as the
    // two EXIF names, and a file given through --second counts as an input like the first.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    } cases[] = {
        {{"convert", in, old, "--format", "9999"}, 2, "unknown format 9999"},
        {{"convert", in, old, "--format", "0"}, 2, "unknown format 0"},
        {{"convert", in, old, "--format", "18"}, 2, "unknown format 18"},
        {{"convert", in, old, "--format", "-3"}, 2, "unknown format -3"},
        {{"convert", in, old, "--format", "exif", "--append"}, 2, "--append cannot be used with --format exif"},
        {{"convert", in, old, "--format", "exif-ycc", "--append"}, 2, "--append cannot be used"},
        {{"convert", in, old, "--format", "96", "--append"}, 2, "--append cannot be used"},
        {{"convert", old, old, "--format", "lzw", "--page", "2"}, 1, "is also an input"},
        {{"convert", old, dir.path() + "/./old.tif", "--pages", "1-2"}, 1, "is also an input"},
        {{"convert", dir.file("link.tif"), old, "--format", "g4", "--pages", "3"}, 1, "is also an input"},
        {{"convert", in, old, "--format", "exif", "--second", dir.file("link.tif")}, 1, "is also an input"},
        {{"convert", old, dir.file("link.png")}, 1, "is also an input"},
    };
    for (const Case& c : cases) {
        std::string label;
        // The label starts at the fourth argument because input and output are already named in
        // the trace.
        for (size_t i = 3; i < c.args.size(); ++i) label += c.args[i] + " ";
        SCOPED_TRACE(c.args[1] + " -> " + c.args[2] + " " + label);
        ToolRun run = runTool(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // The check runs after each case, so a damaged file is reported under the case that caused
        // it. An in-place write through either link would show here too, as they share the data.
        EXPECT_EQ(vxtest::readFile(old), before);
    }

    // Appending a page of a file to itself reads the page before writing.
    const std::vector<std::vector<uint8_t>> pages = allPages(old);
    // The selection is accepted here although input and output are one file: with --append the
    // pages already there stay, so none is lost.
    ToolRun run = runTool({"convert", dir.file("link.tif"), old, "--page", "2", "--append", "--format", "packbits"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<uint8_t>> after = allPages(old);
    ASSERT_EQ(after.size(), 4u);
    // The three old pages must be unchanged and the fourth must equal source page 2, which is
    // index 1. PackBits is lossless, so exact equality holds.
    EXPECT_EQ(std::vector<std::vector<uint8_t>>(after.begin(), after.begin() + 3), pages);
    EXPECT_EQ(after[3], pages[1]);
}

}  // namespace
