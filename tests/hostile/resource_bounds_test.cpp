// The bounds of include/vxtiff/vxtiff.h: small files that declare vast pages,
// vast tables, empty strips, codes that never finish a row and chains that
// loop. Each call ends with a result code before any large allocation, or
// does work bounded by what the file holds (and the host may stop a page of
// blank rows, as it would).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hostile/hostile_files.h"
#include "kernel_bitmap.h"
#include "save_host.h"
#include "support/test_support.h"
#include "vxkernel.h"

#if VXTIFF_HAVE_DEFLATE
#include <libdeflate.h>
#endif

using hostile::PageSpec;

namespace {

// Far below every page these files declare (a gigabyte and more), above the
// row buffers, decoder tables and fax change lists the loads need.
constexpr int64_t kSmallPeak = 4 << 20;

// Bits of a code pattern, most significant first, repeated to fill bytes.
std::vector<uint8_t> repeatedCodes(const std::string& bits, size_t bytes) {
    std::vector<uint8_t> out(bytes, 0);
    for (size_t i = 0; i < bytes * 8; ++i)
        if (bits[i % bits.size()] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
}

// Modified Huffman codes of white and black runs of length 0.
const std::string kWhiteZero = "00110101";
const std::string kBlackZero = "0000110111";
// Group 4 horizontal mode with two runs of 0: no pixel is coded.
const std::string kEmptyHorizontal = "001" + kWhiteZero + kBlackZero;

PageSpec bilevel(uint32_t width, uint32_t height, uint32_t compression, std::vector<uint8_t> data) {
    PageSpec s;
    s.width = width;
    s.height = height;
    s.bits = 1;
    s.photometric = 0;
    s.compression = compression;
    s.data = std::move(data);
    return s;
}

// Strips of no bytes at all, one row each.
PageSpec emptyStrips(uint32_t width, uint32_t height, uint32_t bits, uint32_t compression) {
    PageSpec s;
    s.width = width;
    s.height = height;
    s.bits = bits;
    s.photometric = bits == 1 ? 0 : 1;
    s.compression = compression;
    s.rowsPerStrip = 1;
    s.stripBytes.assign(height, 0);
    return s;
}

#if VXTIFF_HAVE_DEFLATE
// A zlib stream of bytes zeros.
std::vector<uint8_t> deflateBomb(size_t bytes) {
    const std::vector<uint8_t> zeros(bytes, 0);
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(12);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(compressor, bytes));
    out.resize(libdeflate_zlib_compress(compressor, zeros.data(), bytes, out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}
#endif

struct LoadBound {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    int32_t result;
    int64_t rows;            // rows the host is given
    int64_t stopAfter = 0;   // the host stops the load after this many rows
    uint32_t flags = 0;
    int64_t peak = kSmallPeak;  // the most the module may hold at once
};

// A failing case is named, not dumped as bytes.
void PrintTo(const LoadBound& c, std::ostream* os) { *os << c.name; }

std::vector<LoadBound> loadBounds() {
    const std::vector<uint8_t> kilobyte = hostile::noise(1000, 71);
    auto file = [](PageSpec s) { return [s] { return hostile::pageFile(s); }; };
    std::vector<LoadBound> cases;

    // A 100000 x 100000 bilevel page (1.25 GB) from a 1 KB file.
    const PageSpec vast = bilevel(100000, 100000, 1, kilobyte);
    cases.push_back({"VastPageDeliversBlankRowsUntilTheHostStops", file(vast), hostile::kHostStop, 3000, 3000});
    cases.push_back({"VastLzwPage", file([&] { PageSpec s = vast; s.compression = 5; return s; }()),
                     hostile::kHostStop, 3000, 3000});
#if VXTIFF_HAVE_DEFLATE
    cases.push_back({"VastDeflatePageOfNoise", file([&] { PageSpec s = vast; s.compression = 8; return s; }()),
                     hostile::kHostStop, 3000, 3000});
    // A kilobyte of zlib stream that inflates to a megabyte of white: the
    // strip's buffer stays within what its bytes can fill.
    cases.push_back({"VastDeflatePageOfOneBomb", file([&] {
                         PageSpec s = vast;
                         s.compression = 8;
                         s.data = deflateBomb(1 << 20);
                         return s;
                     }()), hostile::kHostStop, 3000, 3000});
#endif
    cases.push_back({"VastGroup4Page", file([&] { PageSpec s = vast; s.compression = 4; return s; }()),
                     hostile::kHostStop, 3000, 3000});
    cases.push_back({"VastRotatedPageIsRefused", file([&] { PageSpec s = vast; s.orientation = 6; return s; }()), -1, 0});
    cases.push_back({"VastMirroredPageIsRefused", file([&] { PageSpec s = vast; s.orientation = 2; return s; }()), -1, 0});
    cases.push_back({"VastRotatedPageInTheCallersOrientation",
                     file([&] { PageSpec s = vast; s.orientation = 6; return s; }()), hostile::kHostStop, 3000, 3000,
                     LOAD_KEEP_ORIENTATION});
    // 300 million pixels by 4 rows, which 20 KB of LZW codes could fill;
    // turned, each of its 300 million rows is padded to 4 bytes (1.2 GB).
    cases.push_back({"TurnOfAPageFourRowsHighIsRefused", file([] {
                         PageSpec s = bilevel(300000000, 4, 5, hostile::noise(20000, 74));
                         s.orientation = 6;
                         return s;
                     }()), -1, 0});
    cases.push_back({"VastPlanarPageIsRefused", file([&] {
                         // 20000 x 20000 RGB: 1.2 GB of planes.
                         PageSpec s = vast;
                         s.width = s.height = 20000;
                         s.bits = 8;
                         s.samples = 3;
                         s.photometric = 2;
                         s.planar = 2;
                         s.stripBytes = {400, 300, 300};
                         return s;
                     }()), -1, 0});
    cases.push_back({"VastPlanarYCbCrPageIsRefused", file([&] {
                         // 20000 x 20000 YCbCr, 2 x 2 (no subsampling entry): 600 MB of planes.
                         PageSpec s = vast;
                         s.width = s.height = 20000;
                         s.bits = 8;
                         s.samples = 3;
                         s.photometric = 6;
                         s.planar = 2;
                         s.stripBytes = {400, 300, 300};
                         return s;
                     }()), -1, 0});
    cases.push_back({"TileBandOfTheWholePageIsRefused", file([&] {
                         PageSpec s = vast;
                         s.tileWidth = 16;
                         s.tileLength = 100000;
                         return s;
                     }()), -1, 0});
    cases.push_back({"ModifiedHuffmanStripOfHalfThePageIsRefused", file([&] {
                         PageSpec s = vast;
                         s.compression = 2;
                         s.rowsPerStrip = 50000;
                         s.stripBytes = {500, 500};
                         return s;
                     }()), -1, 0});
    // One row of 100 MB.
    cases.push_back({"RowOf100MegabytesIsRefused", file([&] {
                         PageSpec s;
                         s.width = 100000000;
                         s.height = 1;
                         s.data = kilobyte;
                         return s;
                     }()), -1, 0});

    // Tables and directories larger than their file.
    cases.push_back({"StripTableOfABillionEntries", file([&] {
                         PageSpec s;
                         s.data = hostile::noise(64, 72);
                         vxtest::TiffBytes t;
                         s.extra.push_back(t.rawEntry(273, 4, 1000000000u, 8));
                         return s;
                     }()), -9, 0});
    cases.push_back({"ByteCountTableOfABillionEntries", file([&] {
                         PageSpec s;
                         s.data = hostile::noise(64, 72);
                         vxtest::TiffBytes t;
                         s.extra.push_back(t.rawEntry(279, 3, 1000000000u, 8));
                         return s;
                     }()), -9, 0});
    cases.push_back({"DirectoryOf32767EntriesInAHundredBytes", [] {
                         vxtest::TiffBytes t;
                         t.setFirstIfd(8);
                         t.put16(8, 0x7FFF);
                         t.padTo(100);
                         return t.bytes;
                     }, -9, 0, 0, 0, 64 << 10});

    // Strips and tiles of no bytes: blank rows, one small buffer each.
    cases.push_back({"EmptyUncompressedStrips", file(emptyStrips(40, 3000, 8, 1)), 1, 3000});
    cases.push_back({"EmptyPackBitsStrips", file(emptyStrips(40, 3000, 8, 32773)), 1, 3000});
    cases.push_back({"EmptyLzwStrips", file(emptyStrips(40, 3000, 8, 5)), 1, 3000});
    cases.push_back({"EmptyModifiedHuffmanStrips", file(emptyStrips(64, 3000, 1, 2)), 1, 3000});
    cases.push_back({"EmptyGroup4Strips", file(emptyStrips(64, 3000, 1, 4)), 1, 3000});
    cases.push_back({"EmptyLzwTiles", file([] {
                         PageSpec s = emptyStrips(160, 160, 8, 5);
                         s.rowsPerStrip = 0;
                         s.tileWidth = s.tileLength = 16;
                         s.stripBytes.assign(100, 0);
                         return s;
                     }()), 1, 160});

    // Codes that never end a row: the data runs out and the rows are blank.
    const std::vector<uint8_t> zeroRuns = repeatedCodes(kWhiteZero + kBlackZero, 4000);
    cases.push_back({"ModifiedHuffmanZeroRuns", file(bilevel(64, 50, 2, zeroRuns)), 1, 50});
    cases.push_back({"ModifiedHuffmanZeroRunsInStrips", file([&] {
                         PageSpec s = bilevel(64, 50, 2, zeroRuns);
                         s.rowsPerStrip = 10;
                         s.stripBytes.assign(5, 800);
                         return s;
                     }()), 1, 50});
    cases.push_back({"Group3ZeroRuns", file(bilevel(64, 50, 3, zeroRuns)), 1, 50});
    cases.push_back({"Group4EmptyHorizontalModes", file(bilevel(64, 50, 4, repeatedCodes(kEmptyHorizontal, 4000))), 1, 50});
    // LZW clear codes (256 in 9 bits) and PackBits no-ops (128) only.
    cases.push_back({"LzwClearCodesOnly", file([] {
                         PageSpec s;
                         s.width = 40;
                         s.height = 30;
                         s.compression = 5;
                         s.data = repeatedCodes("100000000", 4000);
                         return s;
                     }()), 1, 30});
    cases.push_back({"PackBitsNoOperationsOnly", file([] {
                         PageSpec s;
                         s.width = 40;
                         s.height = 30;
                         s.compression = 32773;
                         s.data.assign(4000, 128);
                         return s;
                     }()), 1, 30});
    return cases;
}

class LoadBounds : public ::testing::TestWithParam<LoadBound> {};

TEST_P(LoadBounds, EndBeforeALargeAllocation) {
    const LoadBound& c = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("bound.tif");
    const std::vector<uint8_t> bytes = c.file();
    ASSERT_LT(bytes.size(), 40000u);
    vxtest::writeFile(path, bytes);
    vxtest::NoLeaks noLeaks;
    const hostile::LoadProbe probe = hostile::probeLoad(path, 1, c.flags, c.stopAfter, c.stopAfter ? 1 : 8);
    EXPECT_EQ(probe.result, c.result);
    EXPECT_EQ(probe.rows, c.rows);
    EXPECT_LT(probe.peakBytes, c.peak);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadBounds, ::testing::ValuesIn(loadBounds()),
                         [](const ::testing::TestParamInfo<LoadBound>& info) { return info.param.name; });

// A turned copy is made only as large as twice what the strip data can
// fill: a pixel a byte for 8-bit samples as stored, 64 pixels a byte as
// PackBits runs. A 4096 x 4104 grey page turns into 16.8 MB, more than is
// made for any page: it turns from data for half its pixels, and is refused
// a byte short of that.
struct FillBound {
    const char* name;
    uint32_t compression;
    uint32_t storedBytes;
    int32_t result;
    int64_t rows;
};

void PrintTo(const FillBound& c, std::ostream* os) { *os << c.name; }

constexpr uint32_t kTurnedWidth = 4096, kTurnedHeight = 4104;
constexpr uint32_t kHalfTurnedPage = kTurnedWidth * kTurnedHeight / 2;

class TurnedCopyBound : public ::testing::TestWithParam<FillBound> {};

TEST_P(TurnedCopyBound, FollowsWhatTheStripsCanFill) {
    const FillBound& c = GetParam();
    PageSpec s;
    s.width = kTurnedWidth;
    s.height = kTurnedHeight;
    s.compression = c.compression;
    s.orientation = 6;
    s.data.assign(c.storedBytes, 0);
    for (size_t i = 0; i < s.data.size(); i += 2) s.data[i] = 0x81;  // PackBits: runs of 128 zeros
    vxtest::TempDir dir;
    const std::string path = dir.file("turned.tif");
    vxtest::writeFile(path, hostile::pageFile(s));
    vxtest::NoLeaks noLeaks;
    const hostile::LoadProbe probe = hostile::probeLoad(path);
    EXPECT_EQ(probe.result, c.result);
    EXPECT_EQ(probe.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnedCopyBound,
    ::testing::Values(FillBound{"UncompressedHalfThePage", 1, kHalfTurnedPage, 1, kTurnedWidth},
                      FillBound{"UncompressedAByteShort", 1, kHalfTurnedPage - 1, -1, 0},
                      FillBound{"PackBitsHalfThePage", 32773, kHalfTurnedPage / 64, 1, kTurnedWidth},
                      FillBound{"PackBitsAByteShort", 32773, kHalfTurnedPage / 64 - 1, -1, 0}),
    [](const ::testing::TestParamInfo<FillBound>& info) { return info.param.name; });

// Describing a vast page costs nothing: the page is only described.
TEST(QueryBounds, VastPageIsDescribed) {
    vxtest::TempDir dir;
    const std::string path = dir.file("vast.tif");
    PageSpec s = bilevel(100000, 100000, 4, hostile::noise(1000, 73));
    s.orientation = 6;
    vxtest::writeFile(path, hostile::pageFile(s));
    vxtest::NoLeaks noLeaks;
    kernelTestResetPeak();
    const int64_t before = kernelTestPeakBytes();
    FileInfoRecord info{};
    EXPECT_EQ(hostile::probeInfo(path, 1, &info), 1);
    EXPECT_EQ(info.width, 100000);
    EXPECT_EQ(info.height, 100000);
    EXPECT_LT(kernelTestPeakBytes() - before, kSmallPeak);
}

// A chain of three pages whose last points back at the first: the queries
// and an append that walk to a page beyond it stop on the loop.
TEST(QueryBounds, LoopingChainEndsEveryWalk) {
    vxtest::TempDir dir;
    const std::string path = dir.file("loop.tif");
    vxtest::TiffBytes t;
    std::vector<uint32_t> ifds;
    for (uint32_t page = 0; page < 3; ++page) {
        const uint32_t data = t.append(std::vector<uint8_t>(16, uint8_t(page)));
        ifds.push_back(t.addIfd({t.longs(256, {4}), t.longs(257, {4}), t.shorts(258, {8}), t.shorts(262, {1}),
                                 t.ascii(270, "page " + std::to_string(page + 1)), t.longs(273, {data}),
                                 t.longs(279, {16})}));
    }
    t.setFirstIfd(ifds[0]);
    t.setNext(ifds[0], ifds[1]);
    t.setNext(ifds[1], ifds[2]);
    t.setNext(ifds[2], ifds[0]);
    t.padTo(t.bytes.size() + 100);  // directories near the end are not followed
    vxtest::writeFile(path, t.bytes);

    vxtest::NoLeaks noLeaks;
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest tag{};
    tag.fileName = path.c_str();
    tag.tag = 270;
    tag.typeOut = &type;
    tag.countOut = &count;
    tag.options.pageNumber = INT32_MAX;
    tag.format = FMT_TIF;
    EXPECT_EQ(fltGetTag(&tag), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(count, 7u);

    char text[16] = {};
    CommentRequest comment{};
    comment.fileName = path.c_str();
    comment.commentIndex = 3;  // ImageDescription
    comment.buffer = text;
    comment.bufferSize = sizeof text;
    comment.pageNumber = INT32_MAX;
    comment.format = FMT_TIF;
    EXPECT_EQ(fltComment(&comment), 7);
    EXPECT_EQ(std::string(text).substr(0, 5), "page ");

    // The append finds no last page to link from before the loop: it ends
    // with a result (either an appended page or a refusal), not a hang.
    vxhost::Picture picture;
    ASSERT_TRUE(vxhost::makePicture(picture, 3, 2, vxhost::PixelKind::Grey));
    vxhost::OwnedBitmap bitmap;
    std::string error;
    ASSERT_TRUE(vxhost::pictureToBitmap(picture, bitmap, error)) << error;
    vxhost::SaveSettings settings;
    settings.bits = 8;
    settings.append = true;
    const int32_t saved = vxhost::savePage(path, bitmap.d, settings);
    EXPECT_TRUE(saved == 1 || saved < 0) << saved;
}

}  // namespace
