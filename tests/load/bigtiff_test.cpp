// BigTIFF files: every read-only query answers for a BigTIFF page exactly
// what it answers for the same page written as classic TIFF; damaged BigTIFF
// headers and directories end in clean result codes; an append leaves a
// BigTIFF file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "directory/info_helpers.h"
#include "load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace {

using vxtest::TiffPage;

std::vector<uint8_t> pattern(size_t n, uint32_t seed) { return vxtest::randomBytes(n, seed); }

// The type stays 0 unless a test needs a particular one, as the LONG8 test does with 16.
vxtest::FixtureField field(uint32_t tag, uint16_t type = 0) {
    vxtest::FixtureField f;
    f.tag = tag;
    f.type = type;
    return f;
}

TiffPage rgbStrips() {
    TiffPage p;
    p.width = 13, p.height = 10, p.samplesPerPixel = 3, p.photometric = 2, p.compression = 5;
    // Ten rows in strips of three make four strips, the last with a single row.
    p.rowsPerStrip = 3;
    p.xResolution = 118, p.yResolution = 59, p.resolutionUnit = 3;  // inline rationals in BigTIFF
    p.texts = {{270, "a page of strips"}, {315, "an artist"}, {306, "2024:01:02 03:04:05"}};
    p.data = pattern(13 * 10 * 3, 1);
    return p;
}

TiffPage greyTiles() {
    TiffPage p;
    // Tiles of 16 give three across and three down, with the right column and the bottom row only
    // partly covered by the image.
    p.width = 40, p.height = 35, p.tileWidth = 16, p.tileLength = 16;
    p.data = pattern(40 * 35, 2);
    return p;
}

TiffPage paletteRuns() {
    TiffPage p;
    p.width = 21, p.height = 9, p.bitsPerSample = 4, p.photometric = 3, p.compression = 32773;
    // TIFF stores the colour map as all 16 reds, then the greens, then the blues, hence the colour
    // in the outer loop. The mask matters: the largest sum, 15 * 4099 + 2 * 7777 = 77039, exceeds
    // 16 bits.
    for (int colour = 0; colour < 3; ++colour)
        for (int i = 0; i < 16; ++i) p.colorMap.push_back(uint16_t((i * 4099 + colour * 7777) & 0xFFFF));
    // Packed rows: 21 pixels at 4 bits are 84 bits, so 11 bytes a row.
    p.data = pattern(11 * 9, 3);
    return p;
}

TiffPage planarRgb() {
    TiffPage p;
    // Planar value 2 keeps the samples in separate planes. Five rows in strips of two give three
    // strips a plane, nine in all.
    p.width = 7, p.height = 5, p.samplesPerPixel = 3, p.photometric = 2, p.planar = 2, p.rowsPerStrip = 2;
    p.data = pattern(7 * 5 * 3, 4);
    return p;
}

TiffPage faxPage() {
    TiffPage p;
    p.width = 70, p.height = 12, p.bitsPerSample = 1, p.photometric = 0, p.compression = 4;
    // 70 pixels at 1 bit take 9 bytes a row, with two bits to spare.
    p.data = pattern(9 * 12, 5);
    return p;
}

TiffPage exifPage() {
    TiffPage p;
    p.width = 6, p.height = 4, p.samplesPerPixel = 3, p.photometric = 2;
    p.data = pattern(6 * 4 * 3, 6);
    vxtest::FixtureField exposure = field(33434);  // one RATIONAL: inside the entry in BigTIFF
    exposure.reals = {1.0 / 250};
    vxtest::FixtureField fNumber = field(33437);
    fNumber.reals = {2.8};
    vxtest::FixtureField original = field(36867);
    original.text = "2023:05:06 07:08:09";
    vxtest::FixtureField metering = field(37383);
    metering.shorts = {5};
    vxtest::FixtureField user = field(37510);
    // An EXIF user comment starts with an eight-byte character code, here ASCII and three zeros;
    // the text itself is hi.
    user.bytes = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'};
    p.exif = {exposure, fNumber, original, metering, user};
    vxtest::FixtureField latitudeRef = field(1);
    latitudeRef.text = "N";
    vxtest::FixtureField latitude = field(2);
    // Three rationals need 24 bytes, too many for the 8-byte value field of a BigTIFF entry,
    // unlike the single exposure time above.
    latitude.reals = {51, 30, 7.5};
    p.gps = {latitudeRef, latitude};
    return p;
}

