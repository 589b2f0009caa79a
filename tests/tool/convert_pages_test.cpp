// The multi-page habits of convert: every page by default, --page and
// --pages, several inputs, pictures named by %d, comments and resolution
// carried, and a file converted onto itself. Outputs are read back by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::runTool;
using tooltest::ToolRun;

// Byte i is i * 7 + seed modulo 256, so ramp(3, 5) is 5, 12, 19. As 7 is odd, no value repeats
// within 256 bytes, and a shifted or misplaced row shows up in a comparison.
std::vector<uint8_t> ramp(size_t count, uint8_t seed) {
    std::vector<uint8_t> data(count);
    for (size_t i = 0; i < count; ++i) data[i] = uint8_t(i * 7 + seed);
    return data;
}

// The seed is fixed, so two colour pages of equal size have equal pixels; a test that must tell
// such pages apart has to give them different sizes.
vxtest::TiffPage rgbPage(uint32_t width, uint32_t height, uint16_t compression) {
    vxtest::TiffPage p;
    p.width = width;
    p.height = height;
    p.samplesPerPixel = 3;
    p.photometric = 2;
    p.compression = compression;
    p.data = ramp(size_t(width) * height * 3, 5);
    return p;
}

// Three pages in three formats (LZW colour, PackBits grey, Group 4
// bilevel), each with comments of its own, the first at 300 x 150 per inch.
std::vector<vxtest::TiffPage> threePages() {
    vxtest::TiffPage colour = rgbPage(8, 6, COMPRESSION_LZW);
    colour.texts = {{315, "Ann"}, {270, "first page"}};
    colour.xResolution = 300;
    colour.yResolution = 150;
    colour.resolutionUnit = RESUNIT_INCH;
    vxtest::TiffPage grey;
    grey.width = 5;
    grey.height = 7;
    grey.compression = COMPRESSION_PACKBITS;
    grey.data = ramp(35, 9);
    grey.texts = {{305, "grey maker"}};
    vxtest::TiffPage bilevel;
    bilevel.width = 16;
    // One bit per sample packs 16 pixels into 2 bytes, so 4 rows need exactly the 8 bytes given
    // below. Photometric 0 means that a 0 bit is white.
    bilevel.height = 4;
    bilevel.bitsPerSample = 1;
    bilevel.photometric = 0;
    bilevel.compression = COMPRESSION_CCITTFAX4;
    bilevel.data = {0xf0, 0x0f, 0xaa, 0x55, 0x00, 0xff, 0x3c, 0xc3};
    return {colour, grey, bilevel};
}

// A field keeps its default when the page lacks the tag, so an empty string stands for "no such
// comment" in the checks below.
struct PageFacts {
    uint16_t compression = 0;
    std::string artist, description, software;
    float xResolution = 0;
};

// A file that cannot be opened gives an empty list rather than a failure, which is why callers
// assert the size before they index the result.
std::vector<PageFacts> pageFacts(const std::string& path) {
    std::vector<PageFacts> pages;
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return pages;
    // TIFFOpen has already read the first directory, so its fields are taken before
    // TIFFReadDirectory moves on; a plain while loop would skip page 1.
    do {
        PageFacts f;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &f.compression);
        // The pointer libtiff hands back belongs to the open file and does not outlive the
        // directory, hence the copies into std::string.
        char* text = nullptr;
        if (TIFFGetField(tif, TIFFTAG_ARTIST, &text) == 1) f.artist = text;
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1) f.description = text;
        if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &text) == 1) f.software = text;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xResolution);
        pages.push_back(f);
    } while (TIFFReadDirectory(tif) == 1);
    TIFFClose(tif);
    return pages;
}

// Pages count from 1. Comparing decoded RGBA instead of file bytes lets pages match across
// different compressions, as long as the conversion was lossless.
std::vector<uint8_t> page(const std::string& path, int number) { return vxtest::readRgba(path, number); }

// Names in the folder, hidden ones included (a temporary file left behind).
std::set<std::string> folderNames(const std::string& folder) {
    // A set has no order, so the result does not depend on how readdir happens to list the folder,
    // and two snapshots can be compared directly.
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

ToolRun convert(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"convert"};
    all.insert(all.end(), args.begin(), args.end());
    return runTool(all);
}

