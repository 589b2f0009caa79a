// The Modified Huffman row decoder, on hand-written code streams. Codes are
// spelled out as the T.4 tables print them, independently of the module's
// own tables.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/kernel_guard.h"
#include "codec/modified_huffman/mh_decoder.h"
#include "loadparts_helpers.h"
#include "support/test_support.h"

namespace {

using loadparts::bitBytes;

// T.4 codes used below.
const char* const W0 = "00110101";
const char* const W1 = "000111";
const char* const W2 = "0111";
const char* const W5 = "1100";
const char* const W63 = "00110100";
const char* const W64 = "11011";     // white make-up 64
const char* const X2560 = "000000011111";  // extended make-up, both colours
const char* const B0 = "0000110111";
const char* const B3 = "10";
const char* const B4 = "011";
const char* const B8 = "000101";
const char* const B63 = "000001100111";
const char* const B64 = "0000001111";  // black make-up 64

std::string cat(std::initializer_list<const char*> codes) {
    std::string s;
    for (const char* c : codes) s += c;
    return s;
}

// A decoder and the stream it reads, for one test.
class MhDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initMhDecoder(&decoder_), 1); }
    void TearDown() override { freeMhDecoder(&decoder_); }

    // Decodes rowCount rows of rowPixels from a whole strip held in memory.
    // The strip is followed in its buffer by `after` (never to be read).
    int32_t decodeStrip(const std::vector<uint8_t>& strip, int32_t rowPixels, int32_t rowCount,
                        const std::vector<uint8_t>& after = {}) {
        input_ = strip;
        input_.insert(input_.end(), after.begin(), after.end());
        rowBytes_ = (rowPixels + 7) / 8;
        output_.assign(size_t(rowBytes_) * rowCount + kGuard, 0xEE);
        decoder_.rows = output_.data();
        decoder_.rowBytes = rowBytes_;
        decoder_.rowPixels = rowPixels;
        decoder_.input = input_.data();
        stream_.buffer = input_.data();
        stream_.size = int32_t(input_.size());
        stream_.count = int32_t(strip.size());
        stream_.streaming = false;
        stream_.file = -1;
        return decodeMhRows(&decoder_, &stream_, rowCount);
    }
    std::vector<uint8_t> row(int32_t r) const {
        return std::vector<uint8_t>(output_.begin() + size_t(r) * rowBytes_, output_.begin() + size_t(r + 1) * rowBytes_);
    }
    bool guardIntact(int32_t rows) const {
        for (size_t i = size_t(rows) * rowBytes_; i < output_.size(); ++i)
            if (output_[i] != 0xEE) return false;
        return true;
    }

    static constexpr size_t kGuard = 16;
    MhStream stream_{};
    MhDecoder decoder_{};
    std::vector<uint8_t> input_, output_;
    int32_t rowBytes_ = 0;
};

TEST_F(MhDecoderTest, WhiteZeroThenBlackFullWidthGivesOnes) {
    struct Case {
        int32_t width;
        std::string codes;
    };
    const Case cases[] = {
        {8, cat({W0, B8})},
        {3, cat({W0, B3})},
        {64, cat({W0, B64, B0})},
        {2623, cat({W0, X2560, B63})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        ASSERT_EQ(decodeStrip(bitBytes(c.codes), c.width, 1), 1);
        const std::vector<uint8_t> r = row(0);
        for (int32_t x = 0; x < c.width; ++x)
            ASSERT_TRUE(loadparts::pixelAt(r.data(), x, 1)) << "pixel " << x;
        if (c.width % 8) {
            EXPECT_EQ(r.back() & (0xFF >> (c.width % 8)), 0) << "bits past the row are set";
        }
        EXPECT_TRUE(guardIntact(1));
    }
}

TEST_F(MhDecoderTest, ExtendedMakeUpThenTerminatingCode) {
    // 2560 + 63 white, then a row of 2560 + 63 black.
    const std::string codes = cat({X2560, W63}) + "|" + cat({W0, X2560, B63});
    ASSERT_EQ(decodeStrip(bitBytes(codes), 2623, 2), 2);
    const std::vector<uint8_t> white = row(0), black = row(1);
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::count(black.begin(), black.end() - 1, 0xFF), long(black.size() - 1));
    EXPECT_EQ(black.back(), 0xFE);  // 2623 = 327 * 8 + 7
    // Several make-up codes in a row add up: 64 + 64 + 2 white, then 2 black.
    ASSERT_EQ(decodeStrip(bitBytes(cat({W64, W64, W2, "11"})), 132, 1), 1);
    EXPECT_EQ(row(0)[16], 0x30);
}

