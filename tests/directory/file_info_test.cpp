// fltInfo against files libtiff writes, and against broken ones.
#include <tiffio.h>

#include <gtest/gtest.h>

#include "directory/chain_guard.h"
#include "directory_helpers.h"
#include "info_helpers.h"
#include "support/tiff_fixture.h"

using namespace vxtest;

namespace {

// Writes small TIFF files, queries them through infoOf and compares the result code and the filled
// record with fixed expectations. Well-formed pages come from makePage and go through writeTiff,
// while broken entries and odd chains are laid down by hand with TiffBytes. The record arrives
// filled with 0x5A bytes, flags apart, so a field still holding 0x5A shows that the query did not
// write it. The tests move from single pages to page chains, loops and a very long chain, then to
// refused files and failing allocations, and end with a corpus compared with libtiff's own
// reading.
TiffPage makePage(uint16_t compression, uint16_t photometric, uint16_t samples, uint16_t bits,
                  uint32_t w = 16, uint32_t h = 4) {
    TiffPage p;
    p.width = w;
    p.height = h;
    p.compression = compression;
    p.photometric = photometric;
    p.samplesPerPixel = samples;
    p.bitsPerSample = bits;
    // YCbCr pages get 2 x 1 subsampling. Both fields are set before scanlineBytes is asked for the
    // row size, because it is given the page as filled in so far.
    if (photometric == 6) {
        p.ycbcrSubH = 2;
        p.ycbcrSubV = 1;
    }
    // The buffer is h rows of scanlineBytes(p) bytes, so size, depth, samples and subsampling have
    // to be final here. Tests that adjust a page afterwards change fields such as extraSamples,
    // sampleFormat or colorMap and keep this data.
    p.data = randomBytes(size_t(scanlineBytes(p)) * h, 7);
    return p;
}

// Sets tag and text and nothing else, so the type stays at the FixtureField default.
FixtureField exifText(uint32_t tag, const std::string& text) {
    FixtureField f;
    f.tag = tag;
    f.text = text;
    return f;
}

// One row couples the tags written into a page with what the record must say about it. t4 goes
// into group3Options and is nonzero only in Group 3 rows, exif adds a DateTimeOriginal field, and
// the last three members are expectations.
struct FormatCase {
    const char* name;
    uint16_t compression, photometric, samples, bits;
    uint32_t t4;
    bool exif;
    int32_t format;
    const char* compressionName;  // null: left untouched
    bool fax;
};

// EXIF changes the identifier of uncompressed RGB and YCbCr pages, but the same field leaves CMYK,
// LZW and Group 4 pages at their plain identifiers. For Group 3, bit 0 of the options selects
// two-dimensional coding: 5 is 4 + 1, the fill bits option plus that bit, and so gives the same
// identifier as 1.
const FormatCase kFormatCases[] = {
    {"uncompressed grey", 1, 1, 1, 8, 0, false, FMT_TIF, nullptr, false},
    {"LZW grey", 5, 1, 1, 8, 0, false, FMT_TIF_LZW, "LZW", false},
    {"CCITT run length", 2, 0, 1, 1, 0, false, FMT_CCITT, "CCITT", false},
    {"Group 3 one-dimensional", 3, 0, 1, 1, 0, false, FMT_CCITT_G3_1D, "CCITT Group 3 Fax", true},
    {"Group 3 two-dimensional", 3, 0, 1, 1, 1, false, FMT_CCITT_G3_2D, "CCITT Group 3 Fax", true},
    {"Group 3 two-dimensional with fill bits", 3, 0, 1, 1, 5, false, FMT_CCITT_G3_2D, "CCITT Group 3 Fax", true},
    {"Group 4", 4, 0, 1, 1, 0, false, FMT_CCITT_G4, "CCITT Group 4 Fax", true},
    {"uncompressed CMYK", 1, 5, 4, 8, 0, false, FMT_TIF_CMYK, nullptr, false},
    {"LZW CMYK", 5, 5, 4, 8, 0, false, FMT_TIF_LZW_CMYK, "LZW", false},
    {"PackBits RGB", 32773, 2, 3, 8, 0, false, FMT_TIF_PACKBITS, "Run Length", false},
    {"PackBits CMYK", 32773, 5, 4, 8, 0, false, FMT_TIF_PACKBITS_CMYK, "Run Length", false},
    {"uncompressed YCbCr", 1, 6, 3, 8, 0, false, FMT_TIF_YCC, nullptr, false},
    {"LZW YCbCr", 5, 6, 3, 8, 0, false, FMT_TIF_LZW_YCC, "LZW", false},
    {"PackBits YCbCr", 32773, 6, 3, 8, 0, false, FMT_TIF_PACKBITS_YCC, "Run Length", false},
    {"uncompressed RGB with EXIF", 1, 2, 3, 8, 0, true, FMT_TIF_EXIF, nullptr, false},
    {"uncompressed YCbCr with EXIF", 1, 6, 3, 8, 0, true, FMT_TIF_EXIF_YCC, nullptr, false},
    {"uncompressed CMYK with EXIF stays CMYK", 1, 5, 4, 8, 0, true, FMT_TIF_CMYK, nullptr, false},
    {"LZW with EXIF stays LZW", 5, 2, 3, 8, 0, true, FMT_TIF_LZW, "LZW", false},
    {"Group 4 with EXIF stays Group 4", 4, 0, 1, 1, 0, true, FMT_CCITT_G4, "CCITT Group 4 Fax", true},
};

// The parameter is the byte order handed to writeTiff: true writes a big-endian Motorola file,
// false an Intel one, so the whole table runs in both orders.
class FormatIdentifiers : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Both, FormatIdentifiers, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

TEST_P(FormatIdentifiers, EveryIdentifierOfTheTable) {
    TempDir dir;
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        TiffPage p = makePage(c.compression, c.photometric, c.samples, c.bits);
        p.group3Options = c.t4;
        if (c.exif) p.exif.push_back(exifText(EXIFTAG_DATETIMEORIGINAL, "2020:01:02 03:04:05"));
        const std::string path = dir.file("format.tif");
        ASSERT_TRUE(writeTiff(path, {p}, GetParam()));
        // Declared after the file is written, so its scope takes in the query and not the work of
        // the fixture writer.
        NoLeaks leaks;
        InfoOutcome out = infoOf(path);
        ASSERT_EQ(out.result, 1);
        // Unary plus turns the member into a temporary value, so gtest's reference parameters bind
        // to that copy and not to the field inside the record.
        EXPECT_EQ(+out.info.format, c.format);
        EXPECT_EQ(+out.info.width, 16);
        EXPECT_EQ(+out.info.height, 4);
        EXPECT_EQ(+out.info.pageNumber, 1);
        EXPECT_EQ((out.info.flags & INFO_FAX) != 0, c.fax);
        if (c.compressionName) {
            EXPECT_STREQ(out.info.compressionName, c.compressionName);
        } else {
            // Uncompressed pages get no name. The first byte still being 0x5A proves it, since
            // even an empty string would have put a zero there.
            EXPECT_EQ(uint8_t(out.info.compressionName[0]), 0x5A) << "left untouched";
        }
    }
}

