// fltGetTag: raw tag values of any page, in the machine's byte order.
#include <tiffio.h>

#include <cstring>

#include <gtest/gtest.h>

#include "directory_helpers.h"
#include "support/tiff_fixture.h"

using namespace vxtest;

namespace {

// Asks fltGetTag for single tags and checks the result code, type, count and copied bytes. Queries
// go through getTag, which builds the request and returns a TagOutcome, and valueAt then reads
// numbers out of its buffer. The outputs start as 0xEE patterns, so one that was left unwritten
// can be told from a real answer. The tests go from values held inside and outside the directory
// entry, through page selection and format checks, to broken offsets and looping chains, and end
// with corpus files.
struct TagOutcome {
    int32_t result = 0;
    uint16_t type = 0xEEEE;
    uint32_t count = 0xEEEEEEEE;
    std::vector<uint8_t> data;
};

// With dataBytes 0 no data buffer is passed.
TagOutcome getTag(const std::string& path, uint16_t tag, int32_t page = 1, size_t dataBytes = 0,
                  int32_t format = FMT_TIF) {
    TagOutcome out;
    out.data.assign(dataBytes + 8, 0xEE);  // 8 guard bytes beyond what the caller asked for
    TagRequest request{};
    request.fileName = path.c_str();
    request.tag = tag;
    request.typeOut = &out.type;
    request.countOut = &out.count;
    // A null pointer asks for type and count alone. It has to be passed explicitly, because
    // out.data holds its 8 guard bytes even when no data was asked for and so is not empty.
    request.data = dataBytes ? out.data.data() : nullptr;
    request.options.pageNumber = page;
    request.format = format;
    out.result = fltGetTag(&request);
    return out;
}

// Reads element i, counted in units of T, in the machine's own byte order. memcpy avoids reading
// through a misaligned or wrongly typed pointer. There is no bounds check, so the caller must have
// asked for at least (i + 1) x sizeof(T) bytes.
template <typename T>
T valueAt(const TagOutcome& o, size_t i) {
    T v;
    std::memcpy(&v, o.data.data() + i * sizeof(T), sizeof(T));
    return v;
}

// One byte a pixel, w x h in total. Where a test writes several pages their widths differ, so that
// tag 256 tells which page answered.
TiffPage greyPage(uint32_t w, uint32_t h) {
    TiffPage p;
    p.width = w;
    p.height = h;
    p.data = randomBytes(size_t(w) * h, w);
    return p;
}

// Sets tag and type; the caller then fills the member that fits the type: longs, reals, shorts,
// bytes or text.
FixtureField privateField(uint32_t tag, uint16_t type) {
    FixtureField f;
    f.tag = tag;
    f.type = type;
    return f;
}

class TagByteOrder : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Both, TagByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

// The values lie in different places: 20 bytes of text and the 8-byte rationals are reached
// through an offset, while a single SHORT sits in the entry itself. In a Motorola file that SHORT
// takes the first two of the four value bytes, so swapping all four as one LONG would move the 1
// out of the bytes that are copied.
TEST_P(TagByteOrder, StandardTagsOfEachForm) {
    TempDir dir;
    TiffPage p = greyPage(40, 2);
    p.texts[270] = "nineteen characters";  // 19 + the terminating zero
    p.xResolution = 300;
    p.yResolution = 75.5f;
    p.resolutionUnit = 2;
    const std::string path = dir.file("tags.tif");
    ASSERT_TRUE(writeTiff(path, {p}, GetParam()));
    NoLeaks leaks;

    TagOutcome text = getTag(path, 270, 1, 20);
    ASSERT_EQ(text.result, 1);
    EXPECT_EQ(text.type, TYPE_ASCII);
    EXPECT_EQ(text.count, 20u);
    // The length is given on both sides so that the terminating zero is compared too; a plain C
    // string would stop in front of it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text.data.data()), 20),
              std::string("nineteen characters\0", 20));
    EXPECT_EQ(text.data[20], 0xEE) << "nothing beyond count x size";