// Each page kind alone, and all of them as the pages of one file.
std::vector<std::vector<TiffPage>> fileKinds() {
    std::vector<std::vector<TiffPage>> kinds = {{rgbStrips()}, {greyTiles()}, {paletteRuns()},
                                                {planarRgb()}, {faxPage()},  {exifPage()}};
#if VXTIFF_HAVE_DEFLATE
    // The same page again with another compression and a predictor, added only when the build
    // supports deflate.
    TiffPage deflate = rgbStrips();
    deflate.compression = 8;
    deflate.predictor = 2;
    kinds.push_back({deflate});
#endif
    // Taking the first page of each kind gives a chain whose pages differ in layout, depth and
    // compression, so reading the wrong page is noticed.
    std::vector<TiffPage> all;
    for (const auto& k : kinds) all.push_back(k[0]);
    kinds.push_back(all);
    return kinds;
}

// What a tag query reports, comparable as a whole. The data includes the sentinel bytes behind the
// values, so writing too much makes two answers differ as well.
struct TagAnswer {
    int32_t result;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> data;
    bool operator==(const TagAnswer& o) const {
        return result == o.result && type == o.type && count == o.count && data == o.data;
    }
};

TagAnswer tagOf(const std::string& path, uint16_t tag, int32_t page) {
    // The request points at the type and count inside this object, so both calls write straight
    // into the answer that is returned.
    TagAnswer a{0, 0, 0, {}};
    TagRequest request{};
    request.fileName = path.c_str();
    request.tag = tag;
    request.typeOut = &a.type;
    request.countOut = &a.count;
    request.options.pageNumber = page;
    request.format = FMT_TIF;
    // The first call has no data buffer and yields the result, type and count, from which the
    // buffer for the second call is sized.
    a.result = fltGetTag(&request);
    // The limit keeps a count from a damaged file from causing a huge allocation; such an answer
    // is returned without data.
    if (a.result != 1 || a.count > 4096) return a;
    // Eight bytes a value suit the widest type, and the eight more at the end always stay as a
    // margin of 0xEE.
    a.data.assign(size_t(a.count) * 8 + 8, 0xEE);  // room for any type
    request.data = a.data.data();
    a.result = fltGetTag(&request);
    return a;
}

// Result and bytes of a comment; the buffer's tail shows what was not written.
std::pair<int32_t, std::vector<uint8_t>> commentOf(const std::string& path, uint32_t index, int32_t page) {
    std::vector<uint8_t> buffer(256, 0xEE);
    CommentRequest request{};
    request.fileName = path.c_str();
    request.commentIndex = index;
    request.pageNumber = page;
    request.format = FMT_TIF;
    request.buffer = buffer.data();
    request.bufferSize = uint32_t(buffer.size());
    const int32_t result = fltComment(&request);
    return {result, buffer};
}

// The stamp through callbacks that describe and load the page the options name.
struct StampHost {
    std::string path;
    // Points to the same options object as the stamp request, so a page number that fltGetStamp
    // sets there is seen by both callbacks.
    FileOptions* options;
    loadtest::LoadedPage loaded;
};

int32_t VXAPI stampInfo(VxHostParam first, FileInfoRecord* info) {
    StampHost* host = reinterpret_cast<StampHost*>(first);
    const vxtest::InfoOutcome out = vxtest::infoOf(host->path, host->options->pageNumber);
    // The caller's record is filled in only when the query succeeded.
    if (out.result == 1) *info = out.info;
    return out.result;
}