// A Group 3 page without T4Options is one-dimensional (27); the option's
// 2-D bit makes it 28.
TEST(FileInfo, GroupThreeWithoutOptionsIsOneDimensional) {
    TempDir dir;
    // -1 stands for leaving tag 292 out of the directory, while 0 and 1 write it with that value.
    // Leaving it out and writing 0 must give the same identifier.
    for (int32_t options : {-1, 0, 1}) {
        SCOPED_TRACE(options);
        TiffBytes t;
        const uint32_t strip = t.append(std::vector<uint8_t>(16, 0));
        std::vector<TiffEntry> entries = {t.shorts(256, {16}), t.shorts(257, {4}), t.shorts(258, {1}),
                                          t.shorts(259, {3}),  t.shorts(262, {0}), t.longs(273, {strip}),
                                          t.longs(279, {16})};
        if (options >= 0) entries.push_back(t.longs(292, {uint32_t(options)}));
        t.setFirstIfd(t.addIfd(entries));
        const std::string path = dir.file("g3.tif");
        writeFile(path, t.bytes);
        const InfoOutcome out = infoOf(path);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.info.format, options == 1 ? FMT_CCITT_G3_2D : FMT_CCITT_G3_1D);
    }
}

// The expected imageSize is the height times a row rounded up to 4 bytes, at the delivered depth.
// A 1-bit row of 100 pixels takes 13 bytes, padded to 16, and 10 rows make 160. An RGB row of 5
// pixels takes 15 bytes, padded to 16, and 2 rows make 32.
TEST(FileInfo, DepthsFlagsAndSizes) {
    TempDir dir;
    struct Case {
        const char* name;
        TiffPage page;
        int32_t bits, imageSize, colorOrder;
        bool greyscale;
    };
    TiffPage palette4 = makePage(1, 3, 1, 4);
    // A colour map holds 2^bits entries for each of red, green and blue, so a 4-bit page needs 3 x
    // 16 values and a 16-bit page 3 x 65536.
    palette4.colorMap.assign(3 * 16, 0x1234);
    TiffPage palette8 = makePage(1, 3, 1, 8);
    palette8.colorMap.assign(3 * 256, 0x4321);
    TiffPage palette16 = makePage(1, 3, 1, 16);  // delivered as RGB
    palette16.colorMap.assign(3 * 65536, 0x4321);
    TiffPage rgba = makePage(1, 2, 4, 8);
    rgba.extraSamples = {2};
    // Wide and floating-point samples are described at the depth they are
    // delivered with, 8 bits a sample.
    TiffPage rgba16 = makePage(1, 2, 4, 16);
    rgba16.extraSamples = {2};
    TiffPage float32 = makePage(1, 1, 1, 32);
    float32.sampleFormat = 3;
    TiffPage signed16 = makePage(1, 2, 3, 16);
    signed16.sampleFormat = 2;
    // CMYK and 16-bit palette pages are described as 24-bit: 16 pixels x 3 bytes x 4 rows = 192.
    // The greyscale flag goes with grey pages reported at 8 bits, not with bilevel or palette
    // ones. The 64-bit page keeps its stored depth, 16 x 8 x 4 = 512, and has no greyscale flag.
    const Case cases[] = {
        {"1-bit 100 x 10", makePage(1, 0, 1, 1, 100, 10), 1, 160, 1, false},
        {"8-bit grey", makePage(1, 1, 1, 8, 10, 3), 8, 36, 1, true},
        {"4-bit palette", palette4, 4, 32, 1, false},
        {"8-bit palette", palette8, 8, 64, 1, false},
        {"16-bit palette", palette16, 24, 192, 0, false},
        {"RGB", makePage(1, 2, 3, 8, 5, 2), 24, 32, 0, false},
        {"RGBA", rgba, 32, 256, 0, false},
        {"CMYK", makePage(1, 5, 4, 8), 24, 192, 0, false},
        {"16-bit grey", makePage(1, 1, 1, 16), 8, 64, 1, true},
        {"10-bit grey", makePage(1, 0, 1, 10), 8, 64, 1, true},
        {"signed 16-bit RGB", signed16, 24, 192, 0, false},
        {"16-bit RGBA", rgba16, 32, 256, 0, false},
        {"16-bit CMYK", makePage(1, 5, 4, 16), 24, 192, 0, false},
        {"32-bit float grey", float32, 8, 64, 1, true},
        {"64-bit integer grey (not loaded)", makePage(1, 1, 1, 64), 64, 512, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("depth.tif");
        ASSERT_TRUE(writeTiff(path, {c.page}));
        NoLeaks leaks;
        InfoOutcome out = infoOf(path);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.info.bitsPerPixel, c.bits);
        EXPECT_EQ(+out.info.imageSize, c.imageSize);
        EXPECT_EQ(+out.info.colorOrder, c.colorOrder);
        EXPECT_EQ((out.info.flags & INFO_GREYSCALE) != 0, c.greyscale);
        EXPECT_EQ(+out.info.hostWord2, 0x5A5A5A5Au) << "host words stay as they are";
    }
}