    TagOutcome photometric = getTag(path, 262, 1, 2);
    ASSERT_EQ(photometric.result, 1);
    EXPECT_EQ(photometric.type, TYPE_SHORT);
    EXPECT_EQ(photometric.count, 1u);
    EXPECT_EQ(valueAt<uint16_t>(photometric, 0), 1);
    EXPECT_EQ(photometric.data[2], 0xEE);

    TagOutcome x = getTag(path, 282, 1, 8);
    ASSERT_EQ(x.result, 1);
    EXPECT_EQ(x.type, TYPE_RATIONAL);
    // The quotient is compared because a writer may choose the pair freely, 300/1 as well as
    // 3000/10.
    EXPECT_EQ(valueAt<uint32_t>(x, 0) / valueAt<uint32_t>(x, 1), 300u);
    TagOutcome y = getTag(path, 283, 1, 8);
    ASSERT_EQ(y.result, 1);
    // Divided as double, since integer division would drop the half.
    EXPECT_DOUBLE_EQ(double(valueAt<uint32_t>(y, 0)) / valueAt<uint32_t>(y, 1), 75.5);

    // Without a buffer the query still reports type and count, which is how a caller learns how
    // much room the values need.
    TagOutcome sizeOnly = getTag(path, 270);
    EXPECT_EQ(sizeOnly.result, 1);
    EXPECT_EQ(sizeOnly.type, TYPE_ASCII);
    EXPECT_EQ(sizeOnly.count, 20u);

    EXPECT_EQ(getTag(path, 315).result, 0) << "absent tag";
    EXPECT_EQ(getTag(path, 0).result, 0) << "tag 0 is never found";
}

TEST_P(TagByteOrder, PrivateTagsOfEveryNumericType) {
    TempDir dir;
    TiffPage p = greyPage(4, 2);
    FixtureField longs = privateField(65000, TIFF_LONG);
    // 0x01020304 has four different bytes, so a wrong order shows. 0xFFFFFFFF looks the same when
    // swapped and checks instead that the full 32 bits come through.
    longs.longs = {1, 0x01020304, 0xFFFFFFFF};
    FixtureField doubles = privateField(65001, TIFF_DOUBLE);
    doubles.reals = {1.0, -2.5};
    FixtureField floats = privateField(65002, TIFF_FLOAT);
    floats.reals = {3.25};
    FixtureField shorts = privateField(65003, TIFF_SHORT);
    // Two SHORTs fill the four value bytes of the entry exactly. They have to be swapped one by
    // one, because swapping them as a single LONG would make the two values change places.
    shorts.shorts = {0x1234, 0xABCD};
    FixtureField bytes = privateField(65004, TIFF_BYTE);
    // Six bytes do not fit in the entry and lie behind an offset. Being single bytes, they must
    // come through in file order whatever the byte order of the file.
    bytes.bytes = {9, 8, 7, 6, 5, 4};
    FixtureField text = privateField(65005, TIFF_ASCII);
    text.text = "private";
    p.privateTags = {longs, doubles, floats, shorts, bytes, text};
    const std::string path = dir.file("private.tif");
    ASSERT_TRUE(writeTiff(path, {p}, GetParam()));
    NoLeaks leaks;

    TagOutcome l = getTag(path, 65000, 1, 12);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.type, TYPE_LONG);
    EXPECT_EQ(l.count, 3u);
    EXPECT_EQ(valueAt<uint32_t>(l, 1), 0x01020304u);
    EXPECT_EQ(valueAt<uint32_t>(l, 2), 0xFFFFFFFFu);

    TagOutcome d = getTag(path, 65001, 1, 16);
    ASSERT_EQ(+d.result, 1);
    EXPECT_EQ(+d.type, TYPE_DOUBLE);
    EXPECT_EQ(valueAt<double>(d, 0), 1.0);
    EXPECT_EQ(valueAt<double>(d, 1), -2.5);

    TagOutcome f = getTag(path, 65002, 1, 4);
    ASSERT_EQ(f.result, 1);
    EXPECT_EQ(f.type, TYPE_FLOAT);
    EXPECT_EQ(valueAt<float>(f, 0), 3.25f) << "a single FLOAT held in the entry";

    TagOutcome s = getTag(path, 65003, 1, 4);
    ASSERT_EQ(s.result, 1);
    EXPECT_EQ(valueAt<uint16_t>(s, 0), 0x1234);
    EXPECT_EQ(valueAt<uint16_t>(s, 1), 0xABCD);

    TagOutcome b = getTag(path, 65004, 1, 6);
    ASSERT_EQ(b.result, 1);
    EXPECT_EQ(std::vector<uint8_t>(b.data.begin(), b.data.begin() + 6),
              (std::vector<uint8_t>{9, 8, 7, 6, 5, 4}));

    TagOutcome t = getTag(path, 65005, 1, 8);
    ASSERT_EQ(t.result, 1);
    EXPECT_STREQ(reinterpret_cast<char*>(t.data.data()), "private");
}

