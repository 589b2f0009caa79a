// Outside input: hand-made and patched files whose sizes, tables, offsets or
// chains are wrong. Each answers a result code from the tables (or loads what
// can be loaded), with no read or write outside a buffer, no hang and no
// leak; and every allocation failing in turn ends the load cleanly.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "load/expected_rows.h"
#include "load/load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"
#include "support/tiff_layout.h"
#include "support/tiff_fixture.h"

using loadtest::LoadedPage;
using loadtest::LoadOptions;
using vxtest::RawTiff;

namespace {

// Low byte first, so this reads Intel files only. There is no bounds check: at + 1 must lie inside
// b, which holds for positions that locateValue found in a whole file.
uint32_t get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Bytes 78 56 34 12 (hex) give 0x12345678. The top byte is widened to uint32_t before its shift,
// because a value of 0x80 or more shifted by 24 does not fit an int.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
// Writes the low byte first and overwrites exactly four bytes. The vector does not grow, so the
// four bytes must already be there.
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Where value index of a SHORT or LONG entry of the first IFD of an Intel
// file lies, and its size; false when the entry or the value is not there.
bool locateValue(const std::vector<uint8_t>& b, uint16_t tag, uint32_t index, size_t* at, uint32_t* size) {
    // The layout is parsed anew on each call, so positions follow the bytes as they are now,
    // including earlier patches. A file without a readable directory gives no pages and is
    // answered with false.
    const vxtest::Layout layout = vxtest::parseLayout(b);
    if (layout.pages.empty()) return false;
    const vxtest::LayoutEntry* e = layout.pages[0].find(tag);
    if (e == nullptr) return false;
    *size = e->type == 3 ? 2 : 4;
    // An index past the count fails here, after *size has been set but before *at is touched, so
    // callers may use the two only when true comes back. Values of four bytes or less in total lie
    // in the entry itself, 8 bytes in: two SHORTs sit at e->at + 8 and + 10. Longer arrays lie
    // where the field points: LONG number 1 of five is at e->field + 4.
    if (index >= e->count) return false;
    *at = e->count * *size <= 4 ? e->at + 8 + index * *size : e->field + index * *size;
    return true;
}

// Sets value index of a SHORT or LONG entry of the first IFD of an Intel file.
bool patchValue(std::vector<uint8_t>& b, uint16_t tag, uint32_t index, uint32_t value) {
    // The entry keeps its stored type, so a value too large for a SHORT is cut to its low 16 bits:
    // 0xFFFFFFF0 is stored as 0xFFF0. The cases that patch huge counts still get one far beyond
    // their small files either way.
    size_t at = 0;
    uint32_t size = 0;
    if (!locateValue(b, tag, index, &at, &size)) return false;
    if (size == 2) {
        b[at] = uint8_t(value);
        b[at + 1] = uint8_t(value >> 8);
    } else {
        set32(b, at, value);
    }
    return true;
}

// Value index of a SHORT or LONG entry of the first IFD of an Intel file; 0
// when it is not there.
uint32_t valueOf(const std::vector<uint8_t>& b, uint16_t tag, uint32_t index = 0) {
    // A stored 0 and a missing entry look the same to the caller. The tests therefore assert a
    // nonzero result before they use it as a file position or a count.
    size_t at = 0;
    uint32_t size = 0;
    if (!locateValue(b, tag, index, &at, &size)) return 0;
    return size == 2 ? get16(b, at) : get32(b, at);
}

// A libtiff-written page, patched.
std::vector<uint8_t> writtenPage(const vxtest::TiffPage& p) {
    vxtest::TempDir dir;
    const std::string path = dir.file("w.tif");
    // A failed write gives an empty vector, which AnswersAResultCode reports through its check
    // that the file is not empty.
    if (!vxtest::writeTiff(path, {p})) return {};
    return vxtest::readFile(path);
}

// One byte per pixel, with a seed made from the size, so calling it again with the same size gives
// the same pixels; LzwByteCountsFarBeyondTheFile relies on that for its expected rows. Callers
// that change the depth or the samples per pixel must replace or resize data to match.
vxtest::TiffPage grey(uint32_t w, uint32_t h, uint16_t compression, uint32_t rowsPerStrip) {
    vxtest::TiffPage p;
    p.width = w;
    p.height = h;
    p.compression = compression;
    p.rowsPerStrip = rowsPerStrip;
    p.data = vxtest::randomBytes(size_t(w) * h, w + h);
    return p;
}

// Takes the file by value, so closing the directory changes this copy and the caller's RawTiff
// stays open for more entries.
std::vector<uint8_t> raw(RawTiff t) {
    t.finishIfd();
    return t.bytes;
}

// One bad file and what loading it must give. A null check means that the result code and the
// host's two flags are the whole expectation, for files whose pixels are not predicted.
struct BadCase {
    const char* name;
    // A function rather than the bytes, so that a file is built when its case runs and not while
    // the list of cases is put together.
    std::function<std::vector<uint8_t>()> file;
    int32_t result;
    LoadOptions options;
    std::function<void(const LoadedPage&)> check;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// The lambdas are run after this function has returned, so they capture by value; a reference to
// small, ycc, palette16 or fourEntries would dangle by then.
std::vector<BadCase> badCases() {
    std::vector<BadCase> cases;
    const std::vector<uint8_t> small = vxtest::randomBytes(64, 3);
    LoadOptions plain;

    // 100000 x 100000 pixels of one byte are 10,000,000,000 bytes, more than 32 bits can count,
    // described by a file with 64 bytes of data. The answer is -1, the code that
    // LoadAllocationFailures expects for a failed allocation.
    cases.push_back({"HugePageFromTinyFile", [=] {
                         RawTiff t = vxtest::greyPage(100000, 100000, small);
                         return raw(t);
                     }, -1, plain, nullptr});
    // The same size with Orientation 6, where stored rows are displayed as columns, so width and
    // height change places. The page must be refused with the same code as the upright one.
    cases.push_back({"HugeRotatedPage", [=] {
                         RawTiff t = vxtest::greyPage(100000, 100000, small);
                         t.shortEntry(274, 6);
                         return raw(t);
                     }, -1, plain, nullptr});
    // 0x7FFFFFF0 is a multiple of 16, as TIFF asks of tile widths, so it cannot be turned away for
    // its alignment. It is 16 short of 2^31, where rounding up or multiplying by the tile length
    // would overflow 32-bit signed arithmetic.
    cases.push_back({"HugeTileWidth", [=] {
                         RawTiff t = vxtest::greyPage(10, 10, small);
                         t.longEntry(322, 0x7FFFFFF0u);
                         t.longEntry(323, 16);
                         return raw(t);
                     }, -12, plain, nullptr});
    // A single row is already too large: 0x30000000 pixels of 3 bytes are 0x90000000 bytes, above
    // the largest signed 32-bit number. The height of 1 keeps the row size as the sole cause.
    cases.push_back({"RowWiderThanABufferCanBe", [=] {
                         RawTiff t = vxtest::greyPage(0x30000000u, 1, small);
                         // The one-value BitsPerSample goes before the three-value one is added,
                         // so that the directory does not hold the tag twice. Other cases replace
                         // entries in the same way.
                         t.drop(258);
                         t.entry(258, 3, {8, 8, 8});
                         t.shortEntry(277, 3);
                         return raw(t);
                     }, -1, plain, nullptr});
    // This width overflows nothing: 16777216 x 16 is 268435456 bytes for one tile, on a page 10
    // pixels wide. It still has to be refused with -12, the code for the larger width above.
    cases.push_back({"TileWidthFarBeyondThePage", [=] {
                         RawTiff t = vxtest::greyPage(10, 10, small);
                         t.longEntry(322, 1u << 24);
                         t.longEntry(323, 16);
                         return raw(t);
                     }, -12, plain, nullptr});
    // Pixels with no bitmap form of their colours.
    cases.push_back({"CmykOfFourBitsAnInk", [=] {
                         // Six pixels of four 4-bit inks are 96 bits, or 12 bytes a row, and four
                         // rows make the 48 bytes given as 6 * 2 * 4.
                         vxtest::TiffPage p = grey(6, 4, 1, 0);
                         p.samplesPerPixel = 4;
                         p.bitsPerSample = 4;
                         p.photometric = 5;
                         p.data = vxtest::randomBytes(6 * 2 * 4, 5);
                         return writtenPage(p);
                     }, -27, plain, nullptr});
    cases.push_back({"RgbOfFourBitsASample", [=] {
                         // Eight pixels of three 4-bit samples are 12 bytes a row. The file itself
                         // is well formed and written by libtiff, so -27 is about the pixel format
                         // and not about damage.
                         vxtest::TiffPage p = grey(8, 4, 1, 0);
                         p.samplesPerPixel = 3;
                         p.bitsPerSample = 4;
                         p.photometric = 2;
                         p.data = vxtest::randomBytes(12 * 4, 5);
                         return writtenPage(p);
                     }, -27, plain, nullptr});
    // A tile width of 0 cannot serve as a divisor when tiles across the page are counted, so it
    // has to be caught first. It shares -12 with the widths that are too large.
    cases.push_back({"TileWidthZero", [=] {
                         RawTiff t = vxtest::greyPage(10, 10, small);
                         t.longEntry(322, 0);
                         t.longEntry(323, 16);
                         return raw(t);
                     }, -12, plain, nullptr});
    // A tile length of 0 stands for the page's height. The data is one tile 16 bytes wide and 6
    // rows high, and the rows must arrive in a single callback of 6 rows.
    cases.push_back({"TileLengthZeroIsOneBand", [=] {
                         std::vector<uint8_t> data = vxtest::randomBytes(16 * 6, 4);
                         RawTiff t = vxtest::greyPage(10, 6, data);
                         t.longEntry(322, 16);
                         t.longEntry(323, 0);
                         t.drop(278);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         ASSERT_EQ(page.calls.size(), 1u);
                         EXPECT_EQ(page.calls[0].rowCount, 6);
                     }});
    // RowsPerStrip 0 is read as one strip holding the whole page, so all 64 bytes come back
    // unchanged.
    cases.push_back({"RowsPerStripZero", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, vxtest::randomBytes(64, 5));
                         t.drop(278);
                         t.longEntry(278, 0);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         EXPECT_EQ(page.packedRows(), vxtest::randomBytes(64, 5));
                     }});
    // Eight rows at 3 per strip would take three strips, but the table has a single offset. The
    // lone strip is then taken to hold the whole page, so rows 3 to 7 must carry their pixels and
    // not zeros.
    cases.push_back({"OneStripWithFewerRowsPerStrip", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, vxtest::randomBytes(64, 5));
                         t.drop(278);
                         t.longEntry(278, 3);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         EXPECT_EQ(page.packedRows(), vxtest::randomBytes(64, 5));
                     }});
    // Strip data that cannot be read does not fail the load: the result is 1 and the rows are
    // zero.
    cases.push_back({"StripOffsetPastTheEnd", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(273);
                         t.longEntry(273, 0x7FFFFFF0u);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         EXPECT_EQ(page.packedRows(), std::vector<uint8_t>(64, 0));
                     }});
    // 0xFFFFFF00 is -256 when taken as a signed 32-bit number, so a signed offset would point
    // before the start of the file. The case checks the result and the host's flags, not the
    // pixels.
    cases.push_back({"StripOffsetAbove2GiB", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(273);
                         t.longEntry(273, 0xFFFFFF00u);
                         return raw(t);
                     }, 1, plain, nullptr});
    // Forty rows at 10 per strip need four strips and the tables list two. Rows 0 to 9 are 0x11,
    // rows 10 to 19 are 0x22, and row 25 belongs to strip 2, which has no entry, so it is zero.
    // The 40 calls show that the missing strips' rows are delivered too.
    cases.push_back({"StripTableShorterThanThePage", [=] {
                         RawTiff t;
                         const uint32_t a = t.append(std::vector<uint8_t>(80, 0x11));
                         const uint32_t b = t.append(std::vector<uint8_t>(80, 0x22));
                         t.longEntry(256, 8);
                         t.longEntry(257, 40);
                         t.shortEntry(258, 8);
                         t.shortEntry(262, 1);
                         t.longEntry(278, 10);
                         t.entry(273, 4, {a, b});
                         t.entry(279, 4, {80, 80});
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         ASSERT_EQ(page.calls.size(), 40u);
                         EXPECT_EQ(page.row(5), std::vector<uint8_t>(8, 0x11));
                         EXPECT_EQ(page.row(15), std::vector<uint8_t>(8, 0x22));
                         EXPECT_EQ(page.row(25), std::vector<uint8_t>(8, 0));
                     }});
    cases.push_back({"PackBitsRunAndLiteralPastTheRow", [=] {
                         // Row 0: a run of 128 for an 8-byte row; row 1: a
                         // literal of 20; row 2: a no-op, then a run of 8.
                         std::vector<uint8_t> data = {0x81, 0x55, 19};
                         for (int i = 0; i < 20; ++i) data.push_back(uint8_t(i));
                         // In PackBits a byte n above 128 repeats the next byte 257 - n times, so
                         // 0x81 is a run of 128 and 0xF9 one of 8; 0x80 does nothing.
                         data.insert(data.end(), {0x80, 0xF9, 0x66});
                         RawTiff t = vxtest::greyPage(8, 3, data);
                         t.drop(259);
                         t.shortEntry(259, 32773);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         // What a unit holds beyond the row's end is dropped, not carried over:
                         // 120 of the 128 run bytes vanish, and row 1 starts with the next unit's
                         // 0, not with 0x55.
                         EXPECT_EQ(page.row(0), std::vector<uint8_t>(8, 0x55));
                         EXPECT_EQ(page.row(1), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7}));
                         EXPECT_EQ(page.row(2), std::vector<uint8_t>(8, 0x66));
                     }});
    cases.push_back({"PackBitsStripEndsInARow", [=] {
                         std::vector<uint8_t> data = {0xFD, 0x44, 7, 1, 2};  // 4 x 0x44, then a cut literal
                         RawTiff t = vxtest::greyPage(8, 3, data);
                         t.drop(259);
                         t.shortEntry(259, 32773);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         // 0xFD gives 257 - 253 = 4 bytes. The 7 announces a literal of 8, of
                         // which the strip holds two; these are kept, and the rest of the row and
                         // both later rows are zero.
                         EXPECT_EQ(page.row(0), (std::vector<uint8_t>{0x44, 0x44, 0x44, 0x44, 1, 2, 0, 0}));
                         EXPECT_EQ(page.row(1), std::vector<uint8_t>(8, 0));
                         EXPECT_EQ(page.row(2), std::vector<uint8_t>(8, 0));
                     }});
    cases.push_back({"PackBitsStripEndsAfterWholeUnits", [=] {
                         // Rows of 300: row 0 a literal of 128, a run of 128
                         // and a literal of 44; row 1 a literal of 20 and
                         // no-ops up to the strip's end. Whole units are
                         // copied in pieces longer than themselves: what lies
                         // past the data's end must still read as zero.
                         std::vector<uint8_t> data = {127};
                         // The control bytes add up to exactly one row: 127 gives a literal of
                         // 128, 0x81 a run of 128 and 43 a literal of 44, together 300.
                         for (int i = 0; i < 128; ++i) data.push_back(uint8_t(i));
                         data.insert(data.end(), {0x81, 0x33, 43});
                         for (int i = 0; i < 44; ++i) data.push_back(uint8_t(200 + i));
                         data.push_back(19);
                         for (int i = 0; i < 20; ++i) data.push_back(uint8_t(90 + i));
                         data.insert(data.end(), 200, 0x80);
                         RawTiff t = vxtest::greyPage(300, 3, data);
                         t.drop(259);
                         t.shortEntry(259, 32773);
                         return raw(t);
                     }, 1, plain, [](const LoadedPage& page) {
                         std::vector<uint8_t> row0;
                         for (int i = 0; i < 128; ++i) row0.push_back(uint8_t(i));
                         row0.insert(row0.end(), 128, 0x33);
                         for (int i = 0; i < 44; ++i) row0.push_back(uint8_t(200 + i));
                         EXPECT_EQ(page.row(0), row0);
                         std::vector<uint8_t> row1(300, 0);
                         // Bytes 20 to 299 stay zero. A copy that ran past its 20 literals would
                         // show up here as the 0x80 bytes that follow them in the strip.
                         for (int i = 0; i < 20; ++i) row1[size_t(i)] = uint8_t(90 + i);
                         EXPECT_EQ(page.row(1), row1);
                         EXPECT_EQ(page.row(2), std::vector<uint8_t>(300, 0));
                     }});
    // The second of four strips claims a length far beyond the file. The case checks that the load
    // succeeds and that rows stay within the caller's buffer.
    cases.push_back({"PackBitsByteCountPastTheEnd", [=] {
                         std::vector<uint8_t> b = writtenPage(grey(30, 20, 32773, 5));
                         patchValue(b, 279, 1, 0xFFFFFFF0u);
                         return b;
                     }, 1, plain, nullptr});
    // Twenty rows at 5 per strip make four strips, and each count is patched. The pixels must
    // still be exact, because an LZW strip carries its own end code and the count is not needed to
    // find where it stops.
    cases.push_back({"LzwByteCountsFarBeyondTheFile", [=] {
                         std::vector<uint8_t> b = writtenPage(grey(30, 20, 5, 5));
                         for (uint32_t i = 0; i < 4; ++i) patchValue(b, 279, i, 0x7FFFFFFFu - i);
                         return b;
                     }, 1, plain, [](const LoadedPage& page) {
                         EXPECT_EQ(page.packedRows(), grey(30, 20, 5, 5).data);
                     }});
    // The noise has a fixed seed, so a failure repeats. Its decoded pixels are not predicted; what
    // counts is that decoding ends, stays inside its buffers and gives 1.
    cases.push_back({"LzwGarbage", [=] {
                         RawTiff t = vxtest::greyPage(40, 30, vxtest::randomBytes(900, 9));
                         t.drop(259);
                         t.shortEntry(259, 5);
                         return raw(t);
                     }, 1, plain, nullptr});
    cases.push_back({"ModifiedHuffmanGarbage", [=] {
                         RawTiff t = vxtest::greyPage(64, 30, vxtest::randomBytes(200, 10), 1);
                         t.drop(259);
                         t.shortEntry(259, 2);
                         t.drop(278);
                         t.longEntry(278, 10);
                         return raw(t);
                     }, 1, plain, nullptr});
    // The caller has set up a 32-bit bitmap for a page that converts to 24-bit colour, so source
    // and delivered pixels differ in size. The options come from a lambda that is called on the
    // spot, which lets them be filled in inside the initializer.
    cases.push_back({"CieLabIntoAWiderCallerPixel", [=] {
                         RawTiff t = vxtest::greyPage(33, 4, vxtest::randomBytes(33 * 4 * 3, 11));
                         t.drop(258);
                         t.entry(258, 3, {8, 8, 8});
                         t.shortEntry(277, 3);
                         t.drop(262);
                         t.shortEntry(262, 8);
                         return raw(t);
                     }, 1, [] { LoadOptions o; o.initialized = true; o.width = 33; o.height = 4; o.initBits = 32; o.bits = 32; return o; }(),
                     [](const LoadedPage& page) {
                         // The same size and seed as in the file, so these are the stored L, a, b
                         // samples again.
                         const std::vector<uint8_t> lab = vxtest::randomBytes(33 * 4 * 3, 11);
                         int worst = 0;
                         for (int y = 0; y < 4; ++y) {
                             const std::vector<uint8_t> row = page.row(y);
                             for (int x = 0; x < 33; ++x) {
                                 // The a and b bytes are signed: a stored 0xFF is -1, not 255. L
                                 // stays unsigned.
                                 const uint8_t* p = lab.data() + (y * 33 + x) * 3;
                                 uint8_t rgb[3];
                                 loadtest::labReference(p[0], int8_t(p[1]), int8_t(p[2]), rgb);
                                 for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(row[4 * x + k]) - rgb[k]));
                                 EXPECT_EQ(row[4 * x + 3], 0);
                             }
                         }
                         // The module and the reference may round differently by one step;
                         // anything more is a wrong conversion.
                         EXPECT_LE(worst, 1);
                     }});
    // Builds a YCbCr page of 3 rows. The data has 6 bytes per pixel, enough for three 16-bit
    // samples, so 8-bit cases do not run short. A planar of 0 leaves tag 284 out, and without
    // subsampling tag 530 is left out and the TIFF default of 2 x 2 applies.
    auto ycc = [=](uint32_t width, bool subsampling, uint32_t bits, uint32_t planar) {
        RawTiff t = vxtest::greyPage(width, 3, vxtest::randomBytes(width * 3 * 6, 12));
        t.drop(258);
        t.entry(258, 3, {bits, bits, bits});
        t.shortEntry(277, 3);
        t.drop(262);
        t.shortEntry(262, 6);
        if (subsampling) t.entry(530, 3, {2, 1});
        if (planar) t.shortEntry(284, planar);
        return raw(t);
    };
    // With 2 x 1 subsampling a row of 7 needs four units of two Y, one Cb and one Cr, 16 bytes in
    // all. The last unit describes an eighth pixel, which must not be written past the row.
    cases.push_back({"YCbCrOddWidth", [=] { return ycc(7, true, 8, 0); }, 1, plain, nullptr});
    // Under the default 2 x 2 subsampling the page's 3 rows end halfway through the second row of
    // units, so the lower half of those units belongs to no row.
    cases.push_back({"YCbCrWithoutSubsamplingEntry", [=] { return ycc(8, false, 8, 0); }, 1, plain, nullptr});
    // A strip table of one plane: the chroma planes it misses load as zeros.
    cases.push_back({"YCbCrPlanarOfOneStoredPlane", [=] { return ycc(8, true, 8, 2); }, 1, plain, nullptr});
    // Sixteen-bit YCbCr is refused with -12 in both planar and interleaved form.
    cases.push_back({"YCbCrPlanarSixteenBits", [=] { return ycc(8, true, 16, 2); }, -12, plain, nullptr});
    cases.push_back({"YCbCrSixteenBits", [=] { return ycc(8, true, 16, 0); }, -12, plain, nullptr});
    // A missing required entry gives -9, the same code as a file that is not a TIFF at all.
    cases.push_back({"NoStripOffsets", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(273);
                         return raw(t);
                     }, -9, plain, nullptr});
    cases.push_back({"NoImageWidth", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(256);
                         return raw(t);
                     }, -9, plain, nullptr});
    cases.push_back({"NotTiff", [=] { return vxtest::randomBytes(300, 13); }, -9, plain, nullptr});
    cases.push_back({"CompressionJpeg2000", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(259);
                         t.shortEntry(259, 34712);
                         return raw(t);
                     }, -15, plain, nullptr});
    // Bytes that are no JPEG stream: the page loads, blank.
    cases.push_back({"CompressionJpegOfNoise", [=] {
                         // The expected code depends on the build: with JPEG support the noise
                         // reaches the decoder, without it compression 7 is refused like the
                         // unsupported one above.
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.drop(259);
                         t.shortEntry(259, 7);
                         return raw(t);
                     }, VXTIFF_HAVE_JPEG ? 1 : -15, plain, nullptr});
    cases.push_back({"SixteenBitRgb", [=] {
                         RawTiff t = vxtest::greyPage(4, 4, vxtest::randomBytes(96, 14));
                         t.drop(258);
                         t.entry(258, 3, {16, 16, 16});
                         t.shortEntry(277, 3);
                         return raw(t);
                     }, 1, plain, nullptr});
    // Samples of 9 to 32 bits are reduced to bytes; wider integers are not.
    cases.push_back({"TenBitGrey", [=] { return raw(vxtest::greyPage(8, 8, small, 10)); }, 1, plain, nullptr});
    cases.push_back({"SixteenBitGrey", [=] { return raw(vxtest::greyPage(4, 4, small, 16)); }, 1, plain, nullptr});
    cases.push_back({"SixtyFourBitIntegerGrey", [=] { return raw(vxtest::greyPage(2, 2, small, 64)); }, -27, plain,
                     nullptr});
    // Palettes of 16-bit indices load as RGB only through a map the file
    // holds whole; indices past a short map's entries are black.
    auto palette16 = [=](std::vector<uint32_t> map) {
        std::vector<uint8_t> indices;
        // Indices are stored low byte first and run 0 to 5, so 4 and 5 lie past a map of four. The
        // last pixel is 15 % 6 = 3 plus 0x8000, or 32771: a loader that dropped the high byte
        // would find colour 3 there instead of black.
        for (int i = 0; i < 16; ++i) indices.insert(indices.end(), {uint8_t(i % 6), uint8_t(i == 15 ? 0x80 : 0)});
        RawTiff t = vxtest::greyPage(4, 4, indices, 16);
        t.drop(262);
        t.shortEntry(262, 3);
        if (!map.empty()) t.entry(320, 3, map);
        return t;
    };
    // A ColorMap holds the reds, then the greens, then the blues. Index 1 is therefore 0x2000,
    // 0x6100, 0xA200, delivered as the high bytes 0x20, 0x61, 0xA2.
    const std::vector<uint32_t> fourEntries = {0x1000, 0x2000, 0x3000, 0x4000, 0x5100, 0x6100,
                                               0x7100, 0x8100, 0x9200, 0xA200, 0xB200, 0xC200};
    cases.push_back({"SixteenBitPaletteWithoutColorMap", [=] { return raw(palette16({})); }, -9, plain, nullptr});
    cases.push_back({"SixteenBitPaletteMapPastTheEnd", [=] {
                         RawTiff t = palette16(fourEntries);
                         std::vector<uint8_t> bytes = raw(t);
                         // The ColorMap entry now claims 65536 entries of which the file holds 4.
                         const uint32_t ifd = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | uint32_t(bytes[7]) << 24;
                         // A directory starts with a two-byte entry count, followed by entries of
                         // 12 bytes: tag at 0, type at 2, count at 4, value or offset at 8.
                         const uint32_t entries = bytes[ifd] | bytes[ifd + 1] << 8;
                         for (uint32_t i = 0; i < entries; ++i) {
                             uint8_t* e = bytes.data() + ifd + 2 + 12 * i;
                             if ((e[0] | e[1] << 8) == 320) {
                                 // Just the count changes, from 12 to 196608 values; the type and
                                 // the offset stay, so the map still starts at real data and runs
                                 // past the end of the file. The answer is then the same -9 as for
                                 // no map at all.
                                 const uint32_t count = 3 * 65536;
                                 for (int k = 0; k < 4; ++k) e[4 + k] = uint8_t(count >> (8 * k));
                             }
                         }
                         return bytes;
                     }, -9, plain, nullptr});
    cases.push_back({"SixteenBitPaletteShortMap", [=] { return raw(palette16(fourEntries)); }, 1, plain,
                     [=](const LoadedPage& loaded) {
                         ASSERT_EQ(loaded.bitmap.bitsPerPixel, 24);
                         for (int i = 0; i < 16; ++i) {
                             // Repeats the arithmetic of palette16 and must change with it.
                             const uint32_t index = i % 6 + (i == 15 ? 0x8000 : 0);
                             const std::vector<uint8_t> row = loaded.row(i / 4);
                             for (int k = 0; k < 3; ++k)
                                 EXPECT_EQ(row[3 * (i % 4) + k], index < 4 ? fourEntries[4 * k + index] >> 8 : 0)
                                     << "pixel " << i << " colour " << k;
                         }
                     }});
    // Fax coding describes rows of one-bit pixels, so three samples per pixel have no meaning
    // under it, and the page is refused before decoding can matter.
    cases.push_back({"FaxCodedPageOfThreeSamples", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small, 1);
                         t.drop(259);
                         t.shortEntry(259, 2);
                         t.shortEntry(277, 3);
                         return raw(t);
                     }, -27, plain, nullptr});
    cases.push_back({"ChainLoopsToItself", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         const uint32_t ifd = t.finishIfd();
                         // The directory names itself as the next one. With the largest page
                         // number asked for, a walk without a limit of its own would not come back
                         // in reasonable time; the load has to end, with result 1.
                         t.setNext(ifd, ifd);
                         t.bytes.resize(t.bytes.size() + 100, 0);  // directories near the end are not followed
                         return t.bytes;
                     }, 1, [] { LoadOptions o; o.page = 0x7FFFFFFF; return o; }(), nullptr});
    cases.push_back({"ChainLoopsToTheFirstPage", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         const uint32_t first = t.finishIfd();
                         // A second page of 4 x 4 pixels, using the first 16 bytes of small. Its
                         // directory links back to the first, so the loop is two pages long and a
                         // check that merely compares a directory with its own offset would miss
                         // it.
                         const uint32_t data = t.append(small);
                         t.longEntry(256, 4);
                         t.longEntry(257, 4);
                         t.shortEntry(258, 8);
                         t.shortEntry(262, 1);
                         t.longEntry(273, data);
                         t.longEntry(279, 16);
                         const uint32_t second = t.finishIfd();
                         t.setNext(second, first);
                         t.bytes.resize(t.bytes.size() + 100, 0);
                         return t.bytes;
                     }, 1, [] { LoadOptions o; o.page = 1000001; return o; }(), nullptr});
    // The first page is sound and page 2 is asked for, so -9 must come from the second directory;
    // falling back to the first page would give 1.
    cases.push_back({"SecondPageDoesNotParse", [=] {
                         RawTiff t = vxtest::greyPage(8, 8, small);
                         t.finishIfd();
                         t.longEntry(256, 8);
                         t.longEntry(257, 8);
                         t.shortEntry(277, 6);  // more samples than a directory holds
                         t.longEntry(273, 8);
                         t.finishIfd();
                         t.bytes.resize(t.bytes.size() + 100, 0);
                         return t.bytes;
                     }, -9, [] { LoadOptions o; o.page = 2; return o; }(), nullptr});
    // Eight pixels of 8 bits need 8 bytes a row and the caller offers 3. This is an error in the
    // request, answered with -13 as for a null request, and it has to be found before a row is
    // written.
    cases.push_back({"CallerGeometryWithoutRowBytes", [=] { return raw(vxtest::greyPage(8, 8, small)); }, -13,
                     [] { LoadOptions o; o.initialized = true; o.width = 8; o.height = 8; o.initBits = 8; o.bytesPerLine = 3; return o; }(),
                     nullptr});
    // The page itself is fine; the depth the caller asks for, 12 here and 0 below, is what gives
    // -27.
    cases.push_back({"CallerDepthTwelve", [=] { return raw(vxtest::greyPage(8, 8, small)); }, -27,
                     [] { LoadOptions o; o.bits = 12; return o; }(), nullptr});
    cases.push_back({"CallerDepthZero", [=] { return raw(vxtest::greyPage(8, 8, small)); }, -27,
                     [] { LoadOptions o; o.bits = 0; return o; }(), nullptr});
    return cases;
}