int32_t VXAPI stampLoad(VxHostParam first, VxHostParam, int32_t, int32_t) {
    StampHost* host = reinterpret_cast<StampHost*>(first);
    loadtest::LoadOptions o;
    o.page = host->options->pageNumber;
    o.bits = 24;
    // The page stays in the host after the callback returns, which is how stampOf gets at the
    // pixels.
    loadtest::loadTiff(host->path, o, host->loaded);
    return host->loaded.result;
}

std::pair<int32_t, std::vector<uint8_t>> stampOf(const std::string& path) {
    FileOptions options{};
    // The search starts at page 1; the callbacks read the page number anew each time they are
    // called.
    options.pageNumber = 1;
    StampHost host{path, &options, {}};
    StampRequest request{};
    request.firstParam = reinterpret_cast<VxHostParam>(&host);
    request.infoCallback = stampInfo;
    request.loadCallback = stampLoad;
    request.options = &options;
    const int32_t result = fltGetStamp(&request);
    return {result, host.loaded.pixels};
}

// Tags whose values do not depend on where things lie in the file. The offset tables 273 and 324
// are missing for that reason and are checked by type instead.
constexpr uint16_t kPositionFreeTags[] = {256, 257, 258, 259, 262, 270, 277, 278, 282, 283, 284,
                                          296, 306, 315, 317, 320, 322, 323, 338, 3};

}  // namespace

TEST(BigTiff, AnswersAsTheSamePagesWrittenAsClassicTiff) {
    vxtest::TempDir dir;
    const std::vector<std::vector<TiffPage>> kinds = fileKinds();
    for (size_t k = 0; k < kinds.size(); ++k) {
        for (bool motorola : {false, true}) {
            SCOPED_TRACE("file kind " + std::to_string(k) + (motorola ? ", Motorola" : ", Intel"));
            const std::string classic = dir.file("classic.tif"), big = dir.file("big.tif");
            ASSERT_TRUE(vxtest::writeTiff(classic, kinds[k], motorola, false));
            ASSERT_TRUE(vxtest::writeTiff(big, kinds[k], motorola, true));
            // The version word, 43 for BigTIFF and 42 for classic, sits in bytes 2 and 3; the byte
            // order decides which of them holds the low half. Without this check the test might
            // compare two classic files.
            ASSERT_EQ(vxtest::readFile(big).at(motorola ? 3 : 2), 43) << "libtiff wrote a BigTIFF";
            const int32_t pages = int32_t(kinds[k].size());
            for (int32_t page = 1; page <= pages + 1; ++page) {  // one beyond the chain too
                SCOPED_TRACE("page " + std::to_string(page));
                const vxtest::InfoOutcome a = vxtest::infoOf(classic, page), b = vxtest::infoOf(big, page);
                // This holds for the page beyond the chain too: the info query then still succeeds
                // instead of failing.
                ASSERT_EQ(a.result, 1);
                EXPECT_EQ(b.result, a.result);
                // Comparing raw bytes covers the whole record, so a field added later is included
                // without a change here.
                EXPECT_EQ(std::memcmp(&a.info, &b.info, sizeof a.info), 0) << "info records differ";

                // Loading at two depths compares the converted pixels and the palette as well as
                // the bare decoding.
                for (int32_t bits : {8, 24}) {
                    loadtest::LoadOptions o;
                    o.page = page;
                    o.bits = bits;
                    loadtest::LoadedPage x, y;
                    loadtest::loadTiff(classic, o, x);
                    loadtest::loadTiff(big, o, y);
                    EXPECT_EQ(x.result, 1) << bits << " bits";
                    EXPECT_EQ(y.result, x.result) << bits << " bits";
                    EXPECT_EQ(y.bitmap.width, x.bitmap.width);
                    EXPECT_EQ(y.bitmap.height, x.bitmap.height);
                    EXPECT_EQ(y.bitmap.bitsPerPixel, x.bitmap.bitsPerPixel);
                    EXPECT_EQ(y.pixels, x.pixels) << bits << " bits";
                    EXPECT_EQ(y.palette(), x.palette());
                }
                for (uint16_t tag : kPositionFreeTags)
                    EXPECT_TRUE(tagOf(big, tag, page) == tagOf(classic, tag, page)) << "tag " << tag;
                // A page number past the end is answered with the last page, so the expectations
                // are taken from that one.
                const TiffPage& written = kinds[k][std::min(page, pages) - 1];
                // Strip tables hold other offsets, and BigTIFF ones are LONG8.
                const TagAnswer offsets = tagOf(big, written.tileWidth ? 324 : 273, page);
                EXPECT_EQ(offsets.result, 1);
                // Type 16 is LONG8, the 64-bit integer that BigTIFF adds.
                EXPECT_EQ(offsets.type, 16);
                if (!written.exif.empty()) {
                    // The result is the size in bytes: one rational is two 32-bit numbers.
                    EXPECT_EQ(commentOf(big, 34, page).first, 8) << "ExposureTime";
                }
                if (!written.gps.empty()) {
                    // Degrees, minutes and seconds as three rationals of 8 bytes.
                    EXPECT_EQ(commentOf(big, 43, page).first, 24) << "GPSLatitude";
                }
                for (uint32_t index = 0; index < COMMENT_COUNT; ++index) {
                    if (index >= 10 && index <= 20) continue;
                    // The whole 256-byte buffers are compared, so the two calls also have to leave
                    // the same part unwritten.
                    EXPECT_EQ(commentOf(big, index, page), commentOf(classic, index, page)) << "comment " << index;
                }
            }
            const auto stamp = stampOf(classic);
            // A file with a single page has no stamp; with more pages one is found.
            EXPECT_EQ(stamp.first, pages > 1 ? 1 : VX_ERR_NO_STAMP);
            EXPECT_EQ(stampOf(big), stamp);
        }
    }
}