TEST_P(TagByteOrder, PagesOfAChain) {
    TempDir dir;
    const std::string path = dir.file("pages.tif");
    ASSERT_TRUE(writeTiff(path, {greyPage(11, 1), greyPage(22, 1), greyPage(33, 1)}, GetParam()));
    struct Case {
        int32_t page;
        uint32_t width;
    };
    // 0 counts as page 1, and a page past the end is answered from the last one, so 4 and
    // INT32_MAX both give width 33.
    for (const Case& c : {Case{0, 11}, Case{1, 11}, Case{2, 22}, Case{3, 33}, Case{4, 33},
                          Case{INT32_MAX, 33}}) {
        SCOPED_TRACE(c.page);
        NoLeaks leaks;
        TagOutcome w = getTag(path, 256, c.page, 4);
        ASSERT_EQ(w.result, 1);
        // The width may be stored as SHORT or LONG, so the returned type decides how many bytes
        // are read. Reading a SHORT as four bytes would take in two bytes of the 0xEE fill.
        const uint32_t width = w.type == TYPE_SHORT ? valueAt<uint16_t>(w, 0) : valueAt<uint32_t>(w, 0);
        EXPECT_EQ(width, c.width);
    }
    const std::string single = dir.file("single.tif");
    ASSERT_TRUE(writeTiff(single, {greyPage(7, 1)}, GetParam()));
    TagOutcome w = getTag(single, 256, 3, 4);
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(w.type == TYPE_SHORT ? valueAt<uint16_t>(w, 0) : valueAt<uint32_t>(w, 0), 7u)
        << "page 3 of a one-page file answers from page 1";
}

// The EXIF and GPS pointers of a page libtiff writes are found like any tag;
// libtiff gives them type IFD (13), whose values the query does not copy (a
// type above 12 has no value size), so the caller's buffer stays untouched.
TEST(GetTag, ExifAndGpsPointersOfALibtiffPage) {
    TempDir dir;
    TiffPage p = greyPage(4, 1);
    FixtureField original;
    original.tag = EXIFTAG_DATETIMEORIGINAL;
    original.text = "2021:06:07 08:09:10";
    p.exif = {original};
    FixtureField latRef;
    latRef.tag = GPSTAG_LATITUDEREF;
    latRef.text = "N";
    p.gps = {latRef};
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        const std::string path = dir.file("exif.tif");
        ASSERT_TRUE(writeTiff(path, {p}, motorola));
        NoLeaks leaks;
        for (uint16_t tag : {uint16_t(34665), uint16_t(34853)}) {
            SCOPED_TRACE(tag);
            const TagOutcome pointer = getTag(path, tag, 1, 4, FMT_TIF_EXIF);
            ASSERT_EQ(pointer.result, 1);
            EXPECT_TRUE(pointer.type == 13 || pointer.type == 4) << pointer.type;
            EXPECT_EQ(pointer.count, 1u);
            if (pointer.type == 13) {
                // 12 is the 4 bytes asked for plus the 8 guard bytes, so the whole buffer is
                // compared and not just its end.
                EXPECT_EQ(pointer.data, std::vector<uint8_t>(12, 0xEE));
            }
        }
        // Fields inside the sub-directories are not tags of the page.
        EXPECT_EQ(getTag(path, EXIFTAG_DATETIMEORIGINAL).result, 0);
    }
}

