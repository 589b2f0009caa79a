// faxDecode on damaged and hostile input: a result code or a complete,
// bounded delivery of damaged rows; never a read outside the data, a hang
// or a leak.
#include <tiffio.h>

#include <gtest/gtest.h>

#include "fax/fax_helpers.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace faxtest;

namespace {

const int32_t kCodings[] = {FAX_G3_1D, FAX_G3_2D, FAX_G4};

bool rowIsFiller(const std::vector<uint8_t>& row, uint8_t filler) {
    for (uint8_t b : row)
        if (b != filler) return false;
    return true;
}

// Pixel x of decoded row y.
bool pixel(const SinkLog& log, int32_t y, int32_t x) { return (log.rows[y][x / 8] >> (7 - x % 8)) & 1; }

std::string rowText(const SinkLog& log, int32_t y, int32_t width) {
    std::string s;
    for (int32_t x = 0; x < width; ++x) s += pixel(log, y, x) ? 'X' : '.';
    return s;
}

TEST(FaxDamage, RandomGarbageDeliversEveryRow) {
    vxtest::TempDir dir;
    for (int32_t coding : kCodings)
        for (int32_t lsb = 0; lsb < 2; ++lsb)
            for (int32_t width : {1, 37, 1728})
                for (uint32_t seed = 1; seed <= 12; ++seed) {
                    SCOPED_TRACE("coding " + std::to_string(coding) + " width " + std::to_string(width) +
                                 " seed " + std::to_string(seed));
                    std::vector<uint8_t> garbage = vxtest::randomBytes(1 + seed * 300, seed * 7919 + width);
                    // Some seeds get long zero stretches and EOL-like patterns.
                    if (seed % 3 == 0)
                        for (size_t i = 0; i < garbage.size(); i += 5) garbage[i] = 0;
                    if (seed % 4 == 0)
                        for (size_t i = 0; i + 1 < garbage.size(); i += 9) garbage[i] = 0, garbage[i + 1] = 0x10;
                    FaxLayout layout = writeRawStrip(dir.file("garbage.bin"), garbage, coding, width, 60);
                    if (lsb) layout.page.faxFlags |= FAX_LSB_FIRST;
                    layout.rowsPerStrip = 25;  // three strips, all in the same data
                    layout.offsets = {8, 8, 8 + uint32_t(garbage.size() / 2), 0};
                    layout.counts = {uint32_t(garbage.size()), uint32_t(garbage.size() / 2),
                                     uint32_t(garbage.size() - garbage.size() / 2), 0};
                    vxtest::NoLeaks noLeaks;
                    const DecodeRun run = decodeFile(dir.file("garbage.bin"), layout);
                    ASSERT_EQ(run.result, 1);
                    ASSERT_EQ(run.log.rows.size(), 60u);
                    EXPECT_TRUE(run.log.argumentsOk);
                }
}

// A strip cut short: the rows it still holds are exact, the rest is filler.
TEST(FaxDamage, TruncatedStripsKeepTheirFirstRows) {
    vxtest::TempDir dir;
    const Bilevel page = ditheredPage(200, 40, 77);
    const struct {
        uint16_t compression;
        uint32_t options;
    } codings[] = {{COMPRESSION_CCITTFAX3, 0}, {COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}, {COMPRESSION_CCITTFAX4, 0}};
    for (const auto& c : codings)
        for (uint16_t photometric : {uint16_t(0), uint16_t(1)}) {
            SCOPED_TRACE("compression " + std::to_string(c.compression) + " options " +
                         std::to_string(c.options) + " photometric " + std::to_string(photometric));
            const std::string path = dir.file("page.tif");
            ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{c.compression, c.options, 1, photometric}));
            FaxLayout layout;
            ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
            const std::vector<uint8_t> reference = clearPadding(vxtest::readScanlines(path), page.width);
            const uint8_t filler = photometric ? 0xFF : 0x00;
            for (uint32_t keep : {layout.counts[0] / 2, layout.counts[0] / 7, 1u, 0u}) {
                SCOPED_TRACE("bytes kept " + std::to_string(keep));
                FaxLayout cut = layout;
                cut.counts[0] = keep;
                vxtest::NoLeaks noLeaks;
                const DecodeRun run = decodeFile(path, cut);
                ASSERT_EQ(run.result, 1);
                ASSERT_EQ(run.log.rows.size(), 40u);
                // Rows wholly inside the kept bytes come out exact: with 1/7 of
                // the data at least the first four of forty rows.
                const int32_t exactRows = keep >= layout.counts[0] / 7 && keep > 1 ? 4 : 0;
                const std::vector<uint8_t> decoded = packRows(run.log, page.width);
                const uint32_t rowBytes = page.rowBytes();
                for (int32_t y = 0; y < exactRows; ++y) {
                    EXPECT_TRUE(std::equal(decoded.begin() + y * rowBytes, decoded.begin() + (y + 1) * rowBytes,
                                           reference.begin() + y * rowBytes))
                        << "row " << y;
                }
                EXPECT_TRUE(rowIsFiller(run.log.rows.back(), filler));
                if (keep == 0) {
                    for (const auto& row : run.log.rows) EXPECT_TRUE(rowIsFiller(row, filler));
                }
            }
        }
}