// Orientation 6 is a quarter turn. When it is applied, width and height change places, 40 x 30
// becoming 30 x 40, and the resolutions have to follow their axes, 300 x 150 becoming 150 x 300.
TEST(FileInfo, OrientationAndResolution) {
    TempDir dir;
    TiffPage p = makePage(1, 1, 1, 8, 40, 30);
    p.orientation = 6;
    p.xResolution = 300;
    p.yResolution = 150;
    p.resolutionUnit = 2;
    const std::string path = dir.file("turned.tif");
    ASSERT_TRUE(writeTiff(path, {p}, true));
    InfoOutcome applied = infoOf(path);
    ASSERT_EQ(applied.result, 1);
    EXPECT_EQ(+applied.info.width, 30);
    EXPECT_EQ(+applied.info.height, 40);
    EXPECT_EQ(+applied.info.xResolution, 150u);
    EXPECT_EQ(+applied.info.yResolution, 300u);
    EXPECT_EQ(+applied.info.viewPerspective, 0);
    EXPECT_NE(+applied.info.flags & INFO_REORIENT, 0u);
    // With LOAD_KEEP_ORIENTATION the stored size is reported as it is, and the turn shows in
    // viewPerspective instead: 4 here, against 0 when the turn has been applied.
    InfoOutcome kept = infoOf(path, 1, LOAD_KEEP_ORIENTATION);
    ASSERT_EQ(kept.result, 1);
    EXPECT_EQ(+kept.info.width, 40);
    EXPECT_EQ(+kept.info.height, 30);
    EXPECT_EQ(+kept.info.viewPerspective, 4);

    // The page is reused without a turn and with centimetre units. Values per centimetre are
    // multiplied by 2.54 and rounded to the nearest: 100 gives 254, and 40 gives 101.6, reported
    // as 102 where truncation would give 101.
    p.orientation = 0;
    p.resolutionUnit = 3;
    p.xResolution = 100;
    p.yResolution = 40;
    ASSERT_TRUE(writeTiff(path, {p}));
    InfoOutcome cm = infoOf(path);
    ASSERT_EQ(cm.result, 1);
    EXPECT_EQ(+cm.info.xResolution, 254u);
    EXPECT_EQ(+cm.info.yResolution, 102u);
    EXPECT_EQ(+cm.info.flags & INFO_REORIENT, 0u);
}