TEST(GetTag, FormatAndFileChecks) {
    TempDir dir;
    const std::string path = dir.file("one.tif");
    ASSERT_TRUE(writeTiff(path, {greyPage(4, 1)}));
    NoLeaks leaks;
    for (int32_t format : {FMT_TIF, FMT_TIF_LZW, FMT_CCITT, FMT_CCITT_G3_1D, FMT_CCITT_G3_2D, FMT_CCITT_G4,
                           FMT_TIF_CMYK, FMT_TIF_LZW_CMYK, FMT_TIF_PACKBITS, FMT_TIF_PACKBITS_CMYK, FMT_TIF_YCC,
                           FMT_TIF_LZW_YCC, FMT_TIF_PACKBITS_YCC, FMT_TIF_EXIF, FMT_TIF_EXIF_YCC})
        EXPECT_EQ(getTag(path, 256, 1, 0, format).result, 1) << format;
    // The file does not exist, so a format that got past the check would give VX_ERR_OPEN, as the
    // valid format does further down, and not 0.
    for (int32_t format : {0, 1, 4, 26, 30, 84, 89, 92, 98, -3})
        EXPECT_EQ(getTag(dir.file("missing.tif"), 256, 1, 0, format).result, 0)
            << "format " << format << " is refused before the file is opened";
    EXPECT_EQ(getTag(dir.file("missing.tif"), 256).result, VX_ERR_OPEN);
    const std::string text = dir.file("text.tif");
    writeFile(text, std::vector<uint8_t>(64, 'x'));
    EXPECT_EQ(getTag(text, 256).result, 0);
}

