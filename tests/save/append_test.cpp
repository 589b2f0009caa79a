// Appending pages: to files libtiff wrote in either byte order, in the file's
// own order, linked behind the last readable directory.
#include <tiffio.h>

#include <cstring>

#include <gtest/gtest.h>

#include "frame/thread_state.h"
#include "save_checks.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "support/tiff_layout.h"

using namespace savetest;
using vxtest::Layout;
using vxtest::LayoutEntry;
using vxtest::LayoutIfd;
using vxtest::readLayout;

namespace {

// Each test gets a fixture object of its own, and with it a TempDir. The tests put a file in place
// or leave it missing, run a save that asks for a further page, and then check the layout, the
// decoded rows or that the bytes are unchanged.
class Append : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no save is tried on
    // a thread without its state.
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }

    // A one-page grey file written by libtiff.
    vxtest::TiffPage firstPage() const {
        // One byte a pixel, 253 in all. At 4 rows a strip the 11 rows make strips of 4, 4 and 3,
        // so in a classic file the strip offsets are an array outside the entry.
        vxtest::TiffPage p;
        p.width = 23;
        p.height = 11;
        p.rowsPerStrip = 4;
        p.data = vxtest::randomBytes(23 * 11, 5);
        return p;
    }
    vxtest::TempDir dir;
};

// One append: kind goes to the host before the save and again to expectedScanlines, so both sides
// agree on which palette entry is black.
struct AppendStep {
    int32_t format, bits;
    int32_t pageNumber;
    uint32_t flags;
    PaletteKind kind;
};

TEST_F(Append, PagesAppendedInTurnInTheFilesOwnByteOrder) {
    // The page number only asks for an append; it does not choose the position. The fourth step
    // asks for page 9 of a file with 4 pages and becomes page 5, and the later steps ask for page
    // 2 and still land at the end. The second step appends page 1 through the flag instead.
    const AppendStep steps[] = {
        {3, 24, 2, 0, PaletteKind::Colour},
        {17, 8, 1, SAVE_FLAG_APPEND, PaletteKind::Colour},
        {87, 1, 4, 0, PaletteKind::BlackFirst},
        {25, 1, 9, 0, PaletteKind::WhiteFirst},
        {28, 1, 2, 0, PaletteKind::WhiteFirst},
        {29, 1, 2, 0, PaletteKind::BlackFirst},
        {86, 32, 2, 0, PaletteKind::Colour},
        {95, 24, 2, 0, PaletteKind::Colour},
        {3, 16, 2, 0, PaletteKind::Colour},
        {87, 4, 2, 0, PaletteKind::Colour},
    };
    for (bool motorola : {true, false}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        vxtest::NoLeaks leaks;
        const std::string path = dir.file(motorola ? "mm.tif" : "ii.tif");
        const vxtest::TiffPage first = firstPage();
        ASSERT_TRUE(vxtest::writeTiff(path, {first}, motorola));

        std::vector<std::vector<uint8_t>> expected = {first.data};
        // Counts the pages in the file and also varies the pictures: the first step saves 32 x 10
        // pixels with page at 1, the tenth 41 x 19 with page at 10.
        int page = 1;
        for (const AppendStep& s : steps) {
            SCOPED_TRACE(testing::Message() << "format " << s.format << " bits " << s.bits);
            // Must be read before the save, since the new directory is expected exactly at the old
            // end of the file.
            const size_t oldSize = vxtest::readFile(path).size();
            SaveHost host;
            host.paletteKind = s.kind;
            host.setPicture(makePicture(31 + page, 9 + page, uint32_t(page)));
            SaveOptions o;
            o.pageNumber = s.pageNumber;
            o.flags = s.flags;
            ASSERT_EQ(runSave(host, path, s.format, s.bits, o), 1);
            ++page;
            // Comes after the save because it takes the rows from host.converted. With page
            // already counted up, expected again holds one element for each page, page p at index
            // p - 1.
            expected.push_back(expectedScanlines(host.converted, host.picture.width, host.picture.height,
                                                 s.format, s.kind));
            if (s.bits == 16 && motorola) {
                // 5-5-5 units are stored as the host delivers them, low byte
                // first, as this module's reader takes them; libtiff reads
                // 16-bit samples of a Motorola file high byte first.
                std::vector<uint8_t>& rows = expected.back();
                // The swapped rows stay in expected, so the later steps compare this page in
                // libtiff's order as well. The bound i + 1 keeps an odd last byte in its place.
                for (size_t i = 0; i + 1 < rows.size(); i += 2) std::swap(rows[i], rows[i + 1]);
            }

            const Layout f = readLayout(path);
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(f.motorola, motorola);
            ASSERT_EQ(f.pages.size(), size_t(page));
            EXPECT_EQ(f.pages.back().offset, oldSize);  // at the old end, no padding
            EXPECT_EQ(f.pages.back().next, 0u);
            EXPECT_EQ(f.number(f.pages.back(), 256), host.picture.width);
            // SubfileType 1 marks a full-resolution image; an appended page carries it just as a
            // first page does.
            EXPECT_EQ(f.number(f.pages.back(), 255), 1);

            // Created after the save and anew in each step, so its counts belong to reading the
            // file as this step left it.
            vxtest::LibtiffDiagnostics diagnostics;
            EXPECT_EQ(libtiffPageCount(path), page);
            // Reads every page again, not just the new one: an append that patched the wrong link
            // or overwrote older data would show on an earlier page.
            for (int p = 1; p <= page; ++p) EXPECT_EQ(vxtest::readScanlines(path, p), expected[size_t(p - 1)]) << p;
            EXPECT_EQ(diagnostics.errors() + diagnostics.warnings(), 0) << diagnostics.last();
        }
        // Our own reader gets the 16-bit page back as delivered.
        const LoadedPage loaded = loadPage(path, 16, 10);
        EXPECT_EQ(loaded.result, 1);
        SaveHost host;
        // Rebuilds the ninth step's picture: page was 9 when it was saved, which gives 40 x 18
        // pixels, and the file's first page makes it page 10. The rows are compared without the
        // byte swap used for libtiff above.
        host.setPicture(makePicture(31 + 9, 9 + 9, 9));
        EXPECT_EQ(loaded.rows, convertPicture(host.picture, 16, PaletteKind::Colour).rows);
    }
}

