// The bytes of written pages: entry counts and order, where each value goes,
// even offsets, strip tables as planned and as patched, PackBits units and
// Modified Huffman rows.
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

// These tests save a page and compare the directory with offsets and sizes worked out by hand from
// the picture's dimensions. Where the data can be predicted, the strip bytes are compared as well;
// elsewhere libtiff decodes them. A new fixture, and so a new TempDir, is made for each test.
class DirectoryLayout : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
    vxtest::TempDir dir;
};

// One colour throughout makes the coded size of a row predictable. A pixel takes 4 bytes, the last
// of them 0, so 100 x 50 pixels give 20000 bytes.
Picture flatPicture(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b) {
    Picture p;
    p.width = width;
    p.height = height;
    for (int32_t i = 0; i < width * height; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, 0});
    return p;
}

// Lets a braced list stand inside EXPECT_EQ: the call's parentheses keep the preprocessor from
// splitting the list at its commas.
std::vector<uint16_t> tagsOf(std::initializer_list<uint16_t> t) { return t; }

TEST_F(DirectoryLayout, PalettePageOfSeveralStrips) {
    vxtest::NoLeaks leaks;
    SaveHost host;
    host.setPicture(makePicture(100, 200, 1));
    const std::string path = dir.file("palette.tif");
    ASSERT_EQ(runSave(host, path, 3, 8), 1);
    const Layout f = readLayout(path);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(f.pages.size(), 1u);
    EXPECT_FALSE(f.motorola);
    EXPECT_EQ(f.u32(4), 8u);
    const LayoutIfd& d = f.pages[0];
    // TIFF wants entries in ascending tag order. These are 16 with the ColorMap (320), and the
    // offsets below are worked out from that count.
    EXPECT_EQ(d.tags(), tagsOf({255, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 284, 296, 320}));
    EXPECT_EQ(d.next, 0u);
    EXPECT_EQ(f.number(d, 255), 1);
    EXPECT_EQ(f.number(d, 262), 3);
    EXPECT_EQ(f.number(d, 274), 1);
    EXPECT_EQ(f.number(d, 284), 1);
    EXPECT_EQ(f.number(d, 296), 2);

    // The values follow the directory: the resolution, then the ColorMap.
    const uint32_t values = 8 + 2 + 16 * 12 + 4;
    // The 8-byte header, 2 bytes of count, 16 entries of 12 and the 4-byte next field put the
    // first value at 206. The second resolution follows at 214 and the ColorMap at 222.
    EXPECT_EQ(d.find(282)->field, values);
    EXPECT_EQ(d.find(283)->field, values + 8);
    EXPECT_EQ(f.values(*d.find(282)), (std::vector<uint32_t>{300, 1}));
    EXPECT_EQ(f.values(*d.find(283)), (std::vector<uint32_t>{150, 1}));
    const LayoutEntry& map = *d.find(320);
    EXPECT_EQ(map.count, 768u);
    EXPECT_EQ(map.field, values + 16);
    const std::vector<uint32_t> mapValues = f.values(map);
    // The ColorMap holds 256 reds, then 256 greens, then 256 blues, while a host palette entry has
    // blue first, so byte 2 goes to the first third and byte 0 to the last. The 8-bit value
    // becomes the high byte of the SHORT: 200 is stored as 51200.
    EXPECT_EQ(mapValues[0], uint32_t(host.converted.palette[0][2]) << 8);
    EXPECT_EQ(mapValues[256 + 5], uint32_t(host.converted.palette[5][1]) << 8);
    EXPECT_EQ(mapValues[512 + 255], uint32_t(host.converted.palette[255][0]) << 8);

    // 8192 / 100 = 81 rows a strip: 81, 81, 38.
    const uint32_t p = map.field + 768 * 2;
    EXPECT_EQ(f.number(d, 278), 81);
    EXPECT_EQ(d.find(273)->count, 3u);
    // The map's 1536 bytes end at 1758, where the three LONG offsets start; the byte counts follow
    // at 1770 and the pixel data at 1782.
    EXPECT_EQ(d.find(273)->field, p);
    EXPECT_EQ(d.find(279)->field, p + 12);
    // Full strips hold 81 rows of 100 bytes, so the data starts at 1782, 9882 and 17982. The last
    // strip has the remaining 38 rows, 3800 bytes.
    EXPECT_EQ(f.values(*d.find(273)), (std::vector<uint32_t>{p + 24, p + 24 + 8100, p + 24 + 16200}));
    EXPECT_EQ(f.values(*d.find(279)), (std::vector<uint32_t>{8100, 8100, 3800}));
    // Nothing follows the last strip: 1782 bytes before the data and 20000 of data make 21782.
    ASSERT_EQ(f.bytes.size(), p + 24 + 20000);
    EXPECT_TRUE(std::equal(host.converted.rows.begin(), host.converted.rows.end(), f.bytes.begin() + p + 24));
}