TEST(FileInfo, MultiPageWalk) {
    TempDir dir;
    // The pages differ in width, height and compression, so a record that mixes values of two
    // pages would fail one of the checks below.
    std::vector<TiffPage> pages = {makePage(1, 1, 1, 8, 11, 1), makePage(5, 2, 3, 8, 22, 2),
                                   makePage(4, 0, 1, 1, 33, 3)};
    for (bool mm : {false, true}) {
        const std::string path = dir.file(mm ? "mm.tif" : "ii.tif");
        ASSERT_TRUE(writeTiff(path, pages, mm));
        struct Case {
            int32_t asked, reported, width, format;
        };
        // Numbers below 1 are answered with page 1 and numbers past the end with the last page.
        // pageNumber tells the page described, not the one asked for: 5 out of 3 pages reports 3,
        // with width 33.
        const Case cases[] = {{0, 1, 11, FMT_TIF}, {1, 1, 11, FMT_TIF}, {2, 2, 22, FMT_TIF_LZW},
                              {3, 3, 33, FMT_CCITT_G4}, {5, 3, 33, FMT_CCITT_G4},
                              {INT32_MAX, 3, 33, FMT_CCITT_G4}, {-4, 1, 11, FMT_TIF}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.asked);
            NoLeaks leaks;
            InfoOutcome out = infoOf(path, c.asked);
            ASSERT_EQ(out.result, 1);
            EXPECT_EQ(+out.info.pageNumber, c.reported);
            EXPECT_EQ(+out.info.width, c.width);
            EXPECT_EQ(+out.info.format, c.format);
        }
    }
}