TEST_F(MhDecoderTest, RowsEndingMidByteAreFollowedByTheNextByte) {
    // W2 B3 is 6 bits, W1 B4 is 9 bits: each row starts on a byte boundary.
    const std::string codes = cat({W2, B3}) + "|" + cat({W1, B4}) + "|" + cat({W5});
    ASSERT_EQ(decodeStrip(bitBytes(codes), 5, 3), 3);
    EXPECT_EQ(row(0), std::vector<uint8_t>{0x38});  // 00111
    EXPECT_EQ(row(1), std::vector<uint8_t>{0x78});  // 01111
    EXPECT_EQ(row(2), std::vector<uint8_t>{0x00});
    EXPECT_TRUE(guardIntact(3));
}

TEST_F(MhDecoderTest, FillOrderTwoDecodesTheSameAfterReversal) {
    const std::vector<uint8_t> msbFirst = bitBytes(cat({W2, B3}) + "|" + cat({W1, B4}));
    std::vector<uint8_t> lsbFirst = msbFirst;
    for (uint8_t& b : lsbFirst) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            if (b & (1 << i)) r |= uint8_t(0x80 >> i);
        b = r;
    }
    ASSERT_NE(lsbFirst, msbFirst);
    reverseBits(lsbFirst.data(), int32_t(lsbFirst.size()));
    EXPECT_EQ(lsbFirst, msbFirst);
    ASSERT_EQ(decodeStrip(lsbFirst, 5, 2), 2);
    EXPECT_EQ(row(0), std::vector<uint8_t>{0x38});
    EXPECT_EQ(row(1), std::vector<uint8_t>{0x78});

    uint8_t all[256];
    for (int i = 0; i < 256; ++i) all[i] = uint8_t(i);
    reverseBits(all, 256);
    EXPECT_EQ(all[0x01], 0x80);
    EXPECT_EQ(all[0xA0], 0x05);
    EXPECT_EQ(all[0x0F], 0xF0);
    reverseBits(all, 256);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(all[i], i);
}

TEST_F(MhDecoderTest, InvalidCodesStopTheCall) {
    struct Case {
        const char* name;
        std::string codes;
        int32_t complete;
    };
    const Case cases[] = {
        {"EOL where a white code belongs", cat({W2, B3}) + "|000000000001", 1},
        {"invalid black code", cat({W2, B3}) + "|" + cat({W1}) + "0000000000000", 1},
        {"zeros from the start", "0000000000000000", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeStrip(bitBytes(c.codes), 5, 3), c.complete);
        if (c.complete > 0) {
            EXPECT_EQ(row(0), std::vector<uint8_t>{0x38});
        }
        EXPECT_TRUE(guardIntact(3));
    }
}

TEST_F(MhDecoderTest, DataEndingMidRowIsNotReadPast) {
    // The strip ends after W2 of the second row; the bytes after it in the
    // buffer would complete the row, but are not the strip's.
    const std::vector<uint8_t> strip = bitBytes(cat({W2, B3}) + "|" + cat({W2}));
    const std::vector<uint8_t> rest = bitBytes(cat({W2, B3}));
    EXPECT_EQ(decodeStrip(strip, 5, 2, rest), 1);
    // Without the count limit the same bytes make two rows.
    EXPECT_EQ(decodeStrip(bitBytes(cat({W2, B3}) + "|" + cat({W2, B3})), 5, 2), 2);
    // A code cut in the middle by the strip's end.
    const std::vector<uint8_t> cut = bitBytes(cat({W0, "0000001"}));  // B64 needs three more bits
    EXPECT_EQ(decodeStrip(cut, 64, 1, {0xE0}), 0);
    // An empty strip holds no row.
    EXPECT_EQ(decodeStrip({}, 5, 1, {0xFF, 0xFF}), 0);
}

