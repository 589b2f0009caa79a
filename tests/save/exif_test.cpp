// EXIF saves: the EXIF and GPS sub-directories as libtiff and fltComment
// read them, which comment lengths are taken, and the second page.
#include <tiffio.h>

#include <cstdio>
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

// A comment table that owns its values.
struct Comments {
    // The table holds raw pointers into the inner vectors of store, so it is usable only while
    // this object lives. Moving the object keeps the inner buffers where they are, which lets
    // exifComments return one by value. A copy would still point into the buffers of the object it
    // was copied from.
    CommentTable table{};
    std::vector<std::vector<uint8_t>> store = std::vector<std::vector<uint8_t>>(COMMENT_COUNT);

    // The bytes are copied first and data() is taken afterwards, because assign may move the
    // buffer. The recorded length is exactly what the caller passed; no terminator is added and
    // nothing is padded here.
    void set(int index, const void* data, size_t bytes) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        store[size_t(index)].assign(p, p + bytes);
        table.values[index] = store[size_t(index)].data();
        table.lengths[index] = int32_t(bytes);
    }
    // The caller decides whether the terminating NUL counts. "42" with 3 bytes includes it, while
    // "hello" with 5 bytes does not.
    void text(int index, const char* s, size_t bytes) { set(index, s, bytes); }
    // Numbers are numerator and denominator in turn, four bytes each, so {1, 250} makes one
    // rational of 8 bytes. The local vector may go away afterwards because set keeps its own copy.
    void rationals(int index, std::initializer_list<int32_t> numbers) {
        std::vector<int32_t> v(numbers);
        set(index, v.data(), v.size() * 4);
    }
    void shortValue(int index, uint16_t v) { set(index, &v, 2); }
};

// The values the tests save, with the lengths the field table asks for
// (and some it refuses).
Comments exifComments() {
    Comments c;
    c.text(22, "2024:01:02 03:04:05", 20);  // DateTimeOriginal: 20 bytes, taken
    // One digit short: 18 characters and the NUL make 19 bytes, where the entry above has 20.
    c.text(23, "2024:01:02 03:04:0", 19);   // DateTimeDigitized: 19 bytes, refused
    c.rationals(24, {-5, 2});                // ShutterSpeedValue (SRATIONAL)
    c.rationals(25, {28, 10});               // ApertureValue
    c.shortValue(30, 5);                     // MeteringMode
    c.shortValue(32, 0x19);                  // Flash
    c.rationals(34, {1, 250});               // ExposureTime
    c.rationals(35, {56, 10});               // FNumber
    c.text(36, "abc", 3);                    // MakerNote: 3 bytes, in the entry
    c.text(37, "hello", 5);                  // UserComment: 5 bytes, padded to 6
    c.text(38, "42", 3);                     // SubsecTime
    c.text(21, "0220", 4);                   // ExifVersion: the caller's is not used
    const uint8_t version[4] = {2, 2, 0, 0};
    c.set(41, version, 4);                   // GPSVersionID
    c.text(42, "N", 2);                      // GPSLatitudeRef
    // Three pairs, 24 bytes: 51 degrees, 30 minutes and 1234/100 = 12.34 seconds.
    c.rationals(43, {51, 1, 30, 1, 1234, 100});  // GPSLatitude
    c.text(44, "W", 2);
    // Two pairs give 16 bytes instead of the 24 that latitude has. The reference "W" above it is
    // still taken, since every value is judged by its own length.
    c.rationals(45, {0, 1, 7, 1});           // GPSLongitude: 16 bytes, refused
    const uint8_t below = 1;
    c.set(46, &below, 1);                    // GPSAltitudeRef
    c.rationals(47, {1500, 10});             // GPSAltitude
    c.text(59, "WGS-84", 7);                 // GPSMapDatum: 7 bytes, padded to 8
    c.text(3, "described", 10);              // a page text as well
    return c;
}

class ExifSave : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test here runs without a
    // thread state.
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
    vxtest::TempDir dir;
};