TEST_F(DirectoryLayout, OneStripPagesAndTheSubfileTypeOption) {
    struct Case {
        int32_t format, bits, height;
        uint32_t options;
        std::vector<uint16_t> tags;
    };
    const std::vector<uint16_t> rgb = {255, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 284, 296};
    // Drops the leading 255, the entry that SAVE_NO_SUBFILE_TYPE leaves out. The 14 tags that
    // remain make the directory 12 bytes shorter and move every value forward with it.
    const std::vector<uint16_t> noSubfile(rgb.begin() + 1, rgb.end());
    const Case cases[] = {
        {17, 24, 40, 0, rgb},               // LZW: one strip of every row
        {3, 24, 1, 0, rgb},                 // one row: one strip
        {17, 24, 40, SAVE_NO_SUBFILE_TYPE, noSubfile},
        {87, 24, 1, SAVE_NO_SUBFILE_TYPE, noSubfile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " height " << c.height);
        vxtest::NoLeaks leaks;
        SaveHost host;
        host.setPicture(makePicture(30, c.height, 2));
        const std::string path = dir.file("one.tif");
        SaveOptions o;
        o.options = c.options;
        ASSERT_EQ(runSave(host, path, c.format, c.bits, o), 1);
        const Layout f = readLayout(path);
        ASSERT_EQ(f.pages.size(), 1u);
        const LayoutIfd& d = f.pages[0];
        EXPECT_EQ(d.tags(), c.tags);
        EXPECT_EQ(f.values(*d.find(258)), (std::vector<uint32_t>{8, 8, 8}));
        // Three SHORTs take 6 bytes and do not fit in the entry, so they come first in the value
        // area: at 194 with 15 entries, at 182 with 14.
        EXPECT_EQ(d.find(258)->field, d.offset + 2 + 12 * d.entries.size() + 4);
        // The one strip follows the values; its byte count is what it holds.
        EXPECT_EQ(d.find(273)->count, 1u);
        EXPECT_EQ(d.find(279)->count, 1u);
        EXPECT_EQ(d.find(279)->type, 4);
        // With a count of 1 the field is the value itself and not an offset. The strip is the last
        // thing in the file, so its size is the distance from its start to the end.
        EXPECT_EQ(d.find(279)->field, f.bytes.size() - d.find(273)->field);
        // RowsPerStrip is the page's real height, also for LZW, which is not cut into strips of
        // about 8192 bytes.
        EXPECT_EQ(f.number(d, 278), c.height);
        const PageFacts facts = readFacts(path);
        EXPECT_EQ(facts.warnings + facts.errors, 0) << facts.lastDiagnostic;
    }
}