// Runs each entry of badCases as a test of its own, so one failing file does not hide the others.
class LoadBadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(LoadBadInput, AnswersAResultCode) {
    const BadCase& c = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("bad.tif");
    const std::vector<uint8_t> bytes = c.file();
    ASSERT_FALSE(bytes.empty());
    vxtest::writeFile(path, bytes);
    // The file is built and written before the guard starts, so the guard spans the load alone.
    // The loaded page is declared after it and so is destroyed first, which keeps the page's own
    // storage from being outstanding when the guard ends.
    vxtest::NoLeaks noLeaks;
    LoadedPage loaded;
    loadtest::loadTiff(path, c.options, loaded);
    EXPECT_EQ(loaded.result, c.result);
    // These two hold for failed loads as well: even a load that ends in an error may not have
    // delivered a row outside the bitmap or a bitmap other than the caller's.
    EXPECT_FALSE(loaded.rowOutside);
    EXPECT_FALSE(loaded.wrongBitmap);
    // Without a successful load there may be no rows to look at, so the pixel check is skipped;
    // the mismatch in the code has been reported by then.
    if (c.check && loaded.result == 1) c.check(loaded);
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, LoadBadInput, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return info.param.name; });

// An invalid Modified Huffman code ends its strip: the rest of the strip is
// white (zero), and the next strip decodes as usual.
TEST(LoadModifiedHuffman, InvalidCodeWhitensTheRestOfItsStrip) {
    vxtest::TempDir dir;
    const std::string path = dir.file("mh.tif");
    vxtest::TiffPage p;
    // Rows are 8 bytes and strips 4 rows, so strip 1 holds rows 4 to 7, with a sound strip on
    // either side of it.
    p.width = 64;
    p.height = 12;
    p.bitsPerSample = 1;
    // Photometric 0 means that a 0 bit is white, so the white rest of a strip reads as zero bytes.
    p.photometric = 0;
    p.compression = 2;
    p.rowsPerStrip = 4;
    p.data = vxtest::randomBytes(8 * 12, 21);
    ASSERT_TRUE(vxtest::writeTiff(path, {p}));
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    const uint32_t strip1 = valueOf(bytes, 273, 1);
    // A 0 would mean that the table has no second strip, and the patch below would then destroy
    // the file header instead.
    ASSERT_NE(strip1, 0u);
    bytes[strip1] = bytes[strip1 + 1] = 0;  // no code starts with eight zero bits
    vxtest::writeFile(path, bytes);

    vxtest::NoLeaks noLeaks;
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    ASSERT_EQ(loaded.calls.size(), 12u);
    for (int32_t y = 0; y < 12; ++y) {
        const std::vector<uint8_t> stored(p.data.begin() + y * 8, p.data.begin() + y * 8 + 8);
        // Rows 4 to 7 are blank from the start, as the damage is in the strip's first code. Row 8
        // is right again because its strip is decoded from its own offset.
        EXPECT_EQ(loaded.row(y), y >= 4 && y < 8 ? std::vector<uint8_t>(8, 0) : stored) << "row " << y;
    }
}

