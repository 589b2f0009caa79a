// The load row callback: flags, bands, first rows and the bitmap it fills.
#include <gtest/gtest.h>

#include <vector>

#include "kernel_bitmap.h"
#include "row_store.h"
#include "support/test_support.h"

namespace {

using vxhost::OwnedBitmap;
using vxhost::RowStore;

// A bitmap initialised as fltLoad leaves it before the first row: geometry set,
// no pixel memory yet.
void initAsLoaded(OwnedBitmap& bitmap, int32_t width, int32_t height, int32_t bits) {
    ASSERT_EQ(kernelInitBitmap(&bitmap.d, width, height, bits), 1);
    ASSERT_TRUE(bitmap.d.pixels == nullptr);
}

int32_t deliver(RowStore& store, std::vector<uint8_t>& rows, uint32_t flags, int32_t first, int32_t count) {
    return vxhost::storeRows(reinterpret_cast<VxHostParam>(&store), store.bitmap, rows.data(), flags, first,
                             count, 0);
}

TEST(RowStore, StoresSingleRowsAtTheirPlaceAndAllocatesOnFirstDelivery) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    initAsLoaded(bitmap, 5, 3, 24);
    RowStore store;
    store.bitmap = &bitmap.d;
    // Rows delivered as 15 packed bytes, bottom row first: the callback must
    // not read the padding of the bitmap's 16-byte rows from the module's buffer.
    for (int32_t row = 2; row >= 0; --row) {
        std::vector<uint8_t> bytes(15, uint8_t(10 * (row + 1)));
        uint32_t flags = ROW_ALWAYS | (row == 0 ? ROW_FIRST : 0) | (row == 2 ? ROW_LAST : 0);
        EXPECT_EQ(deliver(store, bytes, flags, row, 1), 1);
    }
    ASSERT_TRUE(bitmap.d.pixels != nullptr);
    EXPECT_EQ(store.rowsStored, 3);
    EXPECT_TRUE(store.sawFirst);
    EXPECT_TRUE(store.sawLast);
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t i = 0; i < 15; ++i)
            EXPECT_EQ(bitmap.d.pixels[row * bitmap.d.bytesPerLine + i], 10 * (row + 1)) << row << "," << i;
}

TEST(RowStore, StoresBandsOfRowsBytesPerLineApart) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    initAsLoaded(bitmap, 3, 7, 8);  // bytesPerLine 4, 3 bytes of pixels
    ASSERT_EQ(uint32_t(bitmap.d.bytesPerLine), 4u);
    RowStore store;
    store.bitmap = &bitmap.d;
    // A band of three rows from row 2; the last row only as long as its pixels.
    std::vector<uint8_t> band = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE, 7, 8, 9};
    EXPECT_EQ(deliver(store, band, ROW_ALWAYS | ROW_LAST, 2, 3), 1);
    const uint8_t* p = bitmap.d.pixels;
    EXPECT_EQ(std::vector<uint8_t>(p + 8, p + 11), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(p + 12, p + 15), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(std::vector<uint8_t>(p + 16, p + 19), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(p[4], 0);  // row 1 untouched
    EXPECT_EQ(p[20], 0); // row 5 untouched
    // A band that runs past the bottom is cut at the last row.
    std::vector<uint8_t> tail = {1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3};
    EXPECT_EQ(deliver(store, tail, ROW_ALWAYS | ROW_LAST, 5, 3), 1);
    EXPECT_EQ(p[24], 2);
    EXPECT_EQ(store.rowsStored, 5);
}

TEST(RowStore, RefusesDeliveriesItCannotStore) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    initAsLoaded(bitmap, 4, 2, 8);
    RowStore store;
    store.bitmap = &bitmap.d;
    std::vector<uint8_t> row(8, 7);
    struct Case {
        uint32_t flags;
        int32_t first, count;
    } cases[] = {
        {0, 0, 1},                   // no ROW_ALWAYS bits
        {0x1, 0, 1},                 // only one of them
        {ROW_ALWAYS, -1, 1},         // before the bitmap
        {ROW_ALWAYS, 2, 1},          // after its last row
        {ROW_ALWAYS, 0, 0},          // no rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(deliver(store, row, c.flags, c.first, c.count), 0) << c.flags << " " << c.first << " " << c.count;
    EXPECT_EQ(store.rowsStored, 0);
    RowStore empty;  // no bitmap at all
    EXPECT_EQ(vxhost::storeRows(reinterpret_cast<VxHostParam>(&empty), nullptr, row.data(), ROW_ALWAYS, 0, 1, 0), 0);
}

TEST(RowStore, RefusesPixelMemoryBeyondItsBound) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    initAsLoaded(bitmap, 20000, 20000, 24);  // 1.2 GB of rows
    RowStore store;
    store.bitmap = &bitmap.d;
    std::vector<uint8_t> row(60000, 1);
    EXPECT_EQ(deliver(store, row, ROW_ALWAYS | ROW_FIRST, 0, 1), VX_ERR_NO_MEMORY);
    EXPECT_TRUE(bitmap.d.pixels == nullptr);
}

TEST(RowStore, StoresFaxCodedRows) {
    vxtest::NoLeaks noLeaks;
    OwnedBitmap bitmap;
    initAsLoaded(bitmap, 16, 2, 1);
    RowStore store;
    store.bitmap = &bitmap.d;
    // Two coded rows: white 4, black 8, white 4; then black 16 (white run 0).
    std::vector<uint8_t> coded;
    auto put32 = [&coded](uint32_t v) { for (int i = 0; i < 4; ++i) coded.push_back(uint8_t(v >> (8 * i))); };
    auto put16 = [&coded](uint16_t v) { coded.push_back(uint8_t(v)), coded.push_back(uint8_t(v >> 8)); };
    uint32_t one = 1;
    bool little = *reinterpret_cast<uint8_t*>(&one) == 1;
    ASSERT_TRUE(little) << "coded rows are built in machine order here";
    put32(3), put16(4), put16(8), put16(4);
    put32(2), put16(0), put16(16);
    EXPECT_EQ(deliver(store, coded, ROW_ALWAYS | ROW_FIRST | ROW_COMPRESSED, 0, 2), 1);
    ASSERT_TRUE(bitmap.d.pixels != nullptr);
    EXPECT_EQ(bitmap.d.pixels[0], 0x0F);
    EXPECT_EQ(bitmap.d.pixels[1], 0xF0);
    EXPECT_EQ(bitmap.d.pixels[bitmap.d.bytesPerLine], 0xFF);
    EXPECT_EQ(bitmap.d.pixels[bitmap.d.bytesPerLine + 1], 0xFF);
}

}  // namespace