TEST_F(DirectoryLayout, TextCommentsInTheirEntriesAndValueArea) {
    vxtest::NoLeaks leaks;
    // Index -> text; lengths count the terminating zero.
    const char* texts[10] = {"Artist name", "(c) 2024", "2024:01:02 03:04:05", "abc",
                             "host computer", "Make", "Model name!", "Document", "Page one", "Software 1"};
    CommentTable comments{};
    for (int i = 0; i < 10; ++i) {
        comments.values[i] = texts[i];
        // The length includes the zero because the count of a TIFF ASCII value does: "Make" is
        // given as 5.
        comments.lengths[i] = int32_t(std::strlen(texts[i]) + 1);
    }
    SaveHost host;
    host.setPicture(makePicture(8, 8, 3));
    const std::string path = dir.file("texts.tif");
    SaveOptions o;
    o.comments = &comments;
    ASSERT_EQ(runSave(host, path, 3, 8, o), 1);
    const Layout f = readLayout(path);
    ASSERT_EQ(f.pages.size(), 1u);
    const LayoutIfd& d = f.pages[0];
    EXPECT_EQ(d.tags(), tagsOf({255, 256, 257, 258, 259, 262, 269, 270, 271, 272, 273, 274, 277, 278, 279, 282,
                                283, 284, 285, 296, 305, 306, 315, 316, 320, 33432}));
    // Maps an index in the comment table to its tag: 0 is Artist (315), 3 ImageDescription (270),
    // 9 Software (305). The table's order is unrelated to the order of the tags, so the writer has
    // to sort the entries.
    const uint16_t tagOf[10] = {315, 33432, 306, 270, 316, 271, 272, 269, 285, 305};
    for (int i = 0; i < 10; ++i) {
        const LayoutEntry& e = *d.find(tagOf[i]);
        EXPECT_EQ(e.type, 2);
        EXPECT_EQ(e.count, uint32_t(comments.lengths[i]));
        const std::vector<uint8_t> v = f.valueBytes(e);
        // Both strings are built with explicit lengths, so the terminating zero is compared too.
        EXPECT_EQ(std::string(v.begin(), v.end()), std::string(texts[i], comments.lengths[i]));
    }
    // 4 bytes ("abc" and its zero) stay in the entry.
    EXPECT_EQ(std::memcmp(d.find(270)->raw, "abc", 4), 0);

    // Values in their fixed order, each on an even offset, odd lengths padded.
    std::vector<uint32_t> order;
    for (uint16_t tag : {269, 271, 272, 282, 285, 305, 306, 315, 316, 33432, 320})
        order.push_back(d.find(tag)->field);
    for (size_t i = 0; i + 1 < order.size(); ++i) EXPECT_LT(order[i], order[i + 1]) << i;
    for (uint32_t at : order) EXPECT_EQ(at % 2, 0u);
    // "Document" + zero is 9 bytes, padded to 10; "Make" + zero 5, padded to
    // 6; "Model name!" + zero is 12.
    EXPECT_EQ(d.find(271)->field, d.find(269)->field + 10);
    EXPECT_EQ(d.find(272)->field, d.find(271)->field + 6);
    EXPECT_EQ(d.find(282)->field, d.find(272)->field + 12);

    // libtiff sees the same texts.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    char* artist = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_ARTIST, &artist));
    EXPECT_STREQ(artist, "Artist name");
    char* copyright = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_COPYRIGHT, &copyright));
    EXPECT_STREQ(copyright, "(c) 2024");
    TIFFClose(tif);

    // Empty or missing texts are left out.
    comments.lengths[0] = 0;
    // Either sign is enough to drop a text: index 0 still has its pointer but a length of 0, index
    // 1 still has its length of 9 but no pointer.
    comments.values[1] = nullptr;
    ASSERT_EQ(runSave(host, path, 3, 8, o), 1);
    const Layout g = readLayout(path);
    EXPECT_EQ(g.pages[0].find(315), nullptr);
    EXPECT_EQ(g.pages[0].find(33432), nullptr);
    // d still refers to f, the layout read before this second save. Finding the shorter directory
    // as page 0 also shows that a save with default options replaces the file instead of adding to
    // it.
    EXPECT_EQ(g.pages[0].entries.size(), d.entries.size() - 2);
}