// A page stored as one strip: after an invalid code the rest of the page is
// white. All-black rows of 64 pixels take four bytes each.
TEST(LoadModifiedHuffman, InvalidCodeInAOneStripPageWhitensTheRestOfThePage) {
    vxtest::TempDir dir;
    const std::string path = dir.file("mh1.tif");
    vxtest::TiffPage p;
    p.width = 64;
    p.height = 12;
    p.bitsPerSample = 1;
    p.photometric = 0;
    p.compression = 2;
    // A uniform page makes the size of a coded row known, so that the damage can be placed at the
    // start of a chosen row.
    p.data.assign(8 * 12, 0xFF);
    ASSERT_TRUE(vxtest::writeTiff(path, {p}));
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    const uint32_t strip = valueOf(bytes, 273), count = valueOf(bytes, 279);
    // A black row is coded as 8 bits for white 0, 10 for black 64 and 10 for black 0: 28 bits,
    // filled up to 4 bytes. Were the count anything else, offset 12 below would not be the start
    // of row 3.
    ASSERT_EQ(count, 4u * 12u) << "rows of white 0, black 64, black 0, byte-aligned";
    bytes[strip + 12] = bytes[strip + 13] = 0;  // row 3: no code starts with eight zero bits
    vxtest::writeFile(path, bytes);

    vxtest::NoLeaks noLeaks;
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    // Rows 0 to 2 stay black and rows 3 to 11 are white. The decoder does not pick up again at row
    // 4, although its codes are undamaged.
    ASSERT_EQ(loaded.calls.size(), 12u);
    for (int32_t y = 0; y < 12; ++y)
        EXPECT_EQ(loaded.row(y), std::vector<uint8_t>(8, y < 3 ? 0xFF : 0x00)) << "row " << y;
}

