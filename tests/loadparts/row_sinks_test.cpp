// The store-rows and orientation sinks, with pixel rows and coded rows.
#include <vector>

#include <gtest/gtest.h>

#include "frame/thread_state.h"
#include "load/row_sinks.h"
#include "loadparts_helpers.h"
#include "support/test_support.h"

namespace {

using loadparts::codedRows;
using loadparts::pixelAt;
using loadparts::recordingSink;
using loadparts::SinkLog;
using loadparts::TestBitmap;

// Rows are sent into a sink and the effect is read from the bitmap it stored to or from the calls
// it passed on. The storing sink puts pixel rows in place and expands coded rows first, using a
// buffer held in the thread's state. The orientation sink mirrors rows or reverses their order in
// a work buffer of its own and then calls the next sink with the result. That buffer lives in the
// sink's record between calls, so whoever sets up the record has to free it. The last test chains
// the two sinks with coded rows.
constexpr int32_t kMirror = 2, kReverse = 1;

// Gives the thread's fax row buffer to one test and restores it afterwards.
class FaxRowBuffer {
public:
    // saved_ is read through state_, so state_ has to stay declared before it. The old pointer is
    // taken before the body replaces it.
    explicit FaxRowBuffer(uint32_t bytes) : state_(currentThreadState()), saved_(state_->faxRowBuffer), buffer_(bytes) {
        state_->faxRowBuffer = buffer_.data();
    }
    // The body runs before buffer_ is destroyed, so the thread state is not left with a pointer to
    // freed memory.
    ~FaxRowBuffer() { state_->faxRowBuffer = saved_; }

private:
    ThreadState* state_;
    uint8_t* saved_;
    std::vector<uint8_t> buffer_;
};

// Fills whole lines including their padding. The same arguments give the same bytes, so a test can
// build the rows again to show that a sink did not change them.
std::vector<uint8_t> patternRows(const BitmapDescriptor& bitmap, int32_t rows, int seed) {
    std::vector<uint8_t> out(size_t(rows) * bitmap.bytesPerLine);
    for (size_t i = 0; i < out.size(); ++i) out[i] = uint8_t(i * 7 + seed * 31 + (i >> 3));
    return out;
}

TEST(StoreRowsSink, PixelRowsGoToTheirRows) {
    vxtest::NoLeaks noLeaks;
    TestBitmap bitmap(5, 4, 8, true);
    ASSERT_TRUE(bitmap.allocated);
    std::vector<uint8_t> rows = patternRows(bitmap.bitmap, 2, 1);
    EXPECT_EQ(storeRowsSink(0, &bitmap.bitmap, rows.data(), ROW_ALWAYS, 1, 2, 0), 1);
    const uint32_t line = bitmap.bitmap.bytesPerLine;
    EXPECT_EQ(bitmap.row(1), std::vector<uint8_t>(rows.begin(), rows.begin() + line));
    EXPECT_EQ(bitmap.row(2), std::vector<uint8_t>(rows.begin() + line, rows.end()));
    // Row 0 lies just before the stored rows and must keep its zeros.
    EXPECT_EQ(bitmap.row(0), std::vector<uint8_t>(line, 0));
    // A row the bitmap does not have: 0, which ends a load.
    EXPECT_EQ(storeRowsSink(0, &bitmap.bitmap, rows.data(), ROW_ALWAYS, 4, 1, 0), 0);
    EXPECT_EQ(storeRowsSink(0, &bitmap.bitmap, rows.data(), ROW_ALWAYS, -1, 1, 0), 0);
}

TEST(StoreRowsSink, CodedRowsAreExpandedThroughTheFaxRowBuffer) {
    vxtest::NoLeaks noLeaks;
    TestBitmap bitmap(12, 3, 1, true);
    ASSERT_TRUE(bitmap.allocated);
    // Must exist before coded rows are sent and holds one line of pixels.
    FaxRowBuffer work(bitmap.bitmap.bytesPerLine);
    // Row 0: 2 white, 3 black, 7 white; row 1: 0 white, 12 black.
    std::vector<uint8_t> coded = codedRows({{2, 3, 7}, {0, 12}});
    EXPECT_EQ(storeRowsSink(0, &bitmap.bitmap, coded.data(), ROW_ALWAYS | ROW_COMPRESSED, 1, 2, 0), 1);
    // Two white and three black pixels give 00111000, which is 0x38.
    EXPECT_EQ(bitmap.row(1)[0], 0x38);
    EXPECT_EQ(bitmap.row(1)[1], 0x00);
    EXPECT_EQ(bitmap.row(2)[0], 0xFF);
    // 12 pixels end in the middle of the second byte, so its low four bits are padding and are not
    // checked.
    EXPECT_EQ(bitmap.row(2)[1] & 0xF0, 0xF0);
    EXPECT_EQ(bitmap.row(0)[0], 0x00);
}

// ---- orientation sink, pixel rows ----

struct Orientation {
    // The record points at the log beside it, so an Orientation must not be copied or moved.
    OrientationSinkRecord record{};
    SinkLog log;
    explicit Orientation(int32_t mode) {
        record.mode = mode;
        record.rowCallback = recordingSink;
        record.userData = reinterpret_cast<VxHostParam>(&log);
    }
    // The sink keeps its work buffer for the next call, so it is released here. In the tests the
    // NoLeaks object is declared earlier and therefore checks after this.
    ~Orientation() { kernelFree(record.workBuffer); }
    int32_t send(BitmapDescriptor* bitmap, uint8_t* rows, uint32_t flags, int32_t firstRow, int32_t count) {
        // 0x77 is passed on to the next sink, while the record is the user data of this one.
        return orientationSink(0x77, bitmap, rows, flags, firstRow, count, reinterpret_cast<VxHostParam>(&record));
    }
};

TEST(OrientationSink, ReverseOrderSendsRowZeroToTheLastRow) {
    vxtest::NoLeaks noLeaks;
    TestBitmap bitmap(9, 100, 8, false);
    Orientation sink(kReverse);
    std::vector<uint8_t> one = patternRows(bitmap.bitmap, 1, 2);
    EXPECT_EQ(sink.send(&bitmap.bitmap, one.data(), ROW_ALWAYS | ROW_FIRST, 0, 1), 1);
    ASSERT_EQ(sink.log.calls.size(), 1u);
    // The new first row is height - firstRow - count: 100 - 0 - 1 = 99 here and 100 - 10 - 3 = 87
    // for the block below.
    EXPECT_EQ(sink.log.calls[0].firstRow, 99);
    // ROW_FIRST marks the first call and not the top row, so it goes along unchanged with row 99.
    EXPECT_EQ(sink.log.calls[0].flags, uint32_t(ROW_ALWAYS | ROW_FIRST));
    EXPECT_EQ(sink.log.calls[0].callbackParam, 0x77u);
    EXPECT_EQ(sink.log.calls[0].rows, one);

    // A block of three rows at 10 lands at 87, its rows in reverse order.
    std::vector<uint8_t> three = patternRows(bitmap.bitmap, 3, 3);
    EXPECT_EQ(sink.send(&bitmap.bitmap, three.data(), ROW_ALWAYS | ROW_LAST, 10, 3), 1);
    ASSERT_EQ(sink.log.calls.size(), 2u);
    EXPECT_EQ(sink.log.calls[1].firstRow, 87);
    const size_t line = bitmap.bitmap.bytesPerLine;
    // Row i of the input is expected at place 2 - i of the block, with its bytes unchanged.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::vector<uint8_t>(sink.log.calls[1].rows.begin() + (2 - i) * line,
                                       sink.log.calls[1].rows.begin() + (3 - i) * line),
                  std::vector<uint8_t>(three.begin() + i * line, three.begin() + (i + 1) * line));
    EXPECT_EQ(three, patternRows(bitmap.bitmap, 3, 3));  // the caller's rows are left as they were
}