// Reads count rationals from the current directory of tif. It returns an empty vector when the tag
// is unknown or absent, so a caller's .at(0) throws and fails the test instead of reading stray
// memory.
std::vector<double> rationalsOf(TIFF* tif, uint32_t tag, size_t count) {
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    std::vector<double> out;
    if (!field) return out;
    // TIFFGetField is variadic and cannot check its pointer argument. The field itself tells
    // whether libtiff hands out doubles or floats; a float variable passed for a double field
    // would be overrun by four bytes.
    const bool doubles = TIFFFieldSetGetSize(field) == 8;
    // A single value is written straight into the caller's variable, while several come back as a
    // pointer to an array that libtiff owns. The two cases need different arguments for the same
    // call.
    if (count == 1) {
        if (doubles) {
            double v = 0;
            if (TIFFGetField(tif, tag, &v)) out.push_back(v);
        } else {
            float v = 0;
            if (TIFFGetField(tif, tag, &v)) out.push_back(v);
        }
        return out;
    }
    void* p = nullptr;
    if (!TIFFGetField(tif, tag, &p) || !p) return out;
    for (size_t i = 0; i < count; ++i)
        out.push_back(doubles ? static_cast<double*>(p)[i] : static_cast<float*>(p)[i]);
    return out;
}

// Asks fltComment for one comment and returns its result unchanged. The value receives at most the
// 64 bytes of the buffer, and becomes empty when the result is zero or negative, so an absent
// comment never shows leftover buffer bytes.
int32_t comment(const std::string& path, uint32_t index, std::vector<uint8_t>* value, int32_t page = 1) {
    std::vector<uint8_t> buffer(64);
    CommentRequest r;
    std::memset(&r, 0, sizeof r);
    r.fileName = path.c_str();
    r.commentIndex = index;
    r.buffer = buffer.data();
    r.bufferSize = uint32_t(buffer.size());
    r.pageNumber = page;
    r.format = 96;
    const int32_t n = fltComment(&r);
    if (value) value->assign(buffer.begin(), buffer.begin() + (n > 0 ? std::min<int32_t>(n, 64) : 0));
    return n;
}