TEST_F(DirectoryLayout, ExtraTagIsSortedInOrIgnored) {
    vxtest::NoLeaks leaks;
    // The four bytes of the first value all differ, and the last has its top bit set, so neither a
    // wrong byte order nor a narrowed or sign-extended value would pass unnoticed.
    const uint32_t longs[3] = {0x01020304, 5, 0xFFFFFFFF};
    const char copyright[] = "(c) me";
    CommentTable comments{};
    comments.values[1] = copyright;
    comments.lengths[1] = sizeof copyright;
    SaveHost host;
    host.setPicture(makePicture(8, 8, 3));
    const std::string path = dir.file("extra.tif");

    ExtraTag extra{33000, 4, 3, longs};
    SaveOptions o;
    o.comments = &comments;
    o.extraTag = &extra;
    ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
    Layout f = readLayout(path);
    // Refers into f.pages, so it must not be used once f is assigned again in the loop below.
    const LayoutIfd& d = f.pages[0];
    const std::vector<uint16_t> tags = d.tags();
    ASSERT_EQ(tags.size(), 17u);
    EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
    EXPECT_EQ(tags[15], 33000);
    EXPECT_EQ(tags[16], 33432);
    EXPECT_EQ(f.values(*d.find(33000)), (std::vector<uint32_t>{0x01020304, 5, 0xFFFFFFFF}));
    // After the Copyright value, on an even offset.
    EXPECT_GT(d.find(33000)->field, d.find(33432)->field);
    EXPECT_EQ(d.find(33000)->field % 2, 0u);

    // Tags the directory owns and private tags below 32768 are not taken.
    for (uint16_t tag : {33432, 34665, 34853, 700, 32767}) {
        SCOPED_TRACE(tag);
        ExtraTag ignored{tag, 4, 3, longs};
        o.extraTag = &ignored;
        ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
        f = readLayout(path);
        EXPECT_EQ(f.pages[0].entries.size(), 16u);
        // 33432 is present through the comment, so for that round the lookup uses tag 0, which the
        // directory does not have.
        EXPECT_EQ(f.pages[0].find(tag == 33432 ? 0 : tag), nullptr);
        // The text is 7 bytes with its zero. Had the extra tag replaced it, there would be 3
        // values.
        EXPECT_EQ(f.values(*f.pages[0].find(33432)).size(), sizeof copyright);  // still the comment
    }
    // Nor are a bad type, a zero count or missing data.
    const ExtraTag bad[] = {{33000, 0, 1, longs}, {33000, 13, 1, longs}, {33000, 4, 0, longs}, {33000, 4, 1, nullptr}};
    for (const ExtraTag& b : bad) {
        ExtraTag copy = b;
        o.extraTag = &copy;
        ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
        EXPECT_EQ(readLayout(path).pages[0].find(33000), nullptr);
    }

    // Small values are held in the entry; an odd size is padded.
    const uint16_t shortValue = 0xBEEF;
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const double one = 1.0;
    struct Held {
        ExtraTag tag;
        bool inEntry;
        // Bytes the value takes up in the file including padding, or 0 when it stays in the entry:
        // five bytes take 6, a DOUBLE takes 8.
        uint32_t padded;
    };
    const Held held[] = {{{40000, 3, 1, &shortValue}, true, 0},
                         {{40000, 1, 5, five}, false, 6},
                         {{40000, 12, 1, &one}, false, 8}};
    for (const Held& h : held) {
        // The save is handed a copy, so comparing with h.tag below uses the data as first
        // described.
        ExtraTag copy = h.tag;
        o.extraTag = &copy;
        o.comments = nullptr;
        ASSERT_EQ(runSave(host, path, 3, 24, o), 1);
        f = readLayout(path);
        const LayoutEntry& e = *f.pages[0].find(40000);
        EXPECT_EQ(e.type, h.tag.type);
        EXPECT_EQ(e.count, h.tag.count);
        const std::vector<uint8_t> bytes = f.valueBytes(e);
        EXPECT_EQ(std::memcmp(bytes.data(), h.tag.data, bytes.size()), 0);
        if (!h.inEntry) {
            // The ColorMap-free page puts the strip tables right after the value.
            EXPECT_EQ(f.pages[0].find(273)->field, e.field + h.padded);
        }
    }
}