// Hand-built Group 3 damage, 16 pixels wide: the damaged row is white from
// where its codes stop (a run past the edge is dropped), and decoding picks
// up again at the next EOL.
TEST(FaxDamage, GroupThreeResynchronisesAtTheNextEol) {
    vxtest::TempDir dir;
    BitStream bits;
    // Row 0: white 10, then a black run of 10 that overruns the row.
    bits.putEol();
    bits.putRun(false, 10);
    bits.putRun(true, 10);
    // Row 1: exact.
    bits.putEol();
    bits.putRun(false, 4);
    bits.putRun(true, 12);
    // Row 2: white 3, then no valid code (eight zeros then ones), then junk.
    bits.putEol();
    bits.putRun(false, 3);
    bits.putBits("0000000011111010110");
    // Row 3: exact again.
    bits.putEol();
    bits.putRun(false, 1);
    bits.putRun(true, 2);
    bits.putRun(false, 13);
    // Row 4: an EOL too early (after white 5, black 2).
    bits.putEol();
    bits.putRun(false, 5);
    bits.putRun(true, 2);
    // Row 5: exact.
    bits.putEol();
    bits.putRun(false, 0);
    bits.putRun(true, 16);
    // Row 6: the data ends inside the row (white 6, black 3).
    bits.putEol();
    bits.putRun(false, 6);
    bits.putRun(true, 3);
    FaxLayout layout = writeRawStrip(dir.file("g3.bin"), bits.bytes(), FAX_G3_1D, 16, 8);
    vxtest::NoLeaks noLeaks;
    const DecodeRun run = decodeFile(dir.file("g3.bin"), layout);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.log.rows.size(), 8u);
    EXPECT_EQ(rowText(run.log, 0, 16), "................");
    EXPECT_EQ(rowText(run.log, 1, 16), "....XXXXXXXXXXXX");
    EXPECT_EQ(rowText(run.log, 2, 16), "................");
    EXPECT_EQ(rowText(run.log, 3, 16), ".XX.............");
    EXPECT_EQ(rowText(run.log, 4, 16), ".....XX.........");
    EXPECT_EQ(rowText(run.log, 5, 16), "XXXXXXXXXXXXXXXX");
    EXPECT_EQ(rowText(run.log, 6, 16), "......XXX.......");
    EXPECT_EQ(rowText(run.log, 7, 16), "................");  // no data left
}