TEST(GetTag, BrokenFiles) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t tag;
        int32_t page;
        int32_t expected;
    };
    std::vector<Case> cases;
    // The second entry comes from a function that is handed t, so it is built in the same
    // TiffBytes as the directory. next becomes the link of this single directory, and 0 ends the
    // chain.
    auto oneEntry = [](TiffEntry (*make)(TiffBytes&), uint32_t next = 0) {
        TiffBytes t;
        t.setFirstIfd(t.addIfd({t.shorts(256, {4}), make(t)}, next));
        return t.bytes;
    };
    cases.push_back({"values past the end", oneEntry([](TiffBytes& t) { return t.rawEntry(700, 4, 100, 5000); }),
                     700, 1, VX_ERR_READ});
    // An offset above 2^31 is negative as a signed 32-bit position, so the seek itself fails. The
    // 5000 of the case before is a valid position with nothing behind it, which makes it a read
    // error.
    cases.push_back({"value offset above 2^31", oneEntry([](TiffBytes& t) { return t.rawEntry(700, 4, 4, 0x80000010u); }),
                     700, 1, VX_ERR_SEEK});
    // 0x40000000 values of 8 bytes are 2^33 bytes, which wraps to 0 in 32 bits. A wrapped size
    // would read nothing and look like success, so the read error shows that the product is not
    // taken at its wrapped value.
    cases.push_back({"count x size beyond 32 bits", oneEntry([](TiffBytes& t) { return t.rawEntry(700, 12, 0x40000000u, 8); }),
                     700, 1, VX_ERR_READ});
    cases.push_back({"next IFD past the end", oneEntry([](TiffBytes& t) { return t.shorts(257, {1}); }, 5000),
                     256, 2, VX_ERR_READ});
    cases.push_back({"next IFD above 2^31", oneEntry([](TiffBytes& t) { return t.shorts(257, {1}); }, 0x90000000u),
                     256, 2, VX_ERR_SEEK});
    // 7 lies inside the 8-byte header, so it ends the chain just as 0 does, and the request for
    // page 2 is answered from page 1.
    cases.push_back({"next IFD 7 ends the chain", oneEntry([](TiffBytes& t) { return t.shorts(257, {1}); }, 7),
                     257, 2, 1});
    {
        TiffBytes t;
        t.setFirstIfd(8);
        // Three 12-byte entries starting at offset 10 would run to offset 46, but the last byte
        // written here is at 17. Searching page 1 and stepping over it to page 2 must both end in
        // the read error.
        t.put16(8, 3);  // three entries announced, one present
        t.put16(10, 300);
        t.put16(12, 3);
        t.put32(14, 1);
        cases.push_back({"entries cut off", t.bytes, 256, 1, VX_ERR_READ});
        cases.push_back({"entries cut off, next page", t.bytes, 256, 2, VX_ERR_READ});
    }
    {
        TiffBytes t;
        t.setFirstIfd(8);
        // 0x8001 is -32767 as a signed 16-bit count. The result is a plain 0 and no error code,
        // whether page 1 or page 2 is asked for.
        t.put16(8, 0x8001);
        t.padTo(100);
        cases.push_back({"negative entry count", t.bytes, 256, 2, 0});
        cases.push_back({"negative entry count, page 1", t.bytes, 256, 1, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("broken.tif");
        writeFile(path, c.bytes);
        NoLeaks leaks;
        EXPECT_EQ(getTag(path, c.tag, c.page, 64).result, c.expected);
    }
}

TEST(GetTag, NextOffsetEightIsFollowed) {
    // Page 2 points back at offset 8: for this query only offsets below 8 end
    // the chain, so page 3 is page 1 again.
    TempDir dir;
    TiffBytes t;
    const uint32_t first = t.addIfd({t.shorts(256, {1})});
    const uint32_t second = t.addIfd({t.shorts(256, {2})}, first);
    // The test rests on the first directory starting right behind the 8-byte header, so that
    // layout is checked before the result is judged.
    ASSERT_EQ(first, 8u);
    t.setFirstIfd(first);
    t.setNext(first, second);
    const std::string path = dir.file("eight.tif");
    writeFile(path, t.bytes);
    TagOutcome w = getTag(path, 256, 3, 2);
    ASSERT_EQ(w.result, 1);
    EXPECT_EQ(valueAt<uint16_t>(w, 0), 1);
}

TEST(GetTag, LoopingChainsEnd) {
    TempDir dir;
    TiffBytes t(true);
    const uint32_t a = t.addIfd({t.shorts(256, {1})});
    const uint32_t b = t.addIfd({t.shorts(256, {2})});
    t.setFirstIfd(a);
    t.setNext(a, b);
    t.setNext(b, a);
    const std::string path = dir.file("loop.tif");
    writeFile(path, t.bytes);
    NoLeaks leaks;
    // Where the walk stops inside the loop is left open, so either width will do. What counts is
    // that the call returns, and with a value from one of the two pages.
    TagOutcome w = getTag(path, 256, INT32_MAX, 2);
    ASSERT_EQ(w.result, 1);
    const uint16_t width = valueAt<uint16_t>(w, 0);
    EXPECT_TRUE(width == 1 || width == 2);
}

TEST(GetTag, CorpusFilesGiveAResult) {
    VXTEST_REQUIRE_CORPUS();
    for (const std::string& path : corpusFiles()) {
        SCOPED_TRACE(path);
        NoLeaks leaks;
        for (int32_t page : {1, 3, INT32_MAX}) {
            // The first call passes no buffer and learns count and type; the second gets a buffer
            // of that size. Counts of 100000 or more are skipped, because a damaged file can
            // announce a huge count and the buffer is allocated from it.
            TagOutcome count = getTag(path, 273, page);
            EXPECT_GE(count.result, VX_ERR_OPEN);
            EXPECT_LE(count.result, 1);
            if (count.result == 1 && count.count < 100000) {
                TagOutcome values = getTag(path, 273, page, size_t(count.count) * fieldTypeSize(count.type));
                EXPECT_LE(values.result, 1);
            }
        }
    }
}

TEST(GetTag, CorpusLoopFilesEnd) {
    VXTEST_REQUIRE_CORPUS();
    for (const char* name : {"a/test_ifd_loop_to_self.tif", "a/test_ifd_loop_to_first.tif",
                             "a/test_ifd_loop_subifd.tif"}) {
        SCOPED_TRACE(name);
        NoLeaks leaks;
        const std::string path = corpusDir() + "/" + name;
        // Result 1 means that the walk did not just stop at the loop but went on to answer from a
        // page it had reached.
        EXPECT_EQ(getTag(path, 256, INT32_MAX).result, 1);
    }
}

}  // namespace