TEST_F(MhDecoderTest, RunPastTheRowEndEndsTheRow) {
    // W5 in a 4-pixel row; the next row starts at the following byte.
    const std::string codes = cat({W5}) + "|" + cat({W1, B3});
    ASSERT_EQ(decodeStrip(bitBytes(codes), 4, 2), 2);
    EXPECT_EQ(row(0), std::vector<uint8_t>{0x00});
    EXPECT_EQ(row(1), std::vector<uint8_t>{0x70});
    // Black past the end: the pixels before it are kept, nothing past the row is written.
    ASSERT_EQ(decodeStrip(bitBytes(cat({W2, B8}) + "|" + cat({W0, B4})), 4, 2), 2);
    EXPECT_EQ(row(0), std::vector<uint8_t>{0x00});
    EXPECT_EQ(row(1), std::vector<uint8_t>{0xF0});
    EXPECT_TRUE(guardIntact(2));
    // Make-up codes piling up past the row end stop as well.
    std::string many;
    for (int i = 0; i < 100; ++i) many += W64;
    ASSERT_EQ(decodeStrip(bitBytes(many), 200, 1), 1);
    EXPECT_TRUE(guardIntact(1));
}

TEST_F(MhDecoderTest, BlackRunsStayInsideShortRows) {
    // A row buffer narrower than the pixels: only its bytes are written.
    input_ = bitBytes(cat({W0, "0000010111"}));  // B16
    output_.assign(1 + kGuard, 0xEE);
    decoder_.rows = output_.data();
    decoder_.rowBytes = 1;
    decoder_.rowPixels = 16;
    decoder_.input = input_.data();
    stream_.buffer = input_.data();
    stream_.size = int32_t(input_.size());
    stream_.count = int32_t(input_.size());
    stream_.streaming = false;
    EXPECT_EQ(decodeMhRows(&decoder_, &stream_, 1), 1);
    EXPECT_EQ(output_[0], 0xFF);
    rowBytes_ = 1;
    EXPECT_TRUE(guardIntact(1));
}

// ---- streaming ----

// Rows of known runs, coded with the literal tables of this file.
struct CodedPage {
    std::string bits;
    std::vector<std::vector<uint8_t>> rows;
};

CodedPage codedPage(int32_t width, int32_t height) {
    // Runs of 1..5 pixels have short codes in both colours.
    static const char* const white[] = {W0, "000111", "0111", "1000", "1011", "1100"};
    static const char* const black[] = {B0, "010", "11", "10", "011", "0011"};
    CodedPage page;
    uint32_t seed = 12345;
    for (int32_t r = 0; r < height; ++r) {
        std::vector<uint8_t> row((width + 7) / 8, 0);
        int32_t x = 0;
        bool isBlack = false;
        while (x < width) {
            seed = seed * 1103515245u + 12345u;
            int32_t run = int32_t((seed >> 16) % 5) + 1;
            if (run > width - x) run = width - x;
            page.bits += (isBlack ? black : white)[run];
            if (isBlack)
                for (int32_t i = x; i < x + run; ++i) row[i / 8] |= uint8_t(0x80 >> (i % 8));
            x += run;
            isBlack = !isBlack;
        }
        page.bits += "|";
        page.rows.push_back(row);
    }
    return page;
}