// A LONG8 tag keeps its type and its eight bytes, in machine order.
TEST(BigTiff, Long8TagIsCopiedAsEightBytesWithItsType) {
    vxtest::TempDir dir;
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        TiffPage p = greyTiles();
        vxtest::FixtureField one = field(65000, 16);
        // Eight different bytes, so a wrong byte order or a lost half changes the number. A single
        // LONG8 fits inside the directory entry.
        one.long8s = {0x0123456789ABCDEFull};
        vxtest::FixtureField three = field(65001, 16);
        // Three values need 24 bytes and are stored outside the entry. They include the largest
        // one and 2 to the 32nd, whose low half is 0.
        three.long8s = {1, 0xFFFFFFFFFFFFFFFFull, 0x100000000ull};
        p.privateTags = {one, three};
        const std::string path = dir.file("long8.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {p}, motorola, true));
        for (const vxtest::FixtureField& f : p.privateTags) {
            const TagAnswer a = tagOf(path, uint16_t(f.tag), 1);
            ASSERT_EQ(a.result, 1);
            EXPECT_EQ(a.type, 16);
            ASSERT_EQ(a.count, f.long8s.size());
            std::vector<uint64_t> values(a.count);
            // The answer is a byte buffer, so the values are copied out rather than read through a
            // cast pointer.
            std::memcpy(values.data(), a.data.data(), a.count * 8);
            EXPECT_EQ(values, f.long8s);
            EXPECT_EQ(a.data[a.count * 8], 0xEE) << "nothing beyond the values";
        }
    }
}

namespace {

// A one-page BigTIFF of 4 x 2 grey pixels, byte by byte: the header, the
// pixels at 16, the directory at 24 (its entries at 32, its next offset at
// 172), so that each case can damage one field.
struct HandMadeBigTiff {
    bool motorola;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(180, 0);