TEST_F(ExifSave, LibtiffAndFltCommentSeeTheValuesThatWereTaken) {
    // Declared first and therefore destroyed last, after the comment table, the host and the other
    // locals have released what they hold.
    vxtest::NoLeaks leaks;
    Comments c = exifComments();
    SaveHost host;
    host.setPicture(makePicture(16, 12, 3));
    const std::string path = dir.file("exif.tif");
    SaveOptions o;
    o.comments = &c.table;
    ASSERT_EQ(runSave(host, path, 96, 24, o), 1);

    vxtest::LibtiffDiagnostics diagnostics;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);
    // Both offsets are fetched while the page is still the current directory, because reading a
    // sub-directory replaces it. libtiff writes 64-bit values for these two tags, so the variables
    // must be that wide.
    uint64_t exifOffset = 0, gpsOffset = 0;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifOffset));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_GPSIFD, &gpsOffset));
    uint16_t subfile = 0;
    EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &subfile));

    // From here on TIFFGetField answers from the EXIF directory. Pointers it returns belong to
    // libtiff and are compared before the GPS directory takes its place.
    ASSERT_TRUE(TIFFReadEXIFDirectory(tif, exifOffset));
    char* text = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &text));
    EXPECT_STREQ(text, "2024:01:02 03:04:05");
    EXPECT_FALSE(TIFFGetField(tif, EXIFTAG_DATETIMEDIGITIZED, &text));
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_SUBSECTIME, &text));
    EXPECT_STREQ(text, "42");
    EXPECT_NEAR(rationalsOf(tif, EXIFTAG_EXPOSURETIME, 1).at(0), 1.0 / 250, 1e-7);
    EXPECT_NEAR(rationalsOf(tif, EXIFTAG_FNUMBER, 1).at(0), 5.6, 1e-6);
    // -5/2 reads back as -2.5, which shows that the sign survives; an unsigned rational would turn
    // it into a huge number.
    EXPECT_NEAR(rationalsOf(tif, EXIFTAG_SHUTTERSPEEDVALUE, 1).at(0), -2.5, 1e-6);
    EXPECT_NEAR(rationalsOf(tif, EXIFTAG_APERTUREVALUE, 1).at(0), 2.8, 1e-6);
    uint16_t flash = 0, metering = 0;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_FLASH, &flash));
    EXPECT_EQ(flash, 0x19);
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_METERINGMODE, &metering));
    EXPECT_EQ(metering, 5);
    uint8_t* version = nullptr;
    // ExifVersion has a fixed length of four, so libtiff returns only a pointer. MakerNote and
    // UserComment below vary in length and need a count argument before the pointer.
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_EXIFVERSION, &version));
    EXPECT_EQ(std::memcmp(version, "0110", 4), 0);
    uint32_t count = 0;
    void* data = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_MAKERNOTE, &count, &data));
    // The bytes carry no terminator, so the string is built from the count. A count of 3 here and
    // of 5 for the UserComment also shows that padding is not counted as part of the value.
    EXPECT_EQ(std::string(static_cast<char*>(data), count), "abc");
    ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_USERCOMMENT, &count, &data));
    EXPECT_EQ(std::string(static_cast<char*>(data), count), "hello");

    // This replaces the EXIF directory as the current one, so version, text and data are fetched
    // anew before they are used again.
    ASSERT_TRUE(TIFFReadGPSDirectory(tif, gpsOffset));
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_VERSIONID, &version));
    EXPECT_EQ(std::vector<uint8_t>(version, version + 4), (std::vector<uint8_t>{2, 2, 0, 0}));
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_LATITUDEREF, &text));
    EXPECT_STREQ(text, "N");
    const std::vector<double> latitude = rationalsOf(tif, GPSTAG_LATITUDE, 3);
    ASSERT_EQ(latitude.size(), 3u);
    EXPECT_NEAR(latitude[2], 12.34, 1e-4);
    // The reference is present although its coordinate is missing: refusing one value does not
    // drop its neighbours.
    EXPECT_TRUE(TIFFGetField(tif, GPSTAG_LONGITUDEREF, &text));
    EXPECT_FALSE(TIFFGetField(tif, GPSTAG_LONGITUDE, &data));
    EXPECT_NEAR(rationalsOf(tif, GPSTAG_ALTITUDE, 1).at(0), 150.0, 1e-6);
    ASSERT_TRUE(TIFFGetField(tif, GPSTAG_MAPDATUM, &text));
    EXPECT_STREQ(text, "WGS-84");
    TIFFClose(tif);
    EXPECT_EQ(diagnostics.errors() + diagnostics.warnings(), 0) << diagnostics.last();

    // fltComment reads every taken value back as it was given, and finds
    // the refused ones absent.
    for (uint32_t index : {22u, 24u, 25u, 30u, 32u, 34u, 35u, 36u, 37u, 38u, 41u, 42u, 43u, 44u, 46u, 47u, 59u, 3u}) {
        SCOPED_TRACE(index);
        std::vector<uint8_t> value;
        // The lengths are those given to the save, without padding: 5 for the UserComment and 7
        // for the map datum, though they take 6 and 8 bytes in the file.
        EXPECT_EQ(comment(path, index, &value), c.table.lengths[index]);
        EXPECT_EQ(value, c.store[index]);
    }
    // 23 and 45 were refused for their length, while 60 and 31 were never set. Both kinds look the
    // same to a reader.
    for (uint32_t index : {23u, 45u, 60u, 31u}) EXPECT_EQ(comment(path, index, nullptr), 0) << index;
    std::vector<uint8_t> value;
    // The table holds "0220" for this index, yet the file answers with the version that the save
    // writes itself.
    EXPECT_EQ(comment(path, 21, &value), 4);
    EXPECT_EQ(std::string(value.begin(), value.end()), "0110");
}