TEST_F(Append, ValuesOfAnAppendedPageAreInMotorolaOrder) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("values.tif");
    ASSERT_TRUE(vxtest::writeTiff(path, {firstPage()}, true));
    // With its zero this is 4 bytes and fits in the entry, while longText takes 21 and needs the
    // value area, so both ways of storing text are covered.
    const char shortText[] = "abc";
    const char longText[] = "a longer description";
    CommentTable comments{};
    comments.values[3] = shortText;
    comments.lengths[3] = sizeof shortText;
    comments.values[0] = longText;
    comments.lengths[0] = sizeof longText;
    // The two bytes of 0xBEEF differ, so a missed swap would read back as 0xEFBE. The second array
    // is kept for comparison, to show that the values were not turned around in the caller's
    // memory.
    const uint16_t shorts[3] = {1, 2, 0xBEEF};
    const uint16_t kept[3] = {1, 2, 0xBEEF};
    // Tag 40000 as three SHORTs: 6 bytes, too many for the 4-byte field of the entry, so they are
    // swapped as values outside it.
    ExtraTag extra{40000, 3, 3, shorts};
    SaveHost host;
    host.setPicture(makePicture(12, 6, 1));
    SaveOptions o;
    o.pageNumber = 2;
    o.comments = &comments;
    o.extraTag = &extra;
    ASSERT_EQ(runSave(host, path, 93, 24, o), 1);
    EXPECT_EQ(std::memcmp(shorts, kept, sizeof kept), 0) << "the caller's data stays as it was";

    const Layout f = readLayout(path);
    ASSERT_TRUE(f.motorola);
    ASSERT_EQ(f.pages.size(), 2u);
    const LayoutIfd& d = f.pages[1];
    EXPECT_EQ(f.values(*d.find(40000)), (std::vector<uint32_t>{1, 2, 0xBEEF}));
    EXPECT_EQ(std::memcmp(d.find(270)->raw, "abc", 4), 0);  // bytes are not reversed
    EXPECT_EQ(f.values(*d.find(530)), (std::vector<uint32_t>{2, 1}));
    // ReferenceBlackWhite is six RATIONALs, and values() lists each as numerator and denominator:
    // 0/1, 255/1, then 128/1 and 255/1 twice. Each half is a 32-bit number that needs its own
    // swap.
    EXPECT_EQ(f.values(*d.find(532)), (std::vector<uint32_t>{0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1}));
    EXPECT_EQ(f.values(*d.find(282)), (std::vector<uint32_t>{300, 1}));
    vxtest::LibtiffDiagnostics diagnostics;  // tag 40000 is unknown to libtiff
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // libtiff counts directories from 0, so 1 is the appended page that the save options called
    // page 2.
    ASSERT_TRUE(TIFFSetDirectory(tif, 1));
    char* artist = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ARTIST, &artist));
    // The string belongs to the open TIFF handle, so it has to be compared before TIFFClose.
    EXPECT_STREQ(artist, longText);
    char* description = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description));
    EXPECT_STREQ(description, shortText);
    TIFFClose(tif);
}