// Hand-made chains: a later page that does not parse, loops.
std::vector<uint8_t> threePages(bool motorola, bool breakSecond) {
    TiffBytes t(motorola);
    // Returns the entries without adding them, so that one can still be erased. There are no strip
    // tags, as the query can describe a page without them.
    auto page = [&](uint32_t w, uint16_t compression) {
        return std::vector<TiffEntry>{t.shorts(256, {w}), t.shorts(257, {2}), t.shorts(258, {8}),
                                      t.shorts(259, {compression}), t.shorts(262, {1})};
    };
    // The directories are added last to first, because addIfd takes the offset of the next one and
    // that offset has to be known by then.
    const uint32_t third = t.addIfd(page(30, 1));
    auto second = page(20, 5);
    // Tag 256 is the first entry of the list. The link to the third page stays intact, so the walk
    // is stopped by the parse and not by the chain.
    if (breakSecond) second.erase(second.begin());  // no ImageWidth
    const uint32_t secondAt = t.addIfd(second, third);
    t.setFirstIfd(t.addIfd(page(10, 32773), secondAt));
    t.padTo(t.bytes.size() + 100);
    return t.bytes;
}

// Page 3 is sound, yet asking for it yields page 1: the walk ends at the first page that does not
// parse and does not skip over it. The unbroken file, built the same way, reaches page 3, which
// shows that the missing width makes the difference.
TEST(FileInfo, ALaterPageThatFailsLeavesTheLastGoodPage) {
    TempDir dir;
    for (bool mm : {false, true}) {
        const std::string path = dir.file("broken.tif");
        writeFile(path, threePages(mm, true));
        NoLeaks leaks;
        InfoOutcome out = infoOf(path, 3);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.info.pageNumber, 1);
        EXPECT_EQ(+out.info.width, 10);
        EXPECT_EQ(+out.info.format, FMT_TIF_PACKBITS) << "values of page 1, not the half-parsed page 2";
        EXPECT_STREQ(out.info.compressionName, "Run Length");

        writeFile(path, threePages(mm, false));
        InfoOutcome whole = infoOf(path, 3);
        ASSERT_EQ(whole.result, 1);
        EXPECT_EQ(+whole.info.pageNumber, 3);
        EXPECT_EQ(+whole.info.width, 30);
    }
}

TEST(FileInfo, LoopingChainsEnd) {
    TempDir dir;
    for (int loopTo : {0, 1, 2}) {  // IFD 3 points back at IFD 1, 2 or itself
        TiffBytes t;
        auto page = [&](uint32_t w) {
            return std::vector<TiffEntry>{t.shorts(256, {w}), t.shorts(257, {2}), t.shorts(258, {8})};
        };
        const uint32_t a = t.addIfd(page(1));
        const uint32_t b = t.addIfd(page(2));
        const uint32_t c = t.addIfd(page(3));
        t.setFirstIfd(a);
        // The links are set once the three directories exist, because a points forward to b and c
        // may point at itself, offsets that are not known while those directories are being added.
        t.setNext(a, b);
        t.setNext(b, c);
        t.setNext(c, loopTo == 0 ? a : loopTo == 1 ? b : c);
        t.padTo(t.bytes.size() + 100);
        const std::string path = dir.file("loop.tif");
        writeFile(path, t.bytes);
        SCOPED_TRACE(loopTo);
        NoLeaks leaks;
        // A looping chain has no end of its own, so a request for page INT32_MAX comes back
        // quickly only if the walk notices the loop.
        InfoOutcome out = infoOf(path, INT32_MAX);
        ASSERT_EQ(out.result, 1);
        // The exact stopping page depends on when the loop is noticed, so a range is checked. The
        // lower bound of 3 means that the distinct pages were all reached first.
        EXPECT_GE(+out.info.pageNumber, 3);
        EXPECT_LE(+out.info.pageNumber, 12) << "the loop is noticed within a few rounds";
        // Page k of the endless chain 1, 2, 3, then round the loop again.
        auto widthAt = [&](int32_t k) {
            if (k <= 3) return k;
            // loopTo pages lie before the loop, which leaves 3 - loopTo inside it. With loopTo 1
            // the loop is pages 2 and 3: k = 4 gives 1 + 1 + 0 % 2 = 2, k = 5 gives 3, and k = 6
            // gives 2 again.
            const int32_t loopLength = 3 - loopTo;
            return loopTo + 1 + (k - 4) % loopLength;
        };
        EXPECT_EQ(+out.info.width, widthAt(out.info.pageNumber))
            << "the page reported is the one the walk stands on";
    }
}