TEST_F(ExifSave, SubDirectoriesAreLaidOutInTagOrderWithEvenValues) {
    vxtest::NoLeaks leaks;
    Comments c = exifComments();
    SaveHost host;
    // Saved at 8 bits so that the page has a ColorMap, whose offset marks the end of the GPS
    // values in the last check.
    host.setPicture(makePicture(8, 8, 3));
    const std::string path = dir.file("layout.tif");
    SaveOptions o;
    o.comments = &c.table;
    ASSERT_EQ(runSave(host, path, 96, 8, o), 1);
    const Layout f = readLayout(path);
    ASSERT_EQ(f.pages.size(), 1u);
    const LayoutIfd& page = f.pages[0];
    EXPECT_EQ(page.find(255), nullptr);
    ASSERT_NE(page.find(34665), nullptr);
    ASSERT_NE(page.find(34853), nullptr);
    // Both sit in the value area after the page texts and before the ColorMap.
    EXPECT_GT(page.find(34665)->field, page.find(270)->field);
    EXPECT_LT(page.find(34853)->field, page.find(320)->field);

    const LayoutIfd exif = f.ifdAt(page.find(34665)->field);
    // Eleven entries in ascending tag order, whatever the order of the comment indexes. Tag 36868,
    // the digitized date, is missing because its 19 bytes were refused.
    EXPECT_EQ(exif.tags(), (std::vector<uint16_t>{33434, 33437, 36864, 36867, 37377, 37378, 37383, 37385, 37500,
                                                  37510, 37520}));
    // A zero next offset keeps the sub-directory out of the chain of pages.
    EXPECT_EQ(exif.next, 0u);
    // A directory is a 2-byte count, 12 bytes per entry and a 4-byte next offset, so the values
    // begin 2 + 132 + 4 = 138 bytes after its start. Only values longer than four bytes go there:
    // two rationals to 16, the 20-byte date to 36, two more rationals to 52, then the UserComment.
    const uint32_t values = exif.offset + 2 + 12 * 11 + 4;
    EXPECT_EQ(exif.find(33434)->field, values);
    EXPECT_EQ(exif.find(33437)->field, values + 8);
    EXPECT_EQ(exif.find(36867)->field, values + 16);
    EXPECT_EQ(exif.find(37377)->field, values + 36);
    EXPECT_EQ(exif.find(37378)->field, values + 44);
    EXPECT_EQ(std::memcmp(exif.find(36864)->raw, "0110", 4), 0);
    EXPECT_EQ(std::memcmp(exif.find(37500)->raw, "abc\0", 4), 0);
    EXPECT_EQ(exif.find(37510)->field, values + 52);
    EXPECT_EQ(std::memcmp(exif.find(37520)->raw, "42\0", 4), 0);

    const LayoutIfd gps = f.ifdAt(page.find(34853)->field);
    // Tag 4, the longitude, is missing between its reference 3 and the altitude reference 5.
    EXPECT_EQ(gps.tags(), (std::vector<uint16_t>{0, 1, 2, 3, 5, 6, 18}));
    EXPECT_EQ(gps.offset, values + 52 + 6) << "the 5-byte UserComment takes 6, then the GPS directory";
    EXPECT_EQ(std::memcmp(gps.find(1)->raw, "N\0\0\0", 4), 0);
    EXPECT_EQ(gps.find(5)->raw[0], 1);
    EXPECT_EQ(gps.find(2)->count, 3u);
    EXPECT_EQ(gps.find(18)->count, 7u);
    // Seven entries make the directory 2 + 84 + 4 = 90 bytes long. Latitude takes 24 bytes,
    // altitude 8 and the padded datum 8, which puts the next value at 40.
    const uint32_t gpsValues = gps.offset + 2 + 12 * 7 + 4;
    EXPECT_EQ(gps.find(2)->field, gpsValues);
    EXPECT_EQ(gps.find(6)->field, gpsValues + 24);
    EXPECT_EQ(gps.find(18)->field, gpsValues + 32);
    EXPECT_EQ(page.find(320)->field, gpsValues + 40) << "the 7-byte datum takes 8";
}