// Two-dimensional damage: an extension code, a vertical mode left of the
// row start or of a0, a 2D row at the strip start (decoded against white).
TEST(FaxDamage, TwoDimensionalGroupThreeResynchronises) {
    vxtest::TempDir dir;
    BitStream bits;
    // Row 0: 2D at the strip start, against the all-white reference:
    // horizontal white 4 black 4 (a0 = 8, white again), then V0 against the
    // reference's end (b1 = 16): white to the end.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("001");
    bits.putRun(false, 4);
    bits.putRun(true, 4);
    bits.putBits("1");
    // Row 1: 2D, V0 (b1 = 4: black from 4), then an extension code.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("1");
    bits.putBits("0000001111");
    // Row 2: 1D, exact.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 8);
    bits.putRun(true, 8);
    // Row 3: 2D against [8]: VL3 (b1 = 8 -> 5), VL3 (b1 = 16 -> 13), V0.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("0000010" "0000010" "1");
    // Row 4: 2D against [5, 13]: VL3 (-> 2), VL3 (-> 10), V0.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("0000010" "0000010" "1");
    // Row 5: 2D against [2, 10]: VL3 puts a1 at -1, left of the row.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("0000010" "0000010" "1");
    // Row 6: 1D exact.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 15);
    bits.putRun(true, 1);
    // Row 7: 2D against [15]: horizontal white 13 black 1 (a0 = 14), then
    // VL3 puts a1 at 12, inside the row but left of a0: white from a0 on.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("001");
    bits.putRun(false, 13);
    bits.putRun(true, 1);
    bits.putBits("0000010" "1");
    FaxLayout layout = writeRawStrip(dir.file("g32d.bin"), bits.bytes(), FAX_G3_2D, 16, 8);
    vxtest::NoLeaks noLeaks;
    const DecodeRun run = decodeFile(dir.file("g32d.bin"), layout);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.log.rows.size(), 8u);
    EXPECT_EQ(rowText(run.log, 0, 16), "....XXXX........");
    EXPECT_EQ(rowText(run.log, 1, 16), "....XXXXXXXXXXXX");
    EXPECT_EQ(rowText(run.log, 2, 16), "........XXXXXXXX");
    EXPECT_EQ(rowText(run.log, 3, 16), ".....XXXXXXXX...");
    EXPECT_EQ(rowText(run.log, 4, 16), "..XXXXXXXX......");
    EXPECT_EQ(rowText(run.log, 5, 16), "................");  // broke before its first code
    EXPECT_EQ(rowText(run.log, 6, 16), "...............X");
    EXPECT_EQ(rowText(run.log, 7, 16), ".............X..");
}

// Two-dimensional codes that reach past the right edge are dropped and the
// rest of their row is white, and the next row decodes exactly; a row whose
// EOL is missing is damage that costs the rows after it, never a row outside
// the page.
TEST(FaxDamage, TwoDimensionalOverrunsAndAMissingEol) {
    vxtest::TempDir dir;
    BitStream bits;
    // Row 0: 1D, black from 12.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 12);
    bits.putRun(true, 4);
    // Row 1: 2D against [12]: VR3 puts a1 at 15, then VR3 again against the
    // row's end (b1 = 16): a1 at 19, past the edge.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("0000011" "0000011");
    // Row 2: 1D exact.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 2);
    bits.putRun(true, 6);
    bits.putRun(false, 8);
    // Row 3: 2D, horizontal mode with runs 10 and 20 that overrun the row.
    bits.putEol();
    bits.putBits("0");
    bits.putBits("001");
    bits.putRun(false, 10);
    bits.putRun(true, 20);
    // Row 4: 1D exact, and its EOL is left out before row 5's data.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 16);
    bits.putBits("1");
    bits.putRun(false, 3);
    bits.putRun(true, 13);
    // Row 6: 1D exact, after a proper EOL.
    bits.putEol();
    bits.putBits("1");
    bits.putRun(false, 7);
    bits.putRun(true, 9);
    FaxLayout layout = writeRawStrip(dir.file("g32d.bin"), bits.bytes(), FAX_G3_2D, 16, 7);
    vxtest::NoLeaks noLeaks;
    const DecodeRun run = decodeFile(dir.file("g32d.bin"), layout);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.log.rows.size(), 7u);
    EXPECT_EQ(rowText(run.log, 0, 16), "............XXXX");
    EXPECT_EQ(rowText(run.log, 2, 16), "..XXXXXX........");
    EXPECT_EQ(rowText(run.log, 1, 16), "................");
    EXPECT_EQ(rowText(run.log, 3, 16), "................");
    EXPECT_EQ(rowText(run.log, 4, 16), "................");
}

// Group 4 has no EOLs: damage ends the strip, the next strip starts afresh.
TEST(FaxDamage, GroupFourDamageEndsOnlyItsStrip) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(300, 20, 5);
    const std::string path = dir.file("g4.tif");
    ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX4, 0, 1, 0, 10}));
    FaxLayout layout;
    ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
    ASSERT_EQ(layout.offsets.size(), 3u);
    // Strip 0 made to start with an extension code (uncompressed mode).
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    bytes[layout.offsets[0]] = 0x02;  // 0000001 0
    const std::string damaged = dir.file("damaged.tif");
    vxtest::writeFile(damaged, bytes);
    const std::vector<uint8_t> reference = clearPadding(vxtest::readScanlines(path), page.width);
    vxtest::NoLeaks noLeaks;
    const DecodeRun run = decodeFile(damaged, layout);
    ASSERT_EQ(run.result, 1);
    ASSERT_EQ(run.log.rows.size(), 20u);
    for (int32_t y = 0; y < 10; ++y) EXPECT_TRUE(rowIsFiller(run.log.rows[y], 0)) << "row " << y;
    const std::vector<uint8_t> decoded = packRows(run.log, page.width);
    const size_t half = size_t(page.rowBytes()) * 10;
    EXPECT_TRUE(std::equal(decoded.begin() + half, decoded.end(), reference.begin() + half));
}