// StripByteCounts (or TileByteCounts) of 0, or none at all: each strip's data
// runs to the next larger strip offset, or to the end of the file for the
// last, and the page loads as libtiff decodes the file with its true counts.
TEST(LoadByteCounts, ZeroOrMissingCountsReachTheNextStrip) {
    // Zero keeps the table and clears its values; Missing takes the table out of the loader's
    // sight.
    enum class Patch { Zero, Missing };
    struct Case {
        const char* name;
        uint16_t compression;
        uint32_t rowsPerStrip;  // 0: one strip
        bool tiled;
        Patch patch;
    };
    const Case cases[] = {
        {"uncompressed, counts 0", 1, 5, false, Patch::Zero},
        {"PackBits, one strip, no counts", 32773, 0, false, Patch::Missing},
        {"PackBits, counts 0", 32773, 5, false, Patch::Zero},
        {"PackBits tiles, no counts", 32773, 0, true, Patch::Missing},
        {"LZW, counts 0", 5, 5, false, Patch::Zero},
        {"LZW, strips, no counts", 5, 5, false, Patch::Missing},
        {"LZW tiles, counts 0", 5, 0, true, Patch::Zero},
        {"Modified Huffman, counts 0", 2, 6, false, Patch::Zero},
        {"Group 3, one strip, count 0", 3, 0, false, Patch::Zero},
        {"Group 4, one strip, count 0", 4, 0, false, Patch::Zero},
        {"Group 4, one strip, no counts", 4, 0, false, Patch::Missing},
        {"Group 4, counts 0", 4, 6, false, Patch::Zero},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool fax = c.compression >= 2 && c.compression <= 4;
        vxtest::TiffPage p = grey(48, 23, c.compression, c.rowsPerStrip);
        // Fax coding needs one-bit pixels: 48 of them are 6 bytes, so the random bytes are cut
        // from 48 * 23 to 6 * 23.
        if (fax) {
            p.bitsPerSample = 1;
            p.photometric = 0;
            p.data.resize(6 * 23);
        }
        if (c.tiled) p.tileWidth = p.tileLength = 16;
        const std::string original = dir.file("original.tif"), patched = dir.file("patched.tif");
        ASSERT_TRUE(vxtest::writeTiff(original, {p}));
        // The expected rows come from the file before it is patched, while its counts are still
        // true.
        loadtest::ExpectedPage expected = loadtest::expectedPage(original);
        ASSERT_TRUE(expected.modelled) << expected.why;

        std::vector<uint8_t> bytes = vxtest::readFile(original);
        const uint16_t countsTag = c.tiled ? 325 : 279;
        // Tiles of 16 make 3 across and 2 down, hence 6. Strips are rounded up: 23 rows at 5 per
        // strip give (23 + 4) / 5 = 5, and at 6 per strip 28 / 6 = 4.
        const uint32_t strips = c.tiled ? 6 : c.rowsPerStrip ? (23 + c.rowsPerStrip - 1) / c.rowsPerStrip : 1;
        // Confirms that the table reaches this far and holds real counts; otherwise the patch
        // might change nothing and the case would pass without testing anything.
        ASSERT_NE(valueOf(bytes, countsTag, strips - 1), 0u);
        if (c.patch == Patch::Zero) {
            for (uint32_t i = 0; i < strips; ++i) ASSERT_TRUE(patchValue(bytes, countsTag, i, 0));
        } else {
            // The entry becomes one of a tag the loader does not read (the
            // next number keeps the directory sorted).
            size_t at = 0;
            uint32_t size = 0;
            // The next tag number must be free, or the renamed entry would appear twice in the
            // directory.
            ASSERT_TRUE(locateValue(bytes, countsTag + 1, 0, &at, &size) == false);
            const vxtest::Layout layout = vxtest::parseLayout(bytes);
            // Changing the low byte alone is enough, since neither tag carries into the high byte:
            // 279 is 0x0117 and becomes 0x0118, 325 is 0x0145 and becomes 0x0146.
            for (const vxtest::LayoutEntry& e : layout.pages[0].entries)
                if (e.tag == countsTag) bytes[e.at] = uint8_t(countsTag + 1);
            // The counts were nonzero before, so a 0 here means that the entry can no longer be
            // found under its tag.
            ASSERT_EQ(valueOf(bytes, countsTag), 0u);
        }
        vxtest::writeFile(patched, bytes);

        vxtest::NoLeaks noLeaks;
        LoadedPage loaded;
        loadtest::loadTiff(patched, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        std::vector<uint8_t> rows = loaded.packedRows();
        // A row of 48 pixels fills its 6 bytes exactly, so this starts to matter if the page gets
        // a width that is not a multiple of 8.
        if (c.compression == 3 || c.compression == 4) {
            // Bits past the page's width are the fax library's padding.
            loadtest::clearPadding(rows, expected.width, expected.bits);
            loadtest::clearPadding(expected.rows, expected.width, expected.bits);
        }
        EXPECT_EQ(rows, expected.rows);
    }
}

TEST(LoadRequestErrors, NamesAndFiles) {
    vxtest::NoLeaks noLeaks;
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = 8;
    LoadRequest request{};
    request.bitmap = &bitmap;
    // The callback accepts whatever it is given; it is there so that the file name is the one
    // thing wrong with the first two requests.
    request.rowCallback = [](VxHostParam, BitmapDescriptor*, uint8_t*, uint32_t, int32_t, int32_t,
                             VxHostParam) -> int32_t { return 1; };
    // No file name has been set yet, which has a code of its own, apart from -10 for a name that
    // cannot be opened.
    EXPECT_EQ(fltLoad(&request), -8);
    request.fileName = "/nonexistent/dir/file.tif";
    EXPECT_EQ(fltLoad(&request), -10);
    EXPECT_EQ(fltLoad(nullptr), -13);
    request.rowCallback = nullptr;
    // The request still names a file that does not exist, so -13 rather than -10 shows that the
    // callback is checked before the file is opened.
    EXPECT_EQ(fltLoad(&request), -13);
}

// Every allocation of a load failing in turn: each attempt ends with -1 and
// frees everything, and once no allocation is left to fail the load succeeds
// with the right pixels.
TEST(LoadAllocationFailures, EveryAllocationFailingInTurn) {
    vxtest::TempDir dir;
    // A page and the load flags that go with it. The kinds differ in compression, layout and
    // orientation, so that allocations on different paths through the loader get their turn to
    // fail.
    struct Kind {
        const char* name;
        vxtest::TiffPage page;
        uint32_t flags;
    };
    std::vector<Kind> kinds;
    kinds.push_back({"strips", grey(20, 13, 1, 4), 0});
    kinds.push_back({"lzw strips", grey(20, 13, 5, 4), 0});
    kinds.push_back({"lzw one strip", grey(20, 13, 5, 0), 0});
    kinds.push_back({"packbits", grey(20, 13, 32773, 4), 0});
    {
        // 40 x 35 pixels in tiles of 16 make 3 x 3 tiles, with those on the right and bottom edges
        // partly outside the page.
        vxtest::TiffPage t = grey(40, 35, 5, 0);
        t.tileWidth = t.tileLength = 16;
        kinds.push_back({"lzw tiles", t, 0});
        vxtest::TiffPage r = grey(20, 13, 1, 4);
        r.orientation = 8;
        kinds.push_back({"rotated", r, 0});
        // With LOAD_KEEP_ORIENTATION, orientation 7 is delivered with its rows in reverse order,
        // whereas the page of orientation 8 above is loaded without that flag.
        r.orientation = 7;
        kinds.push_back({"reversed rows", r, LOAD_KEEP_ORIENTATION});
        vxtest::TiffPage pl;
        pl.width = 9;
        pl.height = 7;
        pl.samplesPerPixel = 3;
        pl.photometric = 2;
        pl.planar = 2;
        pl.compression = 5;
        pl.predictor = 2;
        pl.data = vxtest::randomBytes(9 * 7 * 3, 5);
        kinds.push_back({"planar lzw", pl, 0});
        vxtest::TiffPage pal;
        pal.width = 9;
        pal.height = 7;
        pal.bitsPerSample = 4;
        pal.photometric = 3;
        // Sixteen entries each of red, green and blue. The largest value is 47 * 1300 = 61100,
        // which still fits 16 bits.
        for (int i = 0; i < 48; ++i) pal.colorMap.push_back(uint16_t(i * 1300));
        // Nine 4-bit pixels are 36 bits, so a row takes 5 bytes and its last four bits are
        // padding.
        pal.data = vxtest::randomBytes(5 * 7, 6);
        kinds.push_back({"palette", pal, 0});
        vxtest::TiffPage mh;
        mh.width = 64;
        mh.height = 9;
        mh.bitsPerSample = 1;
        mh.photometric = 0;
        mh.compression = 2;
        mh.data = vxtest::randomBytes(8 * 9, 6);
        kinds.push_back({"modified huffman", mh, 0});
        // The list holds copies, so mh can be changed and added again. Nine rows at 4 per strip
        // give three strips, and the Group 4 kind below keeps them.
        mh.rowsPerStrip = 4;
        kinds.push_back({"modified huffman strips", mh, 0});
        mh.compression = 4;
        kinds.push_back({"group 4", mh, 0});
        vxtest::TiffPage y;
        y.width = 10;
        y.height = 4;
        y.samplesPerPixel = 3;
        y.photometric = 6;
        y.ycbcrSubH = 2;
        y.ycbcrSubV = 1;
        y.data = vxtest::randomBytes(10 * 4 * 3, 8);
        kinds.push_back({"ycbcr", y, 0});
        y.planar = 2;
        y.ycbcrSubH = y.ycbcrSubV = 1;
        y.compression = 32773;
        kinds.push_back({"planar ycbcr packbits", y, 0});
    }
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.file("a.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {k.page}));
        LoadOptions options;
        options.flags = k.flags;
        // A load with no failure set gives the pixels to compare with, and shows that the page
        // loads at all before its failures are tried.
        LoadedPage reference;
        loadtest::loadTiff(path, options, reference);
        ASSERT_EQ(reference.result, 1);
        const std::vector<uint8_t> pixels = reference.packedRows();
        bool succeeded = false;
        int32_t attempts = 0;
        // Attempt n makes allocation n fail. Once n exceeds the number of allocations a load
        // makes, nothing fails and the loop ends; the limit of 200 stops it if the load never
        // succeeds.
        for (int32_t n = 1; n <= 200 && !succeeded; ++n, ++attempts) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
            // One guard per attempt, so a leak is reported under the number of the allocation that
            // caused it.
            vxtest::NoLeaks noLeaks;
            LoadedPage loaded;
            // Set right before the load and cleared with 0 right after, so that a failure not yet
            // used up cannot strike in the checks or in a later load.
            kernelTestFailAllocation(n);
            loadtest::loadTiff(path, options, loaded);
            kernelTestFailAllocation(0);
            if (loaded.result == 1) {
                succeeded = true;
                // A load that reports success must have the full picture. If a failed allocation
                // were swallowed and rows left blank, it would show up here.
                EXPECT_EQ(loaded.packedRows(), pixels);
            } else {
                EXPECT_EQ(loaded.result, -1);
            }
        }
        EXPECT_TRUE(succeeded);
        // The successful attempt is counted too: a load with 5 allocations fails for n = 1 to 5,
        // succeeds at 6 and leaves attempts at 6. More than 3 therefore means at least three
        // failures were met.
        EXPECT_GT(attempts, 3);  // the load does allocate, and each failure was met
    }
}

}  // namespace