TEST_F(DirectoryLayout, PackBitsStripsHoldTheirUnitsAndPatchedSizes) {
    vxtest::NoLeaks leaks;
    // 100 pixels of one colour: 300 equal bytes a row, 387 bytes worst case,
    // so 8192 / 387 = 21 rows a strip.
    SaveHost host;
    host.setPicture(flatPicture(100, 50, 7, 7, 7));
    const std::string path = dir.file("packbits.tif");
    ASSERT_EQ(runSave(host, path, 87, 24), 1);
    const Layout f = readLayout(path);
    const LayoutIfd& d = f.pages[0];
    EXPECT_EQ(f.number(d, 259), 32773);
    EXPECT_EQ(f.number(d, 278), 21);
    const std::vector<uint32_t> offsets = f.values(*d.find(273));
    const std::vector<uint32_t> counts = f.values(*d.find(279));
    // A negative header n repeats the next byte 1 - n times. 0x81 is -127 and stands for 128
    // bytes, 0xD5 is -43 and stands for 44, so the three pairs give 128 + 128 + 44 = 300, one row.
    const uint8_t unit[6] = {0x81, 7, 0x81, 7, 0xD5, 7};  // (-127, b), (-127, b), (-43, b)
    // The 50 rows fall into strips of 21, 21 and 8, each row coded to 6 bytes: 126, 126 and 48.
    // These sizes are known only after coding, so the table's planned values have to be patched.
    EXPECT_EQ(counts, (std::vector<uint32_t>{21 * 6, 21 * 6, 8 * 6}));
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(offsets[0], d.find(273)->field + 24);
    for (size_t s = 0; s < 3; ++s) {
        if (s > 0) {
            // Strips lie back to back by their coded size, with no gap left from the worst case
            // they were planned for.
            EXPECT_EQ(offsets[s], offsets[s - 1] + counts[s - 1]);
        }
        // Steps through the strip row by row. Each row must start a unit of its own, since
        // PackBits runs may not continue from one row into the next.
        for (uint32_t at = offsets[s]; at < offsets[s] + counts[s]; at += 6)
            ASSERT_EQ(std::memcmp(&f.bytes[at], unit, 6), 0) << "strip " << s;
    }
    EXPECT_EQ(f.bytes.size(), offsets[2] + counts[2]);

    // A one-row page's single strip gets its coded size in the entry itself.
    host.setPicture(flatPicture(100, 1, 7, 7, 7));
    ASSERT_EQ(runSave(host, path, 87, 24), 1);
    const Layout g = readLayout(path);
    // With a single strip there is no table to patch; the 6 goes straight into the entry's value
    // field.
    EXPECT_EQ(g.number(g.pages[0], 279), 6);
    EXPECT_EQ(g.pages[0].find(279)->type, 4);
}

TEST_F(DirectoryLayout, ModifiedHuffmanRowsAreStripsOfTheirOwn) {
    vxtest::NoLeaks leaks;
    SaveHost host;
    host.paletteKind = PaletteKind::WhiteFirst;
    // 1728 white pixels need just one make-up code and a terminating code of zero length, which
    // keeps the coded row short enough to write out by hand.
    host.setPicture(flatPicture(1728, 5, 255, 255, 255));
    const std::string path = dir.file("mh.tif");
    ASSERT_EQ(runSave(host, path, 25, 1), 1);
    EXPECT_TRUE(host.releaseSawNullRowBuffer);  // the path freed the host's row buffer
    const Layout f = readLayout(path);
    const LayoutIfd& d = f.pages[0];
    EXPECT_EQ(d.tags(), tagsOf({255, 256, 257, 258, 259, 262, 273, 274, 277, 278, 279, 282, 283, 284, 296}));
    EXPECT_EQ(f.number(d, 259), 2);
    // Photometric 0 means that zero bits are white, in line with the host's WhiteFirst palette.
    EXPECT_EQ(f.number(d, 262), 0);
    EXPECT_EQ(f.number(d, 278), 1);
    // White make-up 1728 (010011011), white terminating 0 (00110101), padded.
    const uint8_t row[3] = {0x4D, 0x9A, 0x80};
    const std::vector<uint32_t> offsets = f.values(*d.find(273));
    const std::vector<uint32_t> counts = f.values(*d.find(279));
    ASSERT_EQ(offsets.size(), 5u);
    EXPECT_EQ(counts, (std::vector<uint32_t>(5, 3)));
    for (size_t s = 0; s < 5; ++s) {
        // Five LONG offsets and five LONG counts take 40 bytes, and the rows follow at 40, 43, 46
        // and so on. Strips may start on odd offsets; only the values are kept even.
        EXPECT_EQ(offsets[s], d.find(273)->field + 40 + 3 * s);
        EXPECT_EQ(std::memcmp(&f.bytes[offsets[s]], row, 3), 0) << s;
    }
}

