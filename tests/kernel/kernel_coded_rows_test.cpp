// Fax-coded rows: storing into bitmaps, flipping and mirroring.
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/test_support.h"
#include "vxkernel.h"

namespace {

using Runs = std::vector<uint16_t>;

// Builds the coded form: for each row a 4-byte run count, then the runs as 16-bit values, both in
// machine byte order and without alignment. The runs {3, 5, 12} take 4 + 6 = 10 bytes.
std::vector<uint8_t> encodeRows(const std::vector<Runs>& rows) {
    std::vector<uint8_t> out;
    for (const Runs& runs : rows) {
        uint32_t n = static_cast<uint32_t>(runs.size());
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&n);
        out.insert(out.end(), p, p + 4);
        for (uint16_t run : runs) {
            const uint8_t* r = reinterpret_cast<const uint8_t*>(&run);
            out.insert(out.end(), r, r + 2);
        }
    }
    return out;
}

// Reads back what encodeRows lays out. Nothing marks the end of the data, so the buffer must hold
// count complete rows.
std::vector<Runs> decodeRows(const uint8_t* data, int count) {
    std::vector<Runs> rows;
    for (int i = 0; i < count; i++) {
        uint32_t n;
        // Copied rather than read through a pointer, because after a row with an odd number of
        // runs the next count is not aligned to four bytes.
        memcpy(&n, data, 4);
        Runs runs(n);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // 0 bytes.
        if (n) memcpy(runs.data(), data + 4, 2 * n);
        rows.push_back(runs);
        data += 4 + 2 * n;
    }
    return rows;
}

// The row a run list stands for, one pixel per entry (1 = black), clipped.
std::vector<int> pixelsOf(const Runs& runs, int width) {
    std::vector<int> row;
    // Runs alternate starting with white, so the index's low bit is the colour: {3, 5, 12} gives
    // three 0s, five 1s and twelve 0s.
    for (size_t i = 0; i < runs.size(); i++)
        for (int k = 0; k < runs[i] && int(row.size()) < width; k++) row.push_back(int(i % 2));
    // Whatever the runs do not cover is white, so an empty run list stands for a blank row.
    row.resize(width, 0);
    return row;
}

// Reads 1-bit pixels only, and stops at the width, so the padding has to be checked separately.
std::vector<int> bitsOfRow(const BitmapDescriptor& bitmap, int y) {
    std::vector<int> row;
    const uint8_t* p = bitmap.pixels + y * bitmap.bytesPerLine;
    for (int x = 0; x < bitmap.width; x++) row.push_back((p[x / 8] >> (7 - x % 8)) & 1);
    return row;
}

class KernelCodedRows : public ::testing::Test {
protected:
    vxtest::NoLeaks noLeaks;
};

TEST_F(KernelCodedRows, StoreExpandsRunsAndClipsAtTheWidth) {
    const int width = 20;
    BitmapDescriptor bitmap = {};
    ASSERT_EQ(kernelInitBitmap(&bitmap, width, 4, 1), 1);
    ASSERT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
    // The rows are an exact fit, a black run of 30 that overruns the 20 pixels, an empty list, and
    // a list that is full after 19 + 1 and goes on with runs to be ignored.
    const std::vector<Runs> rows = {{3, 5, 12}, {0, 30}, {}, {19, 1, 7, 2}};
    std::vector<uint8_t> coded = encodeRows(rows);
    // The work buffer has the length of one bitmap row and serves all the rows of a call.
    std::vector<uint8_t> work(bitmap.bytesPerLine);
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), 0, 4), 4);
    for (int y = 0; y < 4; y++) EXPECT_EQ(bitsOfRow(bitmap, y), pixelsOf(rows[y], width)) << "row " << y;
    // Bits beyond the width stay clear although the second row's run overruns.
    EXPECT_EQ(bitmap.pixels[1 * bitmap.bytesPerLine + 2], 0xF0);
    // Twenty pixels end after four bits of byte 2, hence the 0xF0 there. An unclipped run of 30
    // would reach into this byte, which is all padding.
    EXPECT_EQ(bitmap.pixels[1 * bitmap.bytesPerLine + 3], 0x00);

    // Rows past the end are dropped; a start outside the bitmap stores nothing.
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), 2, 4), 2);
    // With the start at row 2, coded rows 0 and 1 land in bitmap rows 2 and 3, and the other two
    // have no place.
    EXPECT_EQ(bitsOfRow(bitmap, 3), pixelsOf(rows[1], width));
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), 4, 1), 0);
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), -1, 1), 0);
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), nullptr, 0, 1), 0);
    kernelFreeBitmap(&bitmap);
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), 0, 1), 0);
}