TEST(FileInfo, WalkStopsAtThePageLimit) {
    // 70000 tiny pages, each pointing at the next.
    TiffBytes t;
    // The count has to exceed kMaxChainPages, or the chain's own end would stop the walk before
    // the limit does.
    const uint32_t pages = 70000;
    // 2 bytes of entry count, two 12-byte entries and the 4-byte next offset make 30 bytes, so
    // directory i starts at 8 + 30 x i and its next offset sits at byte 26.
    const uint32_t ifdBytes = 2 + 2 * 12 + 4;
    t.setFirstIfd(8);
    t.padTo(8 + size_t(pages) * ifdBytes + 100);
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t at = 8 + i * ifdBytes;
        t.put16(at, 2);
        // Within an entry, tag, type, count and value start at bytes 0, 2, 4 and 8. The width is
        // the zero-based index, so page n has width n - 1. The cast wraps above 65535, so this
        // holds up to page 65536.
        t.put16(at + 2, 256), t.put16(at + 4, 3), t.put32(at + 6, 1), t.put16(at + 10, uint16_t(i));
        t.put16(at + 14, 257), t.put16(at + 16, 3), t.put32(at + 18, 1), t.put16(at + 22, 1);
        t.put32(at + 26, i + 1 < pages ? at + ifdBytes : 0);
    }
    TempDir dir;
    const std::string path = dir.file("long.tif");
    writeFile(path, t.bytes);
    NoLeaks leaks;
    InfoOutcome out = infoOf(path, INT32_MAX);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(out.info.pageNumber, int32_t(kMaxChainPages));
    // The width comes from the file and the page number from the walk's own count, so a record one
    // page behind or ahead of the count would show here.
    EXPECT_EQ(out.info.width, int32_t(kMaxChainPages - 1));
    InfoOutcome within = infoOf(path, 1000);
    EXPECT_EQ(within.info.pageNumber, 1000);
    EXPECT_EQ(within.info.width, 999);
}