TEST_F(DirectoryLayout, FaxPagesCarryTheirOptionsAndPatchedByteCount) {
    struct Case {
        int32_t format;
        uint32_t options;
        uint16_t compression, optionsTag;
        uint32_t optionsValue;
        uint16_t fillOrder;
    };
    // Bit 0 of tag 292 tells two-dimensional Group 3 coding from one-dimensional, so format 28 has
    // 1 and format 27 has 0. Group 4 uses tag 293 instead, and the fill order changes neither of
    // them.
    const Case cases[] = {{27, 0, 3, 292, 0, 1}, {28, 0, 3, 292, 1, 1}, {29, 0, 4, 293, 0, 1},
                          {28, SAVE_FILL_ORDER_2, 3, 292, 1, 2}, {29, SAVE_FILL_ORDER_2, 4, 293, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " options " << c.options);
        vxtest::NoLeaks leaks;
        SaveHost host;
        host.paletteKind = PaletteKind::WhiteFirst;
        host.setPicture(makePicture(203, 37, 9));
        const std::string path = dir.file("fax.tif");
        SaveOptions o;
        o.options = c.options;
        ASSERT_EQ(runSave(host, path, c.format, 1, o), 1);
        const Layout f = readLayout(path);
        const LayoutIfd& d = f.pages[0];
        // Both option tags, 292 and 293, sort between 284 and 296, so one list serves all cases.
        // FillOrder (266) is written even when it is 1.
        EXPECT_EQ(d.tags(), tagsOf({255, 256, 257, 258, 259, 262, 266, 273, 274, 277, 278, 279, 282, 283, 284,
                                    c.optionsTag, 296}));
        EXPECT_EQ(f.number(d, 259), c.compression);
        EXPECT_EQ(f.number(d, c.optionsTag), c.optionsValue);
        EXPECT_EQ(f.number(d, 266), c.fillOrder);
        EXPECT_EQ(f.number(d, 278), 37);
        EXPECT_EQ(d.find(279)->type, 4);
        // The whole page is one strip whose size is known only after coding; the count must be
        // exactly what was written up to the end of the file.
        EXPECT_EQ(d.find(279)->field, f.bytes.size() - d.find(273)->field);
        const PageFacts facts = readFacts(path);
        EXPECT_EQ(facts.errors + facts.warnings, 0) << facts.lastDiagnostic;
        // The expected rows are the same for both fill orders, because libtiff turns the bits back
        // according to tag 266. A width of 203 leaves 5 unused bits in the last of a row's 26
        // bytes, and they are compared too.
        EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);
    }
}

TEST_F(DirectoryLayout, SizesBeyondSixteenBitsAreWrittenAsLong) {
    struct Case {
        int32_t format, width, height;
    };
    // 70000 is above 65535, the most a SHORT can hold; cut to 16 bits it would read as 4464. At 1
    // bit a pixel the wide row is 8750 bytes, more than the 8192 a strip is planned for, yet a
    // strip must still hold one row.
    for (const Case c : {Case{3, 70000, 2}, Case{17, 3, 70000}, Case{87, 3, 70000}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        vxtest::NoLeaks leaks;
        SaveHost host;
        host.paletteKind = PaletteKind::WhiteFirst;
        host.setPicture(makePicture(c.width, c.height, 4));
        const std::string path = dir.file("large.tif");
        ASSERT_EQ(runSave(host, path, c.format, 1), 1);
        const Layout f = readLayout(path);
        const LayoutIfd& d = f.pages[0];
        // The type is chosen for each field by itself: a page 70000 wide and 2 high has a LONG
        // width and a SHORT height.
        EXPECT_EQ(d.find(256)->type, c.width > 65535 ? 4 : 3);
        EXPECT_EQ(d.find(257)->type, c.height > 65535 ? 4 : 3);
        EXPECT_EQ(f.number(d, 256), c.width);
        EXPECT_EQ(f.number(d, 257), c.height);
        // LZW puts every row in one strip, so RowsPerStrip equals the height and outgrows a SHORT
        // along with it.
        if (c.format == 17) {
            EXPECT_EQ(d.find(278)->type, 4);
            EXPECT_EQ(f.number(d, 278), 70000);
        }
        const PageFacts facts = readFacts(path);
        EXPECT_EQ(facts.errors + facts.warnings, 0) << facts.lastDiagnostic;
        EXPECT_EQ(facts.width, uint32_t(c.width));
        EXPECT_EQ(facts.height, uint32_t(c.height));
        EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);
    }
}

}  // namespace