TEST(OrientationSink, WorkBufferOnlyGrows) {
    vxtest::NoLeaks noLeaks;
    TestBitmap bitmap(16, 50, 8, false);
    Orientation sink(kReverse);
    std::vector<uint8_t> rows = patternRows(bitmap.bitmap, 5, 4);
    const int32_t line = int32_t(bitmap.bitmap.bytesPerLine);
    ASSERT_EQ(sink.send(&bitmap.bitmap, rows.data(), ROW_ALWAYS, 0, 3), 1);
    EXPECT_EQ(sink.record.workSize, 3 * line);
    uint8_t* first = sink.record.workBuffer;
    ASSERT_EQ(sink.send(&bitmap.bitmap, rows.data(), ROW_ALWAYS, 3, 1), 1);
    uint8_t* const reused = sink.record.workBuffer;  // (the record is packed: no references into it)
    // One row fits in the space for three, so neither the address nor the recorded size may
    // change.
    EXPECT_EQ(reused, first);
    EXPECT_EQ(sink.record.workSize, 3 * line);
    ASSERT_EQ(sink.send(&bitmap.bitmap, rows.data(), ROW_ALWAYS, 4, 5), 1);
    EXPECT_EQ(sink.record.workSize, 5 * line);
    EXPECT_EQ(sink.log.calls[2].firstRow, 50 - 5 - 4);

    // A failed growth returns -1 and the host is not called; the old buffer stays.
    const size_t calls = sink.log.calls.size();
    // Eight rows exceed the five the buffer holds, so this call has to allocate.
    kernelTestFailAllocation(1);
    std::vector<uint8_t> more = patternRows(bitmap.bitmap, 8, 5);
    EXPECT_EQ(sink.send(&bitmap.bitmap, more.data(), ROW_ALWAYS, 0, 8), -1);
    kernelTestFailAllocation(0);
    EXPECT_EQ(sink.log.calls.size(), calls);
    // The size still describes the old buffer, which the record keeps and can free.
    EXPECT_EQ(sink.record.workSize, 5 * line);
}