TEST(FaxDamage, AbsurdGeometryIsRefusedBeforeAnyAllocation) {
    vxtest::TempDir dir;
    const std::vector<uint8_t> strip(16, 0x55);
    struct Case {
        const char* name;
        int32_t rowWidth, width, height, coding;
        int32_t expected;
    };
    const Case cases[] = {
        {"row width 0", 0, 16, 4, FAX_G4, VX_ERR_LAYOUT},
        {"row width -5", -5, 16, 4, FAX_G4, VX_ERR_LAYOUT},
        {"row width above the limit", FAX_MAX_WIDTH + 1, 16, 4, FAX_G4, VX_ERR_LAYOUT},
        {"row width INT32_MIN", INT32_MIN, 16, 4, FAX_G3_1D, VX_ERR_LAYOUT},
        {"height 0", 16, 16, 0, FAX_G3_2D, VX_ERR_LAYOUT},
        {"height -1", 16, 16, -1, FAX_G3_2D, VX_ERR_LAYOUT},
        {"coding 65", 16, 16, 4, 65, VX_ERR_COMPRESSION},
        {"coding 0", 16, 16, 4, 0, VX_ERR_COMPRESSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaxLayout layout = writeRawStrip(dir.file("strip.bin"), strip, c.coding, c.width, 4);
        layout.rowWidth = c.rowWidth;
        layout.page.height = c.height;
        const int32_t file = kernelOpen(dir.file("strip.bin").c_str(), KERNEL_O_RDONLY | KERNEL_O_BINARY, 0);
        BitmapDescriptor target{};
        kernelInitBitmap(&target, 16, 4, 1);
        FaxStripLayout strips = layout.strips();
        SinkLog log;
        log.target = &target;
        const int64_t allocations = kernelTestAllocationCount();
        EXPECT_EQ(faxDecode(nullptr, file, &layout.page, &strips, kCallbackParam, &target,
                            [](VxHostParam, BitmapDescriptor*, uint8_t*, uint32_t, int32_t, int32_t, VxHostParam) {
                                ADD_FAILURE() << "sink called";
                                return int32_t(1);
                            },
                            1, 0),
                  c.expected);
        EXPECT_EQ(kernelTestAllocationCount(), allocations);
        kernelClose(file);
    }
    // A page width beyond the limit, a target of the wrong depth or with too
    // short rows, null records.
    FaxLayout layout = writeRawStrip(dir.file("strip.bin"), strip, FAX_G4, 16, 4);
    const int32_t file = kernelOpen(dir.file("strip.bin").c_str(), KERNEL_O_RDONLY | KERNEL_O_BINARY, 0);
    RowCallback sink = [](VxHostParam, BitmapDescriptor*, uint8_t*, uint32_t, int32_t, int32_t, VxHostParam) {
        return int32_t(1);
    };
    BitmapDescriptor target{};
    kernelInitBitmap(&target, 16, 4, 1);
    FaxStripLayout strips = layout.strips();
    FaxPageRecord page = layout.page;
    page.width = FAX_MAX_WIDTH + 1;
    EXPECT_EQ(faxDecode(nullptr, file, &page, &strips, 0, &target, sink, 1, 0), VX_ERR_LAYOUT);
    page = layout.page;
    BitmapDescriptor deep{};
    kernelInitBitmap(&deep, 16, 4, 8);
    EXPECT_EQ(faxDecode(nullptr, file, &page, &strips, 0, &deep, sink, 1, 0), VX_ERR_LAYOUT);
    BitmapDescriptor narrow = target;
    narrow.bytesPerLine = 1;
    EXPECT_EQ(faxDecode(nullptr, file, &page, &strips, 0, &narrow, sink, 1, 0), VX_ERR_LAYOUT);
    FaxStripLayout noTables = strips;
    noTables.stripOffsets = nullptr;
    EXPECT_EQ(faxDecode(nullptr, file, &page, &noTables, 0, &target, sink, 1, 0), VX_ERR_LAYOUT);
    EXPECT_EQ(faxDecode(nullptr, file, nullptr, &strips, 0, &target, sink, 1, 0), VX_ERR_PARAMETER);
    EXPECT_EQ(faxDecode(nullptr, file, &page, nullptr, 0, &target, sink, 1, 0), VX_ERR_PARAMETER);
    EXPECT_EQ(faxDecode(nullptr, file, &page, &strips, 0, nullptr, sink, 1, 0), VX_ERR_PARAMETER);
    EXPECT_EQ(faxDecode(nullptr, file, &page, &strips, 0, &target, nullptr, 1, 0), VX_ERR_PARAMETER);
    EXPECT_EQ(faxDecode(nullptr, -1, &page, &strips, 0, &target, sink, 1, 0), VX_ERR_SEEK);
    kernelClose(file);
}

// Strip tables that point nowhere: the rows come out as filler (white as the
// page shows it), byte counts past the end are cut to the file.
TEST(FaxDamage, StripTablesThatPointNowhere) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(500, 30, 9);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 1, 0, 10}));
    FaxLayout layout;
    ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
    ASSERT_EQ(layout.offsets.size(), 4u);
    const std::vector<uint8_t> reference = clearPadding(vxtest::readScanlines(path), page.width);
    const size_t fileSize = vxtest::readFile(path).size();
    const size_t third = size_t(page.rowBytes()) * 10;
    for (bool blackIsZero : {false, true}) {
        const uint8_t filler = blackIsZero ? 0xFF : 0x00;
        struct Case {
            const char* name;
            int strip;  // the strip changed
            uint32_t offset, count;
            bool stripIsFiller;
            bool endTables;  // the table ends before this strip
        };
        const Case cases[] = {
            {"zero byte count", 1, layout.offsets[1], 0, true, false},
            {"offset past the end", 1, uint32_t(fileSize + 100), layout.counts[1], true, false},
            {"offset at the end", 1, uint32_t(fileSize), 50, true, false},
            {"offset 4 GiB - 1", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, true, false},
            {"count past the end", 2, layout.offsets[2], 0xFFFFFFF0u, false, false},
            {"tables end early", 2, 0, 0, true, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (blackIsZero ? ", black is zero" : ""));
            FaxLayout bad = layout;
            if (blackIsZero) bad.page.faxFlags |= FAX_BLACK_IS_ZERO;
            bad.offsets[c.strip] = c.offset;
            bad.counts[c.strip] = c.count;
            if (c.endTables) bad.offsets.resize(size_t(c.strip) + 1), bad.counts.resize(size_t(c.strip) + 1);
            vxtest::NoLeaks noLeaks;
            const DecodeRun run = decodeFile(path, bad);
            ASSERT_EQ(run.result, 1);
            ASSERT_EQ(run.log.rows.size(), 30u);
            const std::vector<uint8_t> decoded = packRows(run.log, page.width);
            for (int s = 0; s < 3; ++s) {
                if (s == c.strip && c.stripIsFiller) {
                    for (int32_t y = s * 10; y < s * 10 + 10; ++y)
                        EXPECT_TRUE(rowIsFiller(run.log.rows[y], filler)) << "row " << y;
                } else {
                    EXPECT_TRUE(std::equal(decoded.begin() + s * third, decoded.begin() + (s + 1) * third,
                                           reference.begin() + s * third))
                        << "strip " << s;
                }
            }
        }
    }
}

TEST(FaxDamage, AllocationFailuresGiveMinusOneAndLeakNothing) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(700, 12, 13);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX4}));
    FaxLayout layout;
    ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
    int32_t result = 0;
    int32_t failures = 0;
    for (int32_t n = 1; n < 10 && result != 1; ++n) {
        vxtest::NoLeaks noLeaks;
        kernelTestFailAllocation(n);
        const DecodeRun run = decodeFile(path, layout);
        kernelTestFailAllocation(0);
        result = run.result;
        if (result != 1) {
            EXPECT_EQ(result, VX_ERR_NO_MEMORY) << "allocation " << n;
            EXPECT_TRUE(run.log.rows.empty());
            ++failures;
        }
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(failures, 2);  // the work block and the strip buffer
}

}  // namespace