TEST_F(ExifSave, WithoutGpsValuesThereIsNoGpsEntryAndWithoutExifValuesOnlyTheVersion) {
    vxtest::NoLeaks leaks;
    SaveHost host;
    host.setPicture(makePicture(8, 8, 3));
    const std::string path = dir.file("nogps.tif");
    Comments c;
    c.rationals(43, {1, 1, 2, 1});  // GPSLatitude of 16 bytes: refused
    c.text(0, "artist", 7);
    // Having no table at all and having a table whose only GPS value is refused must lead to the
    // same result, apart from the artist text.
    for (CommentTable* table : {static_cast<CommentTable*>(nullptr), &c.table}) {
        SaveOptions o;
        o.comments = table;
        ASSERT_EQ(runSave(host, path, 96, 24, o), 1);
        const Layout f = readLayout(path);
        const LayoutIfd& page = f.pages[0];
        EXPECT_EQ(page.find(34853), nullptr);
        ASSERT_NE(page.find(34665), nullptr);
        const std::vector<uint16_t> tags = page.tags();
        EXPECT_TRUE(std::is_sorted(tags.begin(), tags.end()));
        // The artist text accounts for the one additional entry.
        EXPECT_EQ(tags.size(), table ? 16u : 15u);
        // The count was rewritten and a zero next offset follows the entries.
        EXPECT_EQ(f.u16(page.offset), tags.size());
        EXPECT_EQ(page.next, 0u);
        const LayoutIfd exif = f.ifdAt(page.find(34665)->field);
        EXPECT_EQ(exif.tags(), std::vector<uint16_t>{36864});
        const PageFacts facts = readFacts(path);
        EXPECT_EQ(facts.errors + facts.warnings, 0) << facts.lastDiagnostic;
        EXPECT_EQ(comment(path, 43, nullptr), 0);
    }
}

TEST_F(ExifSave, TheSecondPageIsAppendedWithoutExifOrExtraTag) {
    struct Case {
        int32_t format;
        uint32_t options;
        uint16_t secondPhotometric;
    };
    // The second page is RGB after either format unless the flag asks for YCbCr. The third case
    // sets the flag with format 96, so an RGB first page is followed by a YCbCr second one.
    for (const Case c : {Case{96, 0, 2}, Case{97, 0, 2}, Case{96, SAVE_EXIF_SECOND_YCC, 6}}) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " options " << c.options);
        vxtest::NoLeaks leaks;
        const std::string path = dir.file("two.tif");
        // Whatever was there and whatever page number the request gives, a new file.
        vxtest::TiffPage old;
        old.data = {0};
        ASSERT_TRUE(vxtest::writeTiff(path, {old}, true));
        SaveHost host;
        host.setPicture(makePicture(20, 10, 1, true));
        host.setSecondPicture(makePicture(6, 4, 2, true));
        const uint16_t value = 7;
        ExtraTag extra{50000, 3, 1, &value};
        // The request is built here and not through runSave, because the checks below look at what
        // fltSave left in it.
        SaveRequest r = makeRequest(host, path, c.format, 24);
        r.options.flags = c.options;
        r.options.pageNumber = 5;
        r.flags = SAVE_FLAG_2000;
        r.extraTag = &extra;
        r.secondBitmap = &host.secondBitmap;
        ASSERT_EQ(fltSave(&r), 1);
        // One prepare and one release for each of the two pages.
        EXPECT_EQ(host.prepareCalls, 2);
        EXPECT_EQ(host.releaseCalls, 2);
        // fltSave turns the caller's request into the one for the second page: other bitmap, no
        // extra tag, page 2, flag cleared. A caller who wants to save again has to fill these
        // members in anew.
        EXPECT_EQ(r.bitmap, &host.secondBitmap);
        EXPECT_EQ(r.extraTag, nullptr);
        EXPECT_EQ(r.options.pageNumber, 2);
        EXPECT_EQ(r.flags & SAVE_FLAG_2000, 0u);

        const Layout f = readLayout(path);
        ASSERT_EQ(f.pages.size(), 2u);
        EXPECT_FALSE(f.motorola);
        EXPECT_EQ(f.pages[0].find(255), nullptr);
        EXPECT_EQ(f.pages[1].find(255), nullptr);
        EXPECT_NE(f.pages[0].find(34665), nullptr);
        EXPECT_EQ(f.pages[1].find(34665), nullptr);
        EXPECT_NE(f.pages[0].find(50000), nullptr);
        EXPECT_EQ(f.pages[1].find(50000), nullptr);
        EXPECT_EQ(f.number(f.pages[0], 262), c.format == 97 ? 6 : 2);
        EXPECT_EQ(f.number(f.pages[1], 262), c.secondPhotometric);
        EXPECT_EQ(f.number(f.pages[1], 256), 6);

        vxtest::LibtiffDiagnostics diagnostics;  // tag 50000 is unknown to libtiff
        const std::vector<uint8_t> second = vxtest::readRgba(path, 2);
        ASSERT_EQ(second.size(), host.secondPicture.rgba.size());
        // The tolerance covers the rounding and shared chroma of the YCbCr case. The step of four
        // with three compared samples leaves the alpha byte out.
        for (size_t i = 0; i < second.size(); i += 4)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(second[i + k], host.secondPicture.rgba[i + k], 6);
    }
    // Without a second bitmap the file has one page.
    vxtest::NoLeaks leaks;
    SaveHost host;
    host.setPicture(makePicture(5, 5, 1));
    ASSERT_EQ(runSave(host, dir.file("one.tif"), 96, 8), 1);
    EXPECT_EQ(readLayout(dir.file("one.tif")).pages.size(), 1u);
}