TEST(OrientationSink, MirrorsPixelRowsAtEveryDepth) {
    for (int32_t bits : {1, 2, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        vxtest::NoLeaks noLeaks;
        // At 1, 2 and 4 bits, 13 pixels do not fill their last byte, so reversing the bytes and
        // the pixels within them is not enough: the padding must stay at the right end.
        const int32_t width = 13;
        TestBitmap bitmap(width, 10, bits, false);
        ASSERT_GT(bitmap.bitmap.bytesPerLine, 0u);
        Orientation sink(kMirror);
        std::vector<uint8_t> rows = patternRows(bitmap.bitmap, 2, bits);
        // The sink gets a pointer it could write through, so the comparison uses a copy made
        // beforehand.
        const std::vector<uint8_t> original = rows;
        EXPECT_EQ(sink.send(&bitmap.bitmap, rows.data(), ROW_ALWAYS, 4, 2), 1);
        ASSERT_EQ(sink.log.calls.size(), 1u);
        // Mirroring works within rows and leaves the row number as it was.
        EXPECT_EQ(sink.log.calls[0].firstRow, 4);
        const size_t line = bitmap.bitmap.bytesPerLine;
        for (int r = 0; r < 2; ++r)
            for (int32_t x = 0; x < width; ++x)
                ASSERT_EQ(pixelAt(sink.log.calls[0].rows.data() + r * line, x, bits),
                          pixelAt(original.data() + r * line, width - 1 - x, bits))
                    << "row " << r << " pixel " << x;
    }
}

TEST(OrientationSink, PassesTheHostResultOn) {
    TestBitmap bitmap(4, 4, 8, false);
    Orientation sink(kMirror);
    // The next sink's result must come back as it is, so that an error or a stop reaches the code
    // that sends the rows.
    sink.log.result = -31;
    std::vector<uint8_t> rows = patternRows(bitmap.bitmap, 1, 6);
    EXPECT_EQ(sink.send(&bitmap.bitmap, rows.data(), ROW_ALWAYS, 0, 1), -31);
}

// ---- orientation sink, coded rows: oriented, then stored ----


int32_t VXAPI storeThrough(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t flags,
                           int32_t firstRow, int32_t rowCount, VxHostParam) {
    // Puts the storing sink behind the orientation sink. The flags go along, since ROW_COMPRESSED
    // is what tells coded rows from pixels.
    return storeRowsSink(callbackParam, bitmap, rows, flags, firstRow, rowCount, 0);
}

TEST(OrientationSink, CodedRowsMirroredOrFlippedThenStored) {
    // Run lengths start with white, so a row that begins in black has a leading 0. Mirrored, {2,
    // 3, 7} becomes {7, 3, 2}, while {0, 5, 7} then ends in black.
    const std::vector<std::vector<uint16_t>> runs = {{2, 3, 7}, {0, 5, 7}, {12}};
    // The same rows as pixels, 1 = black.
    const std::vector<std::vector<int>> pixels = {
        {0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int32_t mode : {kMirror, kReverse}) {
        SCOPED_TRACE(mode == kMirror ? "mirror" : "reverse");
        vxtest::NoLeaks noLeaks;
        TestBitmap bitmap(12, 6, 1, true);
        ASSERT_TRUE(bitmap.allocated);
        FaxRowBuffer work(bitmap.bitmap.bytesPerLine);
        // A bare record instead of Orientation, because the rows go to the bitmap and not to a
        // log.
        OrientationSinkRecord record{};
        record.mode = mode;
        record.rowCallback = storeThrough;
        std::vector<uint8_t> coded = codedRows(runs);
        const std::vector<uint8_t> before = coded;
        EXPECT_EQ(orientationSink(0, &bitmap.bitmap, coded.data(), ROW_ALWAYS | ROW_COMPRESSED, 1, 3,
                                  reinterpret_cast<VxHostParam>(&record)),
                  1);
        // The runs are rearranged in the work buffer, so the caller's coded rows must be
        // unchanged.
        EXPECT_EQ(coded, before);
        // Mirroring may add a white run of 0 to a row: 2 bytes per row of room.
        EXPECT_EQ(record.workSize, int32_t(coded.size()) + (mode == kMirror ? 6 : 0));
        for (int r = 0; r < 3; ++r) {
            // mirror: rows 1..3 hold the rows mirrored; reverse: rows 2..4 (6 - 3 - 1 = 2) hold them flipped.
            const int32_t stored = mode == kMirror ? 1 + r : 2 + (2 - r);
            const std::vector<uint8_t> got = bitmap.row(stored);
            for (int x = 0; x < 12; ++x) {
                // Mirrored, row 0 has its black pixels at 7 to 9, taken from 11 - 7 = 4 down to 11
                // - 9 = 2.
                const int want = mode == kMirror ? pixels[r][11 - x] : pixels[r][x];
                ASSERT_EQ(int(pixelAt(got.data(), x, 1)), want) << "source row " << r << " pixel " << x;
            }
        }
        // Has to come before the end of the loop body, where noLeaks is destroyed.
        kernelFree(record.workBuffer);
    }
}

}  // namespace
