// fltComment against files libtiff writes (texts, EXIF and GPS directories)
// and against hand-made and broken ones.
#include <tiffio.h>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "comment/comment_fields.h"
#include "support/test_support.h"
#include "support/tiff_bytes.h"
#include "support/tiff_fixture.h"

using namespace vxtest;

namespace {

// Runs fltComment on TIFF files and checks both the returned length or error and the bytes left in
// the buffer. The comment helper makes one request and returns a CommentOutcome, whose guard bytes
// show writes past the stated size. The files come from three sources: pages written through
// libtiff in both byte orders, directories assembled byte by byte to hold odd types and broken
// offsets, and a corpus compared with libtiff's own reading. Most tests write the file first and
// then make their queries within the scope of a NoLeaks object.
struct CommentOutcome {
    int32_t result = 0;
    std::vector<uint8_t> bytes;  // the buffer, bufferSize bytes plus 8 guard bytes
};

// bufferSize < 0: no buffer.
CommentOutcome comment(const std::string& path, uint32_t index, int32_t bufferSize = 256,
                       int32_t page = 1, int32_t format = FMT_TIF) {
    CommentOutcome out;
    // The whole buffer starts as 0xEE, so a test can tell bytes the call wrote from bytes it left
    // alone, both inside the stated size and in the 8 bytes after it.
    out.bytes.assign(size_t(bufferSize < 0 ? 0 : bufferSize) + 8, 0xEE);
    CommentRequest request{};
    request.fileName = path.c_str();
    request.commentIndex = index;
    // A null buffer with size 0 asks for the length alone; a size of 0 passed by a test still
    // hands over a real pointer.
    request.buffer = bufferSize < 0 ? nullptr : out.bytes.data();
    request.bufferSize = bufferSize < 0 ? 0 : uint32_t(bufferSize);
    request.pageNumber = page;
    request.format = format;
    out.result = fltComment(&request);
    return out;
}

std::string text(const CommentOutcome& o, size_t n) {
    // The explicit length keeps embedded and closing zeros in the string, which the comparisons
    // rely on. n must stay within the buffer and its guard bytes.
    return std::string(reinterpret_cast<const char*>(o.bytes.data()), n);
}

// Builds the number from single bytes, so the result does not depend on the byte order of the
// machine running the test.
uint32_t number32(const uint8_t* p, bool motorola) {
    return motorola ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Rational i of a value copied as it lies in the file.
double rationalAt(const CommentOutcome& o, size_t i, bool motorola, bool isSigned = false) {
    // A rational takes 8 bytes, numerator first, so value i starts at 8 * i. Both halves are still
    // in the file's byte order, unlike a SHORT, which the query returns in the machine's order.
    const uint32_t n = number32(o.bytes.data() + 8 * i, motorola);
    const uint32_t d = number32(o.bytes.data() + 8 * i + 4, motorola);
    return isSigned ? double(int32_t(n)) / double(int32_t(d)) : double(n) / double(d);
}

TiffPage greyPage() {
    TiffPage p;
    p.width = 4;
    p.height = 2;
    p.data = randomBytes(8, 3);
    return p;
}

FixtureField field(uint32_t tag) {
    FixtureField f;
    f.tag = tag;
    return f;
}

// Has one or more fields of each kind the queries treat differently: text, raw bytes, SHORT, and
// signed and unsigned rationals. The tests below depend on these exact values and lengths, and on
// ExposureTime, ImageDescription and GPSLongitude being absent.
TiffPage cameraPage() {
    TiffPage p = greyPage();
    FixtureField version = field(EXIFTAG_EXIFVERSION);
    version.bytes = {'0', '2', '3', '1'};
    FixtureField original = field(EXIFTAG_DATETIMEORIGINAL);
    original.text = "2021:06:07 08:09:10";
    FixtureField fnumber = field(EXIFTAG_FNUMBER);
    fnumber.reals = {2.8};
    FixtureField shutter = field(EXIFTAG_SHUTTERSPEEDVALUE);
    shutter.reals = {-3.5};
    FixtureField flash = field(EXIFTAG_FLASH);
    flash.shorts = {0x0019};
    FixtureField user = field(EXIFTAG_USERCOMMENT);
    // Eight bytes of character code and then "hi", 10 bytes in all. The zeros in the middle show
    // that the value is copied by its count and not as a C string.
    user.bytes = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'};
    p.exif = {version, original, fnumber, shutter, flash, user};
    FixtureField gpsVersion = field(GPSTAG_VERSIONID);
    gpsVersion.bytes = {2, 2, 0, 0};
    FixtureField latRef = field(GPSTAG_LATITUDEREF);
    latRef.text = "N";
    FixtureField lat = field(GPSTAG_LATITUDE);
    // Degrees, minutes and seconds are three rationals, so the query has to return 3 * 8 = 24
    // bytes.
    lat.reals = {48, 51, 29.5};
    FixtureField altRef = field(GPSTAG_ALTITUDEREF);
    altRef.bytes = {1};
    FixtureField datum = field(GPSTAG_MAPDATUM);
    datum.text = "WGS-84";
    p.gps = {gpsVersion, latRef, lat, altRef, datum};
    return p;
}

// The parameter is true for Motorola (big-endian) files and false for Intel ones; it goes to
// writeTiff and to the decoding of rationals.
class CommentByteOrder : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Both, CommentByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

TEST_P(CommentByteOrder, TextTagsOfThePage) {
    TempDir dir;
    TiffPage p = greyPage();
    // Each tag gets a text containing its own name, so an index that led to the wrong tag would
    // fail the comparison.
    for (uint32_t i = 0; i <= 9; ++i) p.texts[commentTag(i)] = std::string(commentName(i)) + " text";
    p.texts[305] = "abc";  // Software: four bytes with the zero, held in the entry itself
    const std::string path = dir.file("texts.tif");
    ASSERT_TRUE(writeTiff(path, {p}, GetParam()));
    NoLeaks leaks;
    for (uint32_t i = 0; i <= 9; ++i) {
        SCOPED_TRACE(commentName(i));
        const std::string expected = p.texts[commentTag(i)] + std::string(1, '\0');
        CommentOutcome full = comment(path, i);
        ASSERT_EQ(full.result, int32_t(expected.size()));
        EXPECT_EQ(text(full, expected.size()), expected);
        EXPECT_EQ(full.bytes[expected.size()], 0xEE) << "no zero is added";
        EXPECT_EQ(comment(path, i, -1).result, int32_t(expected.size()));
        // A short buffer is no error: the result is still the full length, so a caller can detect
        // the cut by comparing it with the buffer size.
        CommentOutcome cut = comment(path, i, 2);
        EXPECT_EQ(cut.result, int32_t(expected.size()));
        EXPECT_EQ(text(cut, 2), expected.substr(0, 2));
        EXPECT_EQ(cut.bytes[2], 0xEE);
    }
}

TEST_P(CommentByteOrder, ExifFieldsWrittenByLibtiff) {
    const bool mm = GetParam();
    TempDir dir;
    const std::string path = dir.file("exif.tif");
    ASSERT_TRUE(writeTiff(path, {cameraPage()}, mm));
    NoLeaks leaks;

    CommentOutcome version = comment(path, 21);
    ASSERT_EQ(version.result, 4);
    EXPECT_EQ(text(version, 4), "0231") << "the four bytes in file order";

    // 19 characters and the stored zero make 20.
    CommentOutcome original = comment(path, 22);
    ASSERT_EQ(original.result, 20);
    EXPECT_EQ(text(original, 20), std::string("2021:06:07 08:09:10\0", 20));
    CommentOutcome cut = comment(path, 22, 4);
    EXPECT_EQ(cut.result, 20);
    EXPECT_EQ(text(cut, 4), "2021");
    EXPECT_EQ(cut.bytes[4], 0xEE);
    EXPECT_EQ(comment(path, 22, -1).result, 20);

    CommentOutcome fnumber = comment(path, 35);
    ASSERT_EQ(fnumber.result, 8);
    EXPECT_NEAR(rationalAt(fnumber, 0, mm), 2.8, 1e-6);
    CommentOutcome shutter = comment(path, 24);
    ASSERT_EQ(shutter.result, 8);
    // The value is negative, so both halves must be read as signed; read as unsigned, the quotient
    // would not be -3.5.
    EXPECT_NEAR(rationalAt(shutter, 0, mm, true), -3.5, 1e-6);

    CommentOutcome flash = comment(path, 32);
    ASSERT_EQ(flash.result, 2);
    uint16_t flashValue;
    std::memcpy(&flashValue, flash.bytes.data(), 2);
    EXPECT_EQ(flashValue, 0x0019) << "in the machine's order";
    // One byte of room for a two-byte SHORT: the result stays 2 and the second byte is untouched.
    // The first byte is not checked, as its value depends on the machine's byte order.
    CommentOutcome flashByte = comment(path, 32, 1);
    EXPECT_EQ(flashByte.result, 2);
    EXPECT_EQ(flashByte.bytes[1], 0xEE);

    CommentOutcome user = comment(path, 37);
    ASSERT_EQ(user.result, 10);
    EXPECT_EQ(text(user, 10), std::string("ASCII\0\0\0hi", 10));

    EXPECT_EQ(comment(path, 34).result, 0) << "ExposureTime is absent";
    EXPECT_EQ(comment(path, 3).result, 0) << "no ImageDescription";
}

TEST_P(CommentByteOrder, GpsFieldsWrittenByLibtiff) {
    const bool mm = GetParam();
    TempDir dir;
    const std::string path = dir.file("gps.tif");
    ASSERT_TRUE(writeTiff(path, {cameraPage()}, mm));
    NoLeaks leaks;
    CommentOutcome version = comment(path, 41);
    ASSERT_EQ(version.result, 4) << "GPS tag 0 is found";
    EXPECT_EQ(std::vector<uint8_t>(version.bytes.begin(), version.bytes.begin() + 4),
              (std::vector<uint8_t>{2, 2, 0, 0}));
    CommentOutcome ref = comment(path, 42);
    ASSERT_EQ(ref.result, 2);
    EXPECT_EQ(text(ref, 2), std::string("N\0", 2));
    CommentOutcome lat = comment(path, 43);
    ASSERT_EQ(lat.result, 24);
    EXPECT_NEAR(rationalAt(lat, 0, mm), 48, 1e-6);
    EXPECT_NEAR(rationalAt(lat, 1, mm), 51, 1e-6);
    EXPECT_NEAR(rationalAt(lat, 2, mm), 29.5, 1e-6);
    CommentOutcome altRef = comment(path, 46);
    ASSERT_EQ(altRef.result, 1);
    // The value 1 is a single byte, and the 0xEE after it shows that nothing was padded or
    // widened.
    EXPECT_EQ(altRef.bytes[0], 1);
    EXPECT_EQ(altRef.bytes[1], 0xEE);
    CommentOutcome datum = comment(path, 59);
    ASSERT_EQ(datum.result, 7);
    EXPECT_EQ(text(datum, 7), std::string("WGS-84\0", 7));
    EXPECT_EQ(comment(path, 45).result, 0) << "no GPSLongitude";
}

TEST_P(CommentByteOrder, PagesOfAChain) {
    TempDir dir;
    std::vector<TiffPage> pages(3, greyPage());
    for (int i = 0; i < 3; ++i) pages[size_t(i)].texts[270] = "page " + std::to_string(i + 1);
    pages[1].exif.push_back(field(EXIFTAG_DATETIMEORIGINAL));
    pages[1].exif.back().text = "2000:01:01 00:00:00";
    const std::string path = dir.file("pages.tif");
    ASSERT_TRUE(writeTiff(path, pages, GetParam()));
    NoLeaks leaks;
    struct Case {
        int32_t page;
        const char* text;
    };
    // Page numbers below 1 mean the first page, and numbers past the end mean the last one, so 5
    // and INT32_MAX both reach page 3. The length 7 is six characters and the zero.
    for (const Case& c : {Case{-1, "page 1"}, Case{0, "page 1"}, Case{1, "page 1"}, Case{2, "page 2"},
                          Case{3, "page 3"}, Case{5, "page 3"}, Case{INT32_MAX, "page 3"}}) {
        SCOPED_TRACE(c.page);
        CommentOutcome o = comment(path, 3, 256, c.page);
        ASSERT_EQ(o.result, 7);
        EXPECT_EQ(text(o, 6), c.text);
    }
    // Page 2 alone has an EXIF directory. The zeros for pages 1 and 3 show that the query does not
    // borrow a field from another page.
    EXPECT_EQ(comment(path, 22, 256, 2).result, 20) << "page 2's EXIF directory";
    EXPECT_EQ(comment(path, 22, 256, 1).result, 0);
    EXPECT_EQ(comment(path, 22, 256, 3).result, 0);
}

TEST(CommentQuery, RequestChecks) {
    TempDir dir;
    const std::string path = dir.file("plain.tif");
    ASSERT_TRUE(writeTiff(path, {greyPage()}));
    // This file is never created, so the result tells how far a request got: VX_ERR_OPEN means it
    // passed the checks on index and format, any other result that it was answered before the file
    // mattered.
    const std::string missing = dir.file("missing.tif");
    NoLeaks leaks;
    for (uint32_t index : {10u, 15u, 20u, 68u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(comment(missing, index).result, VX_ERR_PARAMETER) << index;
    // These formats give 0, meaning no comment, although the file does not exist; the formats in
    // the next loop get as far as opening it.
    for (int32_t format : {0, 2, 18, 26, 30, 84, 89, 92, 98})
        EXPECT_EQ(comment(missing, 0, 256, 1, format).result, 0) << format;
    for (int32_t format : {3, 17, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95, 96, 97})
        EXPECT_EQ(comment(missing, 0, 256, 1, format).result, VX_ERR_OPEN) << format;
    EXPECT_EQ(comment(path, 21).result, 0) << "no EXIF directory";
    EXPECT_EQ(comment(path, 50).result, 0) << "no GPS directory";
    const std::string text = dir.file("text.tif");
    writeFile(text, std::vector<uint8_t>(40, 'x'));
    // Forty letters x do not form a TIFF header. That counts as having no comment and not as an
    // error.
    EXPECT_EQ(comment(text, 0).result, 0);
}

// Hand-made pages: a camera's LONG pointers, foreign types, broken offsets.
struct HandMade {
    TiffBytes t;
    explicit HandMade(bool motorola) : t(motorola) {}
    // A page IFD with the given entries and an EXIF IFD with exifEntries;
    // pointerType types the EXIF pointer.
    std::vector<uint8_t> build(std::vector<TiffEntry> entries, const std::vector<TiffEntry>& exifEntries,
                               uint16_t pointerType = 4) {
        // The EXIF IFD goes in first because the pointer entry needs its offset. With no EXIF
        // entries no pointer is added, which leaves room for cases that pass a broken one of their
        // own.
        if (!exifEntries.empty()) {
            const uint32_t exif = t.addIfd(exifEntries);
            entries.push_back(t.rawEntry(34665, pointerType, 1, exif));
        }
        t.setFirstIfd(t.addIfd(entries));
        return t.bytes;
    }
};

TEST(CommentQuery, FieldTypesAndPointers) {
    TempDir dir;
    const std::string path = dir.file("hand.tif");
    for (bool mm : {false, true}) {
        SCOPED_TRACE(mm ? "MM" : "II");
        struct Case {
            const char* name;
            std::function<std::vector<uint8_t>(HandMade&)> make;
            uint32_t index;
            // Expected results with a 256 byte buffer and with none. They differ where the length
            // can be worked out from the entry but the value cannot be delivered.
            int32_t withBuffer, withoutBuffer;
        };
        const Case cases[] = {
            {"DateTime stored as SHORT", [](HandMade& h) {
                 // Without a buffer the stored type is not checked, and the length is the count
                 // times the value size the index expects: 5 * 1 here, 1 * 2 for Flash stored as
                 // LONG, 2 * 8 for FNumber stored as SHORT. With a buffer each of the three is a
                 // type error.
                 return h.build({h.t.shorts(306, {1, 2, 3, 4, 5})}, {}); }, 2, VX_ERR_FIELD_TYPE, 5},
            {"Artist stored as BYTE", [](HandMade& h) {
                 return h.build({h.t.bytesOf(315, 1, {'a', 'b'})}, {}); }, 0, 2, 2},
            {"LONG EXIF pointer, as cameras write it", [](HandMade& h) {
                 return h.build({}, {h.t.shorts(37385, {1})}, 4); }, 32, 2, 2},
            {"IFD-typed EXIF pointer", [](HandMade& h) {
                 return h.build({}, {h.t.shorts(37385, {1})}, 13); }, 32, 2, 2},
            {"SHORT EXIF pointer is not followed", [](HandMade& h) {
                 // The pointer is treated as absent, so the result is 0 and not an error.
                 return h.build({}, {h.t.shorts(37385, {1})}, 3); }, 32, 0, 0},
            {"Flash stored as LONG", [](HandMade& h) {
                 return h.build({}, {h.t.longs(37385, {1})}); }, 32, VX_ERR_FIELD_TYPE, 2},
            {"FNumber stored as SHORT", [](HandMade& h) {
                 return h.build({}, {h.t.shorts(33437, {28, 10})}); }, 35, VX_ERR_FIELD_TYPE, 16},
            {"ExposureTime stored as SRATIONAL", [](HandMade& h) {
                 return h.build({}, {h.t.rationals(33434, {{1, 60}}, 10)}); }, 34, 8, 8},
            {"UserComment stored as ASCII", [](HandMade& h) {
                 return h.build({}, {h.t.ascii(37510, "note")}); }, 37, 5, 5},
            {"text value past the end", [](HandMade& h) {
                 return h.build({h.t.rawEntry(270, 2, 40, 100000)}, {}); }, 3, VX_ERR_READ, 40},
            {"text longer than the file, small buffer", [](HandMade& h) {
                 // The value runs far beyond the end of the file, so the call with a buffer fails
                 // instead of returning the part that exists.
                 return h.build({h.t.rawEntry(270, 2, 5000, 8)}, {}); }, 3, VX_ERR_READ, 5000},
            {"text count 2^32 - 1", [](HandMade& h) {
                 return h.build({h.t.rawEntry(270, 2, 0xFFFFFFFFu, 8)}, {}); }, 3, VX_ERR_READ, VX_ERR_READ},
            {"rational count beyond 32-bit lengths", [](HandMade& h) {
                 // 0x10000000 rationals of 8 bytes are 2^31 bytes, one more than an int32_t result
                 // can hold, so even the length query fails.
                 return h.build({}, {h.t.rawEntry(33434, 5, 0x10000000u, 8)}); }, 34, VX_ERR_READ, VX_ERR_READ},
            {"rationals past the end", [](HandMade& h) {
                 return h.build({}, {h.t.rawEntry(33434, 5, 3, 100000)}); }, 34, VX_ERR_READ, 24},
            {"EXIF pointer above 2^31", [](HandMade& h) {
                 // An offset of 2^31 does not fit a signed 32-bit position and fails as a seek. In
                 // the next case 100000 can be sought, and it is the read that fails.
                 return h.build({h.t.rawEntry(34665, 4, 1, 0x80000000u)}, {}); }, 22, VX_ERR_SEEK, VX_ERR_SEEK},
            {"EXIF pointer past the end", [](HandMade& h) {
                 return h.build({h.t.rawEntry(34665, 4, 1, 100000)}, {}); }, 22, VX_ERR_READ, VX_ERR_READ},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Each case needs a new builder, since make adds its entries to the one it is given.
            HandMade h(mm);
            writeFile(path, c.make(h));
            NoLeaks leaks;
            EXPECT_EQ(comment(path, c.index).result, c.withBuffer);
            EXPECT_EQ(comment(path, c.index, -1).result, c.withoutBuffer);
        }
    }
}

TEST(CommentQuery, BrokenDirectories) {
    TempDir dir;
    const std::string path = dir.file("broken.tif");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t page;
        // Expected results for index 3 and index 22 on the same page, so each case shows whether
        // the damage affects the page's own text, its EXIF data or both.
        int32_t text, exif;  // ImageDescription, DateTimeOriginal
    };
    std::vector<Case> cases;
    {
        TiffBytes t;
        t.setFirstIfd(8);
        t.put16(8, 4);  // four entries announced, one present
        t.put16(10, 1);
        cases.push_back({"entries cut off", t.bytes, 1, VX_ERR_READ, VX_ERR_READ});
    }
    {
        TiffBytes t;
        // Page 1 is intact, but page 2 is asked for. The bad link must give an error and not fall
        // back to the first page's text.
        t.setFirstIfd(t.addIfd({t.ascii(270, "first page")}, 100000));
        cases.push_back({"next IFD past the end", t.bytes, 2, VX_ERR_READ, VX_ERR_READ});
    }
    {
        TiffBytes t;
        t.setFirstIfd(t.addIfd({t.ascii(270, "first page")}, 0x80000000u));
        cases.push_back({"next IFD above 2^31", t.bytes, 2, VX_ERR_SEEK, VX_ERR_SEEK});
    }
    {
        TiffBytes t;
        // Here the chain simply ends, so page 2 falls back to page 1: "first page" is 10
        // characters plus the zero, 11.
        t.setFirstIfd(t.addIfd({t.ascii(270, "first page")}, 8));
        cases.push_back({"next IFD 8 ends the chain", t.bytes, 2, 11, 0});
    }
    {
        // Page 2 points back at offset 8, page 1: an offset of 8 ends the chain.
        TiffBytes t;
        const uint32_t first = t.addIfd({t.ascii(270, "one")});
        const uint32_t second = t.addIfd({t.ascii(270, "two")}, first);
        t.setFirstIfd(first);
        // The link to page 2 is set afterwards, because the offset of the second IFD is unknown
        // when the first is added.
        t.setNext(first, second);
        cases.push_back({"next IFD 8 after page 2", t.bytes, 3, 4, 0});
    }
    {
        TiffBytes t(true);
        // The count is written by hand as 00 05, high byte first, to match the Motorola order
        // chosen for t. The page itself is readable, so the missing text gives 0 while the EXIF
        // query fails.
        const uint32_t exif = t.append({0x00, 0x05});  // five EXIF entries announced, none there
        t.setFirstIfd(t.addIfd({t.rawEntry(34665, 4, 1, exif)}));
        cases.push_back({"EXIF entries cut off", t.bytes, 1, 0, VX_ERR_READ});
    }
    {
        TiffBytes t;
        const uint32_t a = t.addIfd({t.ascii(270, "A")});
        const uint32_t b = t.addIfd({t.ascii(270, "B")});
        t.setFirstIfd(a);
        t.setNext(a, b);
        t.setNext(b, a);
        // With INT32_MAX as the page, the walk has to stop by itself. "A" and "B" both give length
        // 2, so the case does not fix which page is reached. The bytes are copied into the case,
        // so the setNext below affects the next case alone.
        cases.push_back({"looping chain", t.bytes, INT32_MAX, 2, 0});
        t.setNext(b, b);
        cases.push_back({"IFD pointing at itself", t.bytes, INT32_MAX, 2, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        NoLeaks leaks;
        CommentOutcome o = comment(path, 3, 256, c.page);
        EXPECT_EQ(o.result, c.text);
        // Length 4 occurs in one case, where "one" and "two" are equally long; comparing the text
        // proves that page 2 was reached.
        if (c.text == 4) {
            EXPECT_EQ(text(o, 3), "two");
        }
        EXPECT_EQ(comment(path, 22, 256, c.page).result, c.exif);
    }
}

TEST(CommentQuery, CorpusFiles) {
    VXTEST_REQUIRE_CORPUS();
    LibtiffDiagnostics quiet;
    int found = 0;
    for (const std::string& path : corpusFiles()) {
        SCOPED_TRACE(path);
        NoLeaks leaks;
        for (uint32_t index = 0; index < COMMENT_COUNT; ++index) {
            // Numbers that belong to no comment would return VX_ERR_PARAMETER, which the check
            // below does not accept.
            if (!isCommentIndex(index)) continue;
            // The first page and, through the fallback for large numbers, the last one.
            for (int32_t page : {1, INT32_MAX}) {
                CommentOutcome o = comment(path, index, 64, page);
                // Damaged corpus files may fail to seek, to read or to match a type. Any other
                // negative result, such as an open error, fails the test.
                EXPECT_TRUE(o.result >= 0 || o.result == VX_ERR_SEEK || o.result == VX_ERR_READ ||
                            o.result == VX_ERR_FIELD_TYPE)
                    << commentName(index) << ": " << o.result;
                EXPECT_EQ(o.bytes[64], 0xEE);
                if (o.result > 0) ++found;
            }
        }
        // The page's texts agree with libtiff's reading of them.
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        // Files that libtiff cannot open still went through the checks above; they merely have
        // nothing to be compared with.
        if (!tif) continue;
        for (uint32_t index = 0; index <= 9; ++index) {
            const char* value = nullptr;
            if (!TIFFGetField(tif, commentTag(index), &value) || !value) continue;
            CommentOutcome o = comment(path, index, 4096);
            ASSERT_GT(o.result, 0) << commentName(index);
            // libtiff's string ends at its first zero, while the result counts the stored bytes
            // including zeros, so the shorter of the two lengths is compared.
            const size_t n = std::min(std::strlen(value), size_t(o.result));
            EXPECT_EQ(text(o, n), std::string(value, n)) << commentName(index);
        }
        // The value pointers belong to the open TIFF, so it is closed after the last comparison.
        TIFFClose(tif);
    }
    // Guards against a pass in which every query returned 0 or an error.
    EXPECT_GT(found, 0);
}

TEST(CommentQuery, CorpusCameraFiles) {
    VXTEST_REQUIRE_CORPUS();
    const std::string path = corpusDir() + "/a/custom_dir_EXIF_GPS.tiff";
    NoLeaks leaks;
    // Whatever the file holds, the EXIF and GPS directories are reachable.
    int present = 0;
    // Covers all EXIF indexes, 21 to 40, and GPS indexes, 41 to 67. The limit of more than 10
    // found leaves room for fields the file lacks.
    for (uint32_t index = 21; index <= 67; ++index)
        if (comment(path, index).result > 0) ++present;
    EXPECT_GT(present, 10);
}

}  // namespace