// The fixture gives each page another compression, so a tool that took the first page's format for
// the whole file would fail on pages 2 and 3.
TEST(ConvertPages, EveryPageInItsOwnFormatOrTheOneGiven) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    ASSERT_TRUE(vxtest::writeTiff(in, threePages()));

    ToolRun run = convert({in, dir.file("own.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<PageFacts> facts = pageFacts(dir.file("own.tif"));
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].compression, COMPRESSION_LZW);
    EXPECT_EQ(facts[1].compression, COMPRESSION_PACKBITS);
    EXPECT_EQ(facts[2].compression, COMPRESSION_CCITTFAX4);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(page(dir.file("own.tif"), p), page(in, p)) << "page " << p;

    // One --format value applies to colour, grey and bilevel pages alike. PackBits is lossless, so
    // the decoded pixels must still equal the source.
    run = convert({in, dir.file("packbits.tif"), "--format", "packbits"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    facts = pageFacts(dir.file("packbits.tif"));
    ASSERT_EQ(facts.size(), 3u);
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ(facts[size_t(p) - 1].compression, COMPRESSION_PACKBITS);
        EXPECT_EQ(page(dir.file("packbits.tif"), p), page(in, p)) << "page " << p;
    }
}

TEST(ConvertPages, PageListsSelectInTheOrderGiven) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    ASSERT_TRUE(vxtest::writeTiff(in, threePages()));
    // Each selection is paired with the source pages expected in output order. In a file of three
    // pages "2-" runs to the end and gives 2, 3, while "1,1" writes page 1 twice.
    struct Case {
        std::vector<std::string> selection;
        std::vector<int> pages;
    } cases[] = {
        {{"--page", "2"}, {2}},      {{"--pages", "3,1"}, {3, 1}},   {{"--pages", "2-3"}, {2, 3}},
        {{"--pages", "2-"}, {2, 3}}, {{"--pages", "1,1"}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.back());
        std::vector<std::string> args = {in, dir.file("out.tif")};
        args.insert(args.end(), c.selection.begin(), c.selection.end());
        ToolRun run = convert(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The count is asserted before the loop, so that the loop reads only pages that exist and
        // extra pages do not go unnoticed.
        ASSERT_EQ(vxtest::directoryCount(dir.file("out.tif")), int(c.pages.size()));
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(page(dir.file("out.tif"), int(i) + 1), page(in, c.pages[i])) << "output page " << i + 1;
    }

    // Lists that are not lists, or name pages the file does not have.
    struct Refusal {
        // Exit code 2 goes with selections that are wrong whatever the input holds; code 1 goes
        // with well-formed ones that fail only against this file, such as "2,4" when the last page
        // is 3.
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    } refusals[] = {
        {{"--pages", "0"}, 2, "--pages needs page numbers"},
        {{"--pages", "3-1"}, 2, "--pages needs"},
        {{"--pages", "1,,2"}, 2, "--pages needs"},
        {{"--pages", "x"}, 2, "--pages needs"},
        {{"--pages", "1", "--page", "1"}, 2, "not both"},
        {{"--pages", "2,4"}, 1, "has no page 4 (the last is page 3)"},
        {{"--pages", "4-"}, 1, "has no page 4"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.args[1]);
        std::vector<std::string> args = {in, dir.file("refused.tif")};
        args.insert(args.end(), r.args.begin(), r.args.end());
        ToolRun run = convert(args);
        EXPECT_EQ(run.exitCode, r.exitCode);
        EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
        // The first newline has to be the last character, which holds the message to a single
        // line.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        // A refused run must not even create its output, so the name has to be absent rather than
        // merely empty.
        EXPECT_EQ(access(dir.file("refused.tif").c_str(), F_OK), -1);
    }
}

// Closed lists describe their pages one after another on one handle; each
// page must still be the one asked for, in any order, and a run of pages
// must come out as the open list gives it.
TEST(ConvertPages, ClosedListsGiveThePagesTheyName) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    std::vector<vxtest::TiffPage> pages;
    // The pages cycle through LZW colour, uncompressed grey and PackBits grey, with sizes that
    // change as i grows. For i = 4 the page is grey, uncompressed, 6 x 3, with 18 bytes from seed
    // 44. A description kept from the previous page would therefore not fit the next one.
    for (uint32_t i = 0; i < 9; ++i) {
        vxtest::TiffPage p = i % 3 == 0 ? rgbPage(3 + i, 2 + i % 4, COMPRESSION_LZW) : vxtest::TiffPage{};
        if (i % 3 != 0) {
            p.width = 2 + i;
            p.height = 3;
            p.compression = i % 3 == 1 ? COMPRESSION_NONE : COMPRESSION_PACKBITS;
            p.data = ramp(size_t(p.width) * p.height, uint8_t(i * 11));
        }
        pages.push_back(p);
    }
    ASSERT_TRUE(vxtest::writeTiff(in, pages));

    ToolRun run = convert({in, dir.file("open.tif"), "--pages", "1-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = convert({in, dir.file("closed.tif"), "--pages", "1-9"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Whole files are compared here, not just pixels: naming the end of the range must not change
    // a single byte of the output.
    EXPECT_EQ(vxtest::readFile(dir.file("closed.tif")), vxtest::readFile(dir.file("open.tif")));

    // These lists mix backward jumps with runs, a run of a single page ("9-9") and a repeated
    // page, so that neither ascending order nor distinct pages can be taken for granted.
    struct Case {
        const char* list;
        std::vector<int> pages;
    } cases[] = {{"7,2-4,9,1", {7, 2, 3, 4, 9, 1}}, {"9-9,8", {9, 8}}, {"5,5,6", {5, 5, 6}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        run = convert({in, dir.file("out.tif"), "--pages", c.list});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(vxtest::directoryCount(dir.file("out.tif")), int(c.pages.size()));
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(page(dir.file("out.tif"), int(i) + 1), page(in, c.pages[i])) << "output page " << i + 1;
    }

    // The picture path plans its pages the same way.
    run = convert({in, dir.file("p%d.pgm"), "--pages", "8,2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The %d carries the source page number, so the list "8,2" still yields p8 and p2. Both pages
    // are grey (i is 7 and 1, each 1 modulo 3), so PGM can hold them without loss.
    for (int p : {2, 8}) {
        vxhost::Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::readPictureFile(dir.file("p" + std::to_string(p) + ".pgm"), picture, error)) << error;
        // The grey picture is widened to RGBA first, because page() returns four bytes per pixel.
        EXPECT_EQ(vxhost::convertKind(picture, vxhost::PixelKind::Rgba).pixels, page(in, p)) << "page " << p;
    }
}

TEST(ConvertPages, SeveralInputsAppendInOrderAndFailTogether) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string a = dir.file("a.tif"), b = dir.file("b.ppm"), c = dir.file("c.tif");
    ASSERT_TRUE(vxtest::writeTiff(a, threePages()));
    ASSERT_TRUE(vxtest::writeTiff(c, {rgbPage(3, 2, COMPRESSION_NONE)}));
    vxhost::Picture picture;
    ASSERT_TRUE(vxhost::makePicture(picture, 4, 3, vxhost::PixelKind::Rgb));
    // 4 x 3 pixels of three bytes make 36. The seed differs from those of the TIFF fixtures, so
    // this page cannot be mistaken for one of theirs.
    picture.pixels = ramp(36, 40);
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(b, picture, error)) << error;

    const std::string out = dir.file("out.tif");
    ToolRun run = convert({a, b, c, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Three pages from a, one picture from b and one page from c make five, in the order of the
    // arguments.
    ASSERT_EQ(vxtest::directoryCount(out), 5);
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(page(out, p), page(a, p)) << "page " << p;
    // The expected page is built by hand: each RGB triple gains an opaque alpha of 255, turning 36
    // bytes into 48.
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < picture.pixels.size(); i += 3)
        rgba.insert(rgba.end(), {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 255});
    EXPECT_EQ(page(out, 4), rgba);
    EXPECT_EQ(page(out, 5), page(c, 1));

    // A bad input anywhere leaves OUT as it was and nothing beside it.
    vxtest::writeFile(dir.file("bad.ppm"), {'P', '6', ' ', '9'});
    // Both snapshots are taken after bad.ppm is written, so any later difference in the folder
    // comes from the runs below.
    const std::vector<uint8_t> before = vxtest::readFile(out);
    const std::set<std::string> names = folderNames(dir.path());
    // The first input is good each time. What follows is a damaged picture, a missing file, or a
    // page selection given along with two inputs; the last also shows that --append does not lift
    // that refusal.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{a, dir.file("bad.ppm"), out}, {a, dir.file("missing.tif"), out},
          {a, c, out, "--append", "--pages", "1"}}) {
        SCOPED_TRACE(args[1]);
        run = convert(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        EXPECT_EQ(vxtest::readFile(out), before);
        // Comparing the whole folder also catches a temporary file under a name this test does not
        // know.
        EXPECT_EQ(folderNames(dir.path()), names);
    }

    // Nor is a new OUT left behind, not even the empty one made to lock it.
    run = convert({a, dir.file("bad.ppm"), dir.file("new.tif")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(folderNames(dir.path()), names);

    // --append adds every page behind OUT's own.
    run = convert({c, a, out, "--append"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The five pages already there are followed by one from c and three from a. Page 5 is the old
    // copy of c, page 6 the new one, and page 9 the last of a.
    ASSERT_EQ(vxtest::directoryCount(out), 9);
    EXPECT_EQ(page(out, 5), page(c, 1));
    EXPECT_EQ(page(out, 6), page(c, 1));
    EXPECT_EQ(page(out, 9), page(a, 3));
}

TEST(ConvertPages, AFileConvertedOntoItselfKeepsEveryPage) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string file = dir.file("file.tif");
    ASSERT_TRUE(vxtest::writeTiff(file, threePages()));
    // The hard link is a second name for the same file, so comparing path strings cannot reveal
    // that input and output are one.
    ASSERT_EQ(link(file.c_str(), dir.file("link.tif").c_str()), 0);
    // The pixels are read up front, since the runs below replace the file they came from.
    std::vector<std::vector<uint8_t>> pages;
    for (int p = 1; p <= 3; ++p) pages.push_back(page(file, p));

    // The output is spelled once plainly and once through "/./". The input stays link.tif, which
    // still has the old pages after the first pass, so both passes convert the same three formats.
    for (const std::string& out : {file, dir.path() + "/./file.tif"}) {
        ToolRun run = convert({dir.file("link.tif"), out, "--format", "lzw"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<PageFacts> facts = pageFacts(file);
        ASSERT_EQ(facts.size(), 3u);
        for (int p = 1; p <= 3; ++p) {
            EXPECT_EQ(facts[size_t(p) - 1].compression, COMPRESSION_LZW);
            EXPECT_EQ(page(file, p), pages[size_t(p) - 1]);
        }
    }
    // Only the temporary output came and went (the hard link keeps the old file).
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"file.tif", "link.tif"}));

    // Onto itself with --append, its pages come twice.
    ToolRun run = convert({file, file, "--append"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(vxtest::directoryCount(file), 6);
    // Output page p is matched with original (p - 1) % 3 counted from 0: page 5 gives index 1, the
    // second page.
    for (int p = 1; p <= 6; ++p) EXPECT_EQ(page(file, p), pages[size_t(p - 1) % 3]) << "page " << p;
}

TEST(ConvertPages, PicturesOnePerPageNamedByTheirNumber) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    ASSERT_TRUE(vxtest::writeTiff(in, threePages()));

    ToolRun run = convert({in, dir.file("page-%d.pam"), "--pages", "1-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The number in the name is that of the source page, not a running count: page 3, the only one
    // written, becomes p003.ppm and not p001.ppm.
    run = convert({in, dir.file("p%03d.ppm"), "--pages", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Without %d and without a selection, a file of several pages is accepted and gives just one
    // picture.
    run = convert({in, dir.file("first.ppm")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"in.tif", "page-1.pam", "page-2.pam", "page-3.pam",
                                                               "p003.ppm", "first.ppm"}));
    for (int p = 1; p <= 3; ++p) {
        vxhost::Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::readPictureFile(dir.file("page-" + std::to_string(p) + ".pam"), picture, error));
        const std::vector<uint8_t> expected = page(in, p);
        // The three pages differ in kind, so each picture is brought to RGBA before it is compared
        // with page().
        vxhost::Picture rgba = vxhost::convertKind(picture, vxhost::PixelKind::Rgba);
        EXPECT_EQ(rgba.pixels, expected) << "page " << p;
    }

    // Several pages into one picture name would overwrite each other.
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{"--pages", "1,2"}, {"--pages", "2-"}}) {
        run = convert({in, dir.file("one.png"), selection[0], selection[1]});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("OUT needs %d"), std::string::npos) << run.err;
    }
    // With two inputs the complaint is about joining, not about a missing %d, since only a TIFF
    // can take pages from several inputs.
    run = convert({in, in, dir.file("two.png")});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("only be joined into a TIFF"), std::string::npos) << run.err;
    EXPECT_EQ(folderNames(dir.path()).count("one.png") + folderNames(dir.path()).count("two.png"), 0u);
}

TEST(ConvertPages, CommentsTravelWithTheirPagesUnlessStripped) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    ASSERT_TRUE(vxtest::writeTiff(in, threePages()));

    ToolRun run = convert({in, dir.file("kept.tif"), "--format", "lzw", "--set", "Artist=Bea"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<PageFacts> facts = pageFacts(dir.file("kept.tif"));
    ASSERT_EQ(facts.size(), 3u);
    EXPECT_EQ(facts[0].artist, "Bea");  // --set wins over the carried value
    EXPECT_EQ(facts[0].description, "first page");
    // Page 2 had no artist in the source, so --set adds the field to pages that lack it as well as
    // replacing it on page 1.
    EXPECT_EQ(facts[1].artist, "Bea");
    EXPECT_EQ(facts[1].software, "grey maker");
    // Page 3 has no software text of its own; "grey maker" showing up here would mean that page
    // 2's comments had leaked into it.
    EXPECT_EQ(facts[2].software, "");

    run = convert({in, dir.file("stripped.tif"), "--strip"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    facts = pageFacts(dir.file("stripped.tif"));
    ASSERT_EQ(facts.size(), 3u);
    // The three strings are joined because the sum is empty only if each of them is.
    for (const PageFacts& f : facts) EXPECT_EQ(f.artist + f.description + f.software, "");
}

// EXIF and GPS fields, from Intel and Motorola files alike.
TEST(ConvertPages, ExifFieldsTravelOnlyIntoAnExifPage) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    vxtest::TiffPage photo = rgbPage(6, 4, COMPRESSION_NONE);
    vxtest::FixtureField fnumber, dateTaken, latitude, latitudeRef;
    fnumber.tag = EXIFTAG_FNUMBER;
    fnumber.reals = {2.5};
    dateTaken.tag = EXIFTAG_DATETIMEORIGINAL;
    dateTaken.text = "2025:05:06 07:08:09";
    latitude.tag = GPSTAG_LATITUDE;
    latitude.reals = {12, 34, 56};
    latitudeRef.tag = GPSTAG_LATITUDEREF;
    latitudeRef.text = "N";
    // Both lists are in ascending tag order, the order in which TIFF directories keep their
    // entries. The latitude's three numbers are degrees, minutes and seconds.
    photo.exif = {fnumber, dateTaken};
    photo.gps = {latitudeRef, latitude};
    photo.texts = {{271, "maker"}};

    // Returns the tool's comment listing without its ExifVersion lines, so that this field does
    // not decide whether source and output match. The 11 is the length of that name. A last line
    // without a newline is kept too, and gets one.
    auto commentLines = [](const std::string& path) {
        ToolRun run = runTool({"comments", path});
        std::string lines;
        size_t start = 0;
        while (start < run.out.size()) {
            const size_t end = run.out.find('\n', start);
            const std::string line = run.out.substr(start, end - start);
            if (line.compare(0, 11, "ExifVersion") != 0) lines += line + "\n";
            start = end == std::string::npos ? run.out.size() : end + 1;
        }
        return lines;
    };
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        const std::string in = dir.file(motorola ? "mm.tif" : "ii.tif");
        ASSERT_TRUE(vxtest::writeTiff(in, {photo, photo}, motorola));
        const std::string source = commentLines(in);
        // Comparing two listings proves little if both lack the GPS fields, so the source is first
        // shown to have them.
        ASSERT_NE(source.find("GPSLatitude: "), std::string::npos) << source;

        // Its own format (EXIF) for the first page; the second cannot be EXIF
        // and keeps only the text comments.
        const std::string out = dir.file("exif.tif");
        ToolRun run = convert({in, out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(commentLines(out), source);
        float f = 0;
        {
            vxtest::LibtiffDiagnostics quiet;
            TIFF* tif = TIFFOpen(out.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            toff_t exifOffset = 0;
            ASSERT_EQ(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset), 1);
            // This call makes the EXIF directory the current one; FNumber is then read from there
            // and not from the page's own directory.
            ASSERT_EQ(TIFFReadEXIFDirectory(tif, exifOffset), 1);
            EXPECT_EQ(TIFFGetField(tif, EXIFTAG_FNUMBER, &f), 1);
            TIFFClose(tif);
        }
        EXPECT_FLOAT_EQ(f, 2.5f);
        // The EXIF and GPS directories hang off tags rather than the page chain, so they must not
        // add to the count.
        EXPECT_EQ(vxtest::directoryCount(out), 2);
        EXPECT_NE(run.err.find("page 2 is written as none, not exif"), std::string::npos) << run.err;
        EXPECT_EQ(runTool({"comments", out, "--page", "2"}).out, "Make: \"maker\"\n");

        // Into a format without EXIF, only the text comments go.
        run = convert({in, dir.file("lzw.tif"), "--format", "lzw", "--page", "1"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Exact equality shows both that the text comment arrived and that no EXIF or GPS line
        // came with it.
        EXPECT_EQ(commentLines(dir.file("lzw.tif")), "Make: \"maker\"\n");
    }
}

TEST(ConvertPages, ResolutionTravelsThroughPng) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    const std::string in = dir.file("in.tif");
    ASSERT_TRUE(vxtest::writeTiff(in, threePages()));
    ToolRun run = convert({in, dir.file("page.png")});
    // Only the message about missing PNG support skips the test; any other failure falls through
    // to the assertion below.
    if (run.exitCode != 0 && run.err.find("PNG support is not built in") != std::string::npos)
        GTEST_SKIP() << "this build has no PNG support";
    ASSERT_EQ(run.exitCode, 0) << run.err;
    vxhost::Picture picture;
    std::string error;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("page.png"), picture, error)) << error;
    // PNG's unit is whole pixels per metre. 300 per inch becomes 11811, which is 299.9994 per inch
    // again, so the value has to be rounded on the way back.
    EXPECT_EQ(picture.xResolution, 300u);
    EXPECT_EQ(picture.yResolution, 150u);

    // A page turned a quarter for the viewer has its resolutions turned too.
    std::vector<vxtest::TiffPage> turned = threePages();
    // This orientation says that the stored rows run down the right side of the view. The stored 8
    // x 6 page is therefore shown 6 wide, and its 300 x 150 resolution becomes 150 x 300.
    turned[0].orientation = ORIENTATION_RIGHTTOP;
    ASSERT_TRUE(vxtest::writeTiff(dir.file("turned.tif"), {turned[0]}));
    run = convert({dir.file("turned.tif"), dir.file("turned.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    vxhost::Picture turnedPicture;
    ASSERT_TRUE(vxhost::readPictureFile(dir.file("turned.png"), turnedPicture, error)) << error;
    EXPECT_EQ(turnedPicture.width, 6);
    EXPECT_EQ(turnedPicture.xResolution, 150u);
    EXPECT_EQ(turnedPicture.yResolution, 300u);

    // The way back starts from the unturned page.png, so the TIFF is expected to have 300 x 150 in
    // their original order.
    run = convert({dir.file("page.png"), dir.file("back.tif")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(dir.file("back.tif").c_str(), "r");
    ASSERT_NE(tif, nullptr);
    float x = 0, y = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
    TIFFClose(tif);
    EXPECT_EQ(x, 300.0f);
    EXPECT_EQ(y, 150.0f);
}

}  // namespace