    // Writes the low width bytes of v in the file's byte order: 43 over two bytes is 00 2B for
    // Motorola and 2B 00 for Intel. at() throws if a field lies outside the file.
    void put(size_t at, uint64_t v, int width) {
        for (int i = 0; i < width; ++i) bytes.at(at + i) = uint8_t(v >> (motorola ? 8 * (width - 1 - i) : 8 * i));
    }
    // A BigTIFF entry takes 20 bytes: tag 2, type 2, count 8 and value 8. Seven of them from
    // offset 32 end at 172, where the next offset begins.
    static size_t entryAt(int i) { return 32 + 20 * size_t(i); }
    void entry(int i, uint16_t tag, uint16_t type, uint64_t count, uint64_t value) {
        put(entryAt(i), tag, 2);
        put(entryAt(i) + 2, type, 2);
        put(entryAt(i) + 4, count, 8);
        // Small values sit at the start of the value field. Writing a SHORT as eight bytes would
        // put it at the far end in Motorola order, where a reader would not find it.
        put(entryAt(i) + 12, value, type == 3 ? 2 : 8);
    }
    explicit HandMadeBigTiff(bool m) : motorola(m) {
        bytes[0] = bytes[1] = m ? 'M' : 'I';
        put(2, 43, 2);
        // The header gives its own offset size, 8; the word after it has to be 0 and is left so.
        put(4, 8, 2);
        put(8, 24, 8);
        for (int i = 0; i < 8; ++i) bytes[16 + i] = uint8_t(30 * i + 10);
        // Entry count first, then the entries in rising tag order as TIFF demands. The next offset
        // stays 0 and ends the chain.
        put(24, 7, 8);
        entry(0, 256, 3, 1, 4);
        entry(1, 257, 3, 1, 2);
        entry(2, 258, 3, 1, 8);
        entry(3, 262, 3, 1, 1);
        entry(4, 273, 16, 1, 16);
        entry(5, 278, 3, 1, 2);
        entry(6, 279, 16, 1, 8);
    }
};

// The low 32 bits of this number are 0, so adding a small offset gives a value that looks valid to
// a reader that cuts it to 32 bits.
constexpr uint64_t kBeyond32Bits = uint64_t(1) << 40;

}  // namespace