TEST(FileInfo, NotDescribedLeavesTheRecordAlone) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    auto withCompression = [](uint16_t compression) {
        TiffBytes t;
        t.setFirstIfd(t.addIfd({t.shorts(256, {4}), t.shorts(257, {4}), t.shorts(259, {compression})}));
        t.padTo(200);
        return t.bytes;
    };
    auto subsampled = [] {
        TiffBytes t(true);
        t.setFirstIfd(t.addIfd({t.shorts(256, {4}), t.shorts(257, {4}), t.shorts(262, {6}),
                                t.shorts(530, {2, 4})}));
        t.padTo(200);
        return t.bytes;
    };
    // One row alone needs 3 x 0x7FFFFFFF bytes, over six thousand million, which no longer fits in
    // 32 bits even before the height is multiplied in.
    auto hugePage = [] {
        TiffBytes t;
        t.setFirstIfd(t.addIfd({t.longs(256, {0x7FFFFFFF}), t.longs(257, {0x7FFFFFFF}),
                                t.shorts(258, {8, 8, 8}), t.shorts(277, {3})}));
        t.padTo(200);
        return t.bytes;
    };
    // The refusals here give 0, apart from the 2 x 4 subsampling, which has -12 as a code of its
    // own.
    const Case cases[] = {
        {"not TIFF", std::vector<uint8_t>(100, 'x'), 0},
        {"empty", {}, 0},
        {"JPEG 2000 compression", withCompression(34712), 0},
        {"old JPEG compression", withCompression(6), 0},
        {"compression 0", withCompression(0), 0},
        {"compression 32774", withCompression(32774), 0},
        {"YCbCr 2 x 4", subsampled(), -12},
        {"a bitmap larger than 32-bit sizes", hugePage(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.tif");
        writeFile(path, c.bytes);
        NoLeaks leaks;
        InfoOutcome out = infoOf(path);
        EXPECT_EQ(out.result, c.expected);
        // The fill pattern has to survive in these fields, so that a refused file leaves no
        // half-written description behind. flags is the exception and reads 0.
        EXPECT_EQ(+out.info.format, 0x5A5A5A5A);
        EXPECT_EQ(+out.info.width, 0x5A5A5A5A);
        EXPECT_EQ(+out.info.pageNumber, 0x5A5A5A5A);
        EXPECT_EQ(+out.info.flags, 0u);
    }
}

TEST(FileInfo, EveryAllocationFailingInTurn) {
    TempDir dir;
    const std::string path = dir.file("alloc.tif");
    ASSERT_TRUE(writeTiff(path, {makePage(1, 1, 1, 8), makePage(5, 2, 3, 8)}));
    bool succeeded = false;
    // n moves the failing allocation one further in each round, until the query needs fewer than n
    // and succeeds. The bound of 20 keeps the loop finite, and the check after it catches a query
    // that still failed at 19.
    for (int32_t n = 1; n < 20 && !succeeded; ++n) {
        NoLeaks leaks;
        kernelTestFailAllocation(n);
        InfoOutcome out = infoOf(path, 2);
        // Reset before the assertion, because a failed ASSERT leaves the test at once and would
        // carry the setting into later tests.
        kernelTestFailAllocation(0);
        ASSERT_TRUE(out.result == -1 || out.result == 1) << "n = " << n << ": " << out.result;
        if (out.result == 1) {
            succeeded = true;
            // A failed allocation on page 2 must not be treated like a page that does not parse,
            // for which page 1 is reported with result 1. Asking for page 2 together with the 1
            // catches that mix-up.
            EXPECT_EQ(+out.info.pageNumber, 2);
            EXPECT_EQ(+out.info.format, FMT_TIF_LZW);
        }
    }
    EXPECT_TRUE(succeeded);
}

TEST(FileInfo, CorpusFilesGiveAResultAndMatchLibtiff) {
    VXTEST_REQUIRE_CORPUS();
    LibtiffDiagnostics quiet;
    int described = 0;
    for (const std::string& path : corpusFiles()) {
        SCOPED_TRACE(path);
        NoLeaks leaks;
        for (int32_t page : {1, 2, INT32_MAX}) {
            InfoOutcome out = infoOf(path, page);
            EXPECT_LE(out.result, 1);
            EXPECT_GE(out.result, -12);
            // Other pages are checked for the range of the result and no more, because TIFFOpen
            // leaves libtiff on the first directory and the comparison below reads its tags.
            if (out.result != 1 || page != 1) continue;
            ++described;
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            if (!tif) continue;
            uint32_t w = 0, h = 0;
            uint16_t orientation = 1;
            const bool known = TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) && TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
            TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
            TIFFClose(tif);
            if (!known) continue;
            // libtiff gives the stored size, while the record gives the size with the orientation
            // applied. Values 5 to 8 exchange rows and columns, so the sides are swapped before
            // comparing.
            if (orientation >= 5 && orientation <= 8) std::swap(w, h);
            EXPECT_EQ(uint32_t(out.info.width), w);
            EXPECT_EQ(uint32_t(out.info.height), h);
        }
    }
    // Without this the test would also pass if fltInfo described no first page in the whole
    // corpus.
    EXPECT_GT(described, 0);
}

}  // namespace