TEST_F(KernelCodedRows, BlackIsAllBitsAtDeeperDepths) {
    BitmapDescriptor bitmap = {};
    ASSERT_EQ(kernelInitBitmap(&bitmap, 6, 1, 8), 1);
    ASSERT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
    std::vector<uint8_t> coded = encodeRows({{2, 3, 1}});
    std::vector<uint8_t> work(bitmap.bytesPerLine);
    EXPECT_EQ(kernelPutCodedRows(&bitmap, work.data(), coded.data(), 0, 1), 1);
    // Two white, three black and one white pixel at a byte each; the last two bytes pad the row to
    // 8 and stay 0.
    const uint8_t expected[8] = {0, 0, 255, 255, 255, 0, 0, 0};
    EXPECT_EQ(memcmp(bitmap.pixels, expected, 8), 0);
    kernelFreeBitmap(&bitmap);
}

TEST_F(KernelCodedRows, FlipReversesTheRowOrder) {
    const std::vector<Runs> rows = {{1, 2, 3}, {}, {0, 6}, {4, 1, 1, 1, 1}};
    std::vector<uint8_t> coded = encodeRows(rows);
    EXPECT_EQ(kernelCodedRowsSize(coded.data(), 4), coded.size());
    // The size covers the counts as well as the runs: 4 + 6 for the first row and 4 for the empty
    // second one.
    EXPECT_EQ(kernelCodedRowsSize(coded.data(), 2), 4u + 6 + 4);
    // Flipping moves whole rows without changing them, so the output needs exactly as much room as
    // the input.
    std::vector<uint8_t> work(coded.size(), 0xCC);
    EXPECT_EQ(kernelFlipCodedRows(coded.data(), work.data(), 4), 1);
    EXPECT_EQ(decodeRows(work.data(), 4), (std::vector<Runs>{rows[3], rows[2], rows[1], rows[0]}));
}

TEST_F(KernelCodedRows, MirrorReversesRunsAndKeepsWhiteFirst) {
    // An odd count ends with white, which can lead; an even count ends with
    // black and gets a white run of 0 in front.
    const std::vector<Runs> rows = {{3, 5, 12}, {0, 4, 6, 10}, {}, {2, 18}};
    // Reversing {0, 4, 6, 10} gives 10, 6, 4, 0 with black in front, so a white run of 0 is added
    // and the old leading 0 stays at the end. The empty row has an even count too, but gets no
    // extra run.
    const std::vector<Runs> mirrored = {{12, 5, 3}, {0, 10, 6, 4, 0}, {}, {0, 18, 2}};
    std::vector<uint8_t> coded = encodeRows(rows);
    // A row grows by at most one run, so two spare bytes for each row cover the worst case.
    std::vector<uint8_t> work(coded.size() + 2 * rows.size(), 0xCC);
    EXPECT_EQ(kernelMirrorCodedRows(coded.data(), work.data(), 4), 1);
    EXPECT_EQ(decodeRows(work.data(), 4), mirrored);
}

TEST_F(KernelCodedRows, MirroredRunsStoreAsMirroredPixels) {
    const int width = 20;
    // Each row adds up to the full 20 pixels. A shorter row would be filled with white on the
    // right both before and after mirroring the runs, and the two routes would no longer agree.
    const std::vector<Runs> rows = {{3, 5, 12}, {0, 4, 6, 10}, {7, 13}, {0, 1, 18, 1}};
    std::vector<uint8_t> coded = encodeRows(rows);
    std::vector<uint8_t> mirrored(coded.size() + 2 * rows.size());
    ASSERT_EQ(kernelMirrorCodedRows(coded.data(), mirrored.data(), 4), 1);

    BitmapDescriptor plain = {}, turned = {};
    ASSERT_EQ(kernelInitBitmap(&plain, width, 4, 1), 1);
    ASSERT_EQ(kernelInitBitmap(&turned, width, 4, 1), 1);
    ASSERT_EQ(kernelAllocBitmap(&plain, 1), 1);
    ASSERT_EQ(kernelAllocBitmap(&turned, 1), 1);
    std::vector<uint8_t> work(plain.bytesPerLine);
    ASSERT_EQ(kernelPutCodedRows(&plain, work.data(), coded.data(), 0, 4), 4);
    ASSERT_EQ(kernelPutCodedRows(&turned, work.data(), mirrored.data(), 0, 4), 4);
    // One image is stored and then mirrored as pixels, the other has its runs mirrored before it
    // is stored; both must end up the same.
    ASSERT_EQ(kernelMirrorBitmap(&plain), 1);
    // The comparison includes the 12 padding bits of each row, which are clear on both sides
    // because storing clips at the width and mirroring keeps the padding.
    EXPECT_EQ(memcmp(plain.pixels, turned.pixels, plain.pixelBytes), 0);
    kernelFreeBitmap(&plain);
    kernelFreeBitmap(&turned);
}

}  // namespace