TEST_F(Append, APageNumberAboveOneOnAMissingFileCreatesIt) {
    vxtest::NoLeaks leaks;
    for (uint32_t flags : {0u, uint32_t(SAVE_FLAG_APPEND)}) {
        // Each round has a name of its own; with a shared one the second save would find the first
        // round's file and append to it.
        const std::string path = dir.file(flags ? "missing-flag.tif" : "missing.tif");
        SaveHost host;
        host.setPicture(makePicture(10, 10, 2));
        SaveOptions o;
        // The flag is tried with page 1 and page 3 without the flag, so each way of asking for an
        // append meets the missing file alone.
        o.pageNumber = flags ? 1 : 3;
        o.flags = flags;
        ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
        const Layout f = readLayout(path);
        ASSERT_TRUE(f.ok);
        EXPECT_FALSE(f.motorola);
        EXPECT_EQ(f.pages.size(), 1u);
        // The directory follows the 8-byte header directly, and a page number of 3 leaves no empty
        // pages before it.
        EXPECT_EQ(f.pages[0].offset, 8u);
        EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);
    }
}

TEST_F(Append, AFileThatIsNotTiffIsRefusedAndLeftAlone) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("junk.tif");
    // The third case points at offset 240 in a file of 10 bytes. The last is an empty file, which
    // differs from a missing one: it exists but has no header, so it is refused rather than
    // filled.
    const std::vector<std::vector<uint8_t>> contents = {
        {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0},           // mixed byte order
        {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0},           // not 42
        {'I', 'I', 42, 0, 0xF0, 0, 0, 0, 0, 0},        // first directory beyond the end
        {'M', 'M', 0, 42},                             // header cut short
        {},
    };
    for (const std::vector<uint8_t>& bytes : contents) {
        vxtest::writeFile(path, bytes);
        SaveHost host;
        host.setPicture(makePicture(4, 4, 2));
        SaveOptions o;
        o.pageNumber = 2;
        EXPECT_EQ(runSave(host, path, 3, 24, o), VX_ERR_READ);
        // Whether or not the save got as far as preparing the host before the refusal, each
        // prepare must be matched by a release.
        EXPECT_EQ(host.releaseCalls, host.prepareCalls);
        EXPECT_EQ(vxtest::readFile(path), bytes);
    }
}

// Pages are written as classic TIFF only: a BigTIFF is refused before any
// byte of it changes, however the append is asked for and whatever the format.
TEST_F(Append, ABigTiffIsRefusedAndLeftAlone) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("big.tif");
    struct Step {
        int32_t pageNumber;
        uint32_t flags;
        int32_t format, bits;
    };
    const Step steps[] = {{2, 0, FMT_TIF, 24}, {1, SAVE_FLAG_APPEND, FMT_TIF_LZW, 8}, {3, 0, FMT_CCITT_G4, 1}};
    for (bool motorola : {false, true}) {
        // The last argument asks for BigTIFF. The file is written once for each byte order and
        // shared by the three steps, which works because each of them must leave it unchanged.
        ASSERT_TRUE(vxtest::writeTiff(path, {firstPage(), firstPage()}, motorola, true));
        const std::vector<uint8_t> before = vxtest::readFile(path);
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(motorola ? "Motorola" : "Intel") + ", format " + std::to_string(s.format));
            SaveHost host;
            host.setPicture(makePicture(4, 4, 2));
            SaveOptions o;
            o.pageNumber = s.pageNumber;
            o.flags = s.flags;
            // A sound BigTIFF gives VX_ERR_LAYOUT, apart from the VX_ERR_READ that unreadable
            // headers give.
            EXPECT_EQ(runSave(host, path, s.format, s.bits, o), VX_ERR_LAYOUT);
            EXPECT_EQ(host.releaseCalls, host.prepareCalls);
            EXPECT_EQ(vxtest::readFile(path), before);
        }
    }
}