// Buffers under eight bytes take every code the careful way, larger ones mostly
// from the 64-bit word: both give the rows of the whole strip.
TEST_F(MhDecoderTest, StreamingWithTinyBuffersMatchesTheWholeStrip) {
    const int32_t width = 37, height = 40;
    const CodedPage page = codedPage(width, height);
    const std::vector<uint8_t> data = bitBytes(page.bits);
    ASSERT_EQ(decodeStrip(data, width, height), height);
    for (int32_t r = 0; r < height; ++r) ASSERT_EQ(row(r), page.rows[r]) << "row " << r;

    vxtest::TempDir dir;
    for (bool lsbFirst : {false, true}) {
        std::vector<uint8_t> stored = data;
        if (lsbFirst) reverseBits(stored.data(), int32_t(stored.size()));
        const std::string path = dir.file(lsbFirst ? "lsb.bin" : "msb.bin");
        vxtest::writeFile(path, stored);
        for (int32_t size : {3, 4, 5, 7, 8, 9, 16, 1000}) {
            SCOPED_TRACE("buffer " + std::to_string(size) + (lsbFirst ? ", FillOrder 2" : ""));
            vxtest::NoLeaks noLeaks;
            KernelFile file(path.c_str(), kOpenReadMode, kOpenReadPermission);
            ASSERT_TRUE(file.isOpen());
            // The first fill, as the load driver makes it.
            std::vector<uint8_t> buffer(size, 0);
            const int32_t got = kernelRead(file.get(), buffer.data(), uint32_t(size));
            if (lsbFirst) reverseBits(buffer.data(), got);
            stream_.file = file.get();
            stream_.buffer = buffer.data();
            stream_.size = size;
            stream_.count = got;
            stream_.streaming = true;
            decoder_.input = buffer.data();
            decoder_.lsbFirst = lsbFirst;
            rowBytes_ = (width + 7) / 8;
            output_.assign(size_t(rowBytes_) + kGuard, 0xEE);
            decoder_.rows = output_.data();
            decoder_.rowBytes = rowBytes_;
            decoder_.rowPixels = width;
            // One row per call, as the driver asks for a single strip.
            for (int32_t r = 0; r < height; ++r) {
                ASSERT_EQ(decodeMhRows(&decoder_, &stream_, 1), 1) << "row " << r;
                ASSERT_EQ(row(0), page.rows[r]) << "row " << r;
                ASSERT_GE(decoder_.input, buffer.data());
                ASSERT_LE(decoder_.input + stream_.count, buffer.data() + size);
            }
            EXPECT_TRUE(guardIntact(1));
            // The data is used up: the next row is incomplete.
            EXPECT_EQ(decodeMhRows(&decoder_, &stream_, 1), 0);
            decoder_.lsbFirst = false;
        }
    }
}

TEST_F(MhDecoderTest, StreamingKeepsTheFailedRowsPlace) {
    // Row 1 breaks; with the whole row in the buffer, the saved input is where it began.
    const std::vector<uint8_t> data = bitBytes(cat({W2, B3}) + "|" + cat({W1}) + "0000000000000");
    std::vector<uint8_t> buffer = data;
    stream_.file = -1;
    stream_.buffer = buffer.data();
    stream_.size = int32_t(buffer.size());
    stream_.count = int32_t(buffer.size());
    stream_.streaming = true;
    decoder_.input = buffer.data();
    output_.assign(8, 0);
    decoder_.rows = output_.data();
    decoder_.rowBytes = 1;
    decoder_.rowPixels = 5;
    EXPECT_EQ(decodeMhRows(&decoder_, &stream_, 3), 1);
    EXPECT_EQ(decoder_.input, buffer.data() + 1);
    EXPECT_EQ(stream_.count, int32_t(buffer.size()) - 1);
}

TEST(MhDecoderInit, AllocationFailure) {
    vxtest::NoLeaks noLeaks;
    for (int n = 1; n <= 2; ++n) {
        MhDecoder decoder{};
        kernelTestFailAllocation(n);
        EXPECT_EQ(initMhDecoder(&decoder), -1) << "allocation " << n;
        kernelTestFailAllocation(0);
        EXPECT_EQ(decoder.whiteLookup, nullptr);
        EXPECT_EQ(decoder.blackLookup, nullptr);
        freeMhDecoder(&decoder);
    }
    MhDecoder decoder{};
    EXPECT_EQ(initMhDecoder(&decoder), 1);
    freeMhDecoder(&decoder);
    freeMhDecoder(&decoder);  // a second free is harmless
}

}  // namespace