TEST_F(ExifSave, AFailingFirstPageOrARefusedPerspectiveEndsTheSave) {
    vxtest::NoLeaks leaks;
    for (int32_t perspective : {4, 8}) {
        const std::string path = dir.file("refused" + std::to_string(perspective) + ".tif");
        SaveHost host;
        host.viewPerspective = perspective;
        host.setPicture(makePicture(5, 5, 1));
        host.setSecondPicture(makePicture(5, 5, 2));
        SaveOptions o;
        o.secondBitmap = &host.secondBitmap;
        EXPECT_EQ(runSave(host, path, 96, 24, o), VX_ERR_PARAMETER);
        EXPECT_EQ(runSave(host, path, 97, 24, o), VX_ERR_PARAMETER);
        // The refusal comes before the host is asked for any picture data.
        EXPECT_EQ(host.prepareCalls, 0);
        EXPECT_TRUE(vxtest::readFile(path).empty()) << "no file is created";
        // An empty result from readFile could also mean an empty file, so opening the path settles
        // that nothing was created.
        std::FILE* created = std::fopen(path.c_str(), "rb");
        EXPECT_EQ(created, nullptr);
        if (created) std::fclose(created);
        // Other formats take those perspectives.
        EXPECT_EQ(runSave(host, dir.file("other.tif"), 3, 24, o), 1);
    }
    SaveHost host;
    host.setPicture(makePicture(5, 5, 1));
    host.setSecondPicture(makePicture(5, 5, 2));
    host.failRowAt = 2;
    host.failRowResult = -42;
    SaveOptions o;
    o.secondBitmap = &host.secondBitmap;
    // The host's own error code comes back unchanged. The single prepare and release below show
    // that the second page was not begun and that the failed first one was still given back.
    EXPECT_EQ(runSave(host, dir.file("failed.tif"), 96, 24, o), -42);
    EXPECT_EQ(host.prepareCalls, 1);
    EXPECT_EQ(host.releaseCalls, 1);
    // The YCbCr EXIF format takes 24 bits only.
    EXPECT_EQ(runSave(host, dir.file("bits.tif"), 97, 32, o), VX_ERR_BITS);
}

}  // namespace