// A damaged chain: the new page goes behind the last directory that can be
// reached, and the walk ends even when the chain loops.
TEST_F(Append, DamagedChainsLinkBehindTheLastReadableDirectory) {
    struct Case {
        const char* name;
        int64_t nextFromEnd;  // the first directory's next offset, counted back from the end
        bool selfLoop;
    };
    // For a file of 1000 bytes the links would be 980 and 1100; the third case ignores nextFromEnd
    // and points the directory at itself.
    const Case cases[] = {{"into the last 64 bytes", 20, false}, {"beyond the end", -100, false},
                          {"to itself", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::NoLeaks leaks;
        const std::string path = dir.file("chain.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {firstPage()}, false));
        std::vector<uint8_t> bytes = vxtest::readFile(path);
        Layout f = readLayout(path);
        const uint32_t first = f.pages[0].offset;
        // The next field follows the 2-byte entry count and the 12-byte entries: with 10 entries
        // and a directory at 8, it lies at 130.
        const uint32_t link = first + 2 + 12 * uint32_t(f.pages[0].entries.size());
        // Worked out in 64 signed bits, so that a negative nextFromEnd moves the target past the
        // end instead of wrapping around.
        const uint32_t target = c.selfLoop ? first : uint32_t(int64_t(bytes.size()) - c.nextFromEnd);
        // The file was written in Intel order, so on a little-endian machine the number can be
        // copied as it lies in memory.
        std::memcpy(&bytes[link], &target, 4);
        vxtest::writeFile(path, bytes);

        SaveHost host;
        host.setPicture(makePicture(6, 5, 2));
        SaveOptions o;
        o.pageNumber = 2;
        ASSERT_EQ(runSave(host, path, 3, 8, o), 1);
        f = readLayout(path);
        ASSERT_EQ(f.pages.size(), 2u);
        // bytes still has the size from before the save. The damaged link must have been replaced
        // by that old end, where the new directory starts.
        EXPECT_EQ(f.pages[0].next, bytes.size());
        vxtest::LibtiffDiagnostics diagnostics;
        EXPECT_EQ(vxtest::readScanlines(path, 2), host.converted.rows);
        EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
    }
}

// A later page that this module could not load (here: it lost its
// ImageWidth) is still part of the chain; the new page goes behind it.
TEST_F(Append, PagesTheModuleCannotLoadStayInTheChain) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("unloadable.tif");
    ASSERT_TRUE(vxtest::writeTiff(path, {firstPage(), firstPage(), firstPage()}, true));
    Layout f = readLayout(path);
    ASSERT_EQ(f.pages.size(), 3u);
    std::vector<uint8_t> bytes = f.bytes;
    // Points into f, so it may be used only until f is read again after the save.
    const LayoutEntry* width = f.pages[1].find(256);
    ASSERT_NE(width, nullptr);
    bytes[width->at] = 0xFD;  // tag 256 becomes 0xFD00 (Motorola order)
    vxtest::writeFile(path, bytes);

    SaveHost host;
    host.setPicture(makePicture(6, 5, 2));
    SaveOptions o;
    o.pageNumber = 2;
    ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
    f = readLayout(path);
    ASSERT_EQ(f.pages.size(), 4u);
    // The third directory carries the new link, so the walk went through the damaged second page
    // instead of stopping there or linking over it.
    EXPECT_EQ(f.pages[2].next, bytes.size());
    EXPECT_EQ(vxtest::readScanlines(path, 4), host.converted.rows);
}

TEST_F(Append, AnAppendedPageStartsAtAnOddEndOfFile) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("odd.tif");
    ASSERT_TRUE(vxtest::writeTiff(path, {firstPage()}, true));
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    // One zero byte makes an even size odd, 400 becoming 401, and it belongs to no page. TIFF asks
    // for directories on even offsets, so this pins down that the append adds no padding of its
    // own.
    if (bytes.size() % 2 == 0) bytes.push_back(0);
    vxtest::writeFile(path, bytes);
    SaveHost host;
    host.setPicture(makePicture(7, 3, 2));
    SaveOptions o;
    o.pageNumber = 2;
    ASSERT_EQ(runSave(host, path, 17, 24, o), 1);
    const Layout f = readLayout(path);
    ASSERT_EQ(f.pages.size(), 2u);
    EXPECT_EQ(f.pages[1].offset, bytes.size());
    EXPECT_EQ(f.pages[1].offset % 2, 1u);
    EXPECT_EQ(vxtest::readScanlines(path, 2), host.converted.rows);
    // Checked with the module's own reader too, which has to accept a directory at an odd offset
    // just as libtiff does.
    const LoadedPage loaded = loadPage(path, 24, 2);
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.rows, host.converted.rows);
}

}  // namespace