TEST(BigTiff, DamagedHeadersAndDirectoriesAnswerCleanCodes) {
    struct Case {
        const char* name;
        // A lambda without captures converts to a plain function pointer, which keeps the table a
        // simple array.
        void (*damage)(HandMadeBigTiff&);
        int32_t page;
        int32_t info, load, lastTag, absentTag;  // fltInfo, fltLoad, fltGetTag 279 and 270
    };
    // With 1000 entries claimed, a search meets tag 279 in the seventh real entry, but runs off
    // the end looking for 270. Cut at 150 bytes, the file ends inside the sixth entry, so 279 is
    // out of reach too. With a bad next offset, info and load fall back to page 1, while the tag
    // queries report the failed seek.
    const Case cases[] = {
        {"intact", [](HandMadeBigTiff&) {}, 1, 1, 1, 1, 0},
        {"offsets of 4 bytes", [](HandMadeBigTiff& t) { t.put(4, 4, 2); }, 1, 0, -9, 0, 0},
        {"reserved word set", [](HandMadeBigTiff& t) { t.put(6, 1, 2); }, 1, 0, -9, 0, 0},
        {"header cut at 12 bytes", [](HandMadeBigTiff& t) { t.bytes.resize(12); }, 1, 0, -9, 0, 0},
        {"first directory at 2^31", [](HandMadeBigTiff& t) { t.put(8, 0x80000000u, 8); }, 1, 0, -9, 0, 0},
        {"first directory beyond 32 bits", [](HandMadeBigTiff& t) { t.put(8, kBeyond32Bits + 24, 8); }, 1, 0, -9, 0, 0},
        {"entry count 2^40", [](HandMadeBigTiff& t) { t.put(24, kBeyond32Bits, 8); }, 1, 0, -9, 0, 0},
        {"entry count 32768", [](HandMadeBigTiff& t) { t.put(24, 32768, 8); }, 1, 0, -9, 0, 0},
        {"entries beyond the file", [](HandMadeBigTiff& t) { t.put(24, 1000, 8); }, 1, 0, -9, 1, VX_ERR_READ},
        {"entries cut off", [](HandMadeBigTiff& t) { t.bytes.resize(150); }, 1, 0, -9, VX_ERR_READ, VX_ERR_READ},
        {"strip table of 2^40 offsets",
         [](HandMadeBigTiff& t) { t.entry(4, 273, 16, kBeyond32Bits, 16); }, 1, 1, -9, 1, 0},
        {"next directory beyond 32 bits (page 2)",
         [](HandMadeBigTiff& t) { t.put(172, kBeyond32Bits + 24, 8); }, 2, 1, 1, VX_ERR_SEEK, VX_ERR_SEEK},
        {"next directory at 2^31 (page 2)",
         [](HandMadeBigTiff& t) { t.put(172, 0x80000000u, 8); }, 2, 1, 1, VX_ERR_SEEK, VX_ERR_SEEK},
    };
    vxtest::TempDir dir;
    for (bool motorola : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (motorola ? ", Motorola" : ", Intel"));
            // Created anew for each case, so that a leak is tied to the damage that caused it and
            // not to the whole table.
            vxtest::NoLeaks leaks;
            HandMadeBigTiff t(motorola);
            c.damage(t);
            const std::string path = dir.file("damaged.tif");
            vxtest::writeFile(path, t.bytes);
            const vxtest::InfoOutcome info = vxtest::infoOf(path, c.page);
            EXPECT_EQ(info.result, c.info);
            if (info.result == 1) {
                EXPECT_EQ(info.info.pageNumber, 1) << "the chain ends at page 1";
            }
            loadtest::LoadOptions o;
            o.page = c.page;
            loadtest::LoadedPage page;
            loadtest::loadTiff(path, o, page);
            EXPECT_EQ(page.result, c.load);
            if (page.result == 1) {
                // The eight grey pixels lie uncompressed at offset 16, so a load that succeeds
                // must return exactly those bytes.
                EXPECT_EQ(page.packedRows(), std::vector<uint8_t>(t.bytes.begin() + 16, t.bytes.begin() + 24));
            }
            EXPECT_EQ(tagOf(path, 279, c.page).result, c.lastTag);
            EXPECT_EQ(tagOf(path, 270, c.page).result, c.absentTag);
            // The comment query has to give the same code as the query for the missing tag 270.
            EXPECT_EQ(commentOf(path, 3, c.page).first, c.absentTag) << "ImageDescription";
        }
    }
}

// Strip offsets that do not fit in 32 bits are outside the file, as one at
// 2^31 is: narrowed, never cut to their low half (which here names the pixels).
TEST(BigTiff, StripOffsetsBeyond32BitsAreOutsideTheFile) {
    vxtest::TempDir dir;
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        std::vector<std::vector<uint8_t>> rows;
        std::vector<int32_t> results;
        // A good offset, one at 2 to the 31st, and one whose low 32 bits are 16, the place of the
        // real pixels.
        for (uint64_t offset : {uint64_t(16), uint64_t(0x80000000u), kBeyond32Bits + 16}) {
            HandMadeBigTiff t(motorola);
            t.entry(4, 273, 16, 1, offset);
            const std::string path = dir.file("offset.tif");
            vxtest::writeFile(path, t.bytes);
            loadtest::LoadedPage page;
            loadtest::loadTiff(path, loadtest::LoadOptions(), page);
            results.push_back(page.result);
            rows.push_back(page.packedRows());
        }
        EXPECT_EQ(results[0], 1);
        // The far offset is compared with the one at 2 to the 31st instead of a fixed code: both
        // lie outside the file and must be treated alike.
        EXPECT_EQ(results[2], results[1]);
        EXPECT_EQ(rows[2], rows[1]);
        // Equal rows here would mean that the offset had been cut to 16 and the real pixels
        // loaded.
        EXPECT_NE(rows[2], rows[0]) << "the low half of the offset was taken";
    }
}
