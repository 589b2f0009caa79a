// T.4 code tables and the Modified Huffman encoder: the tables are checked
// for what makes them decodable, the encoder against the examples (libtiff
// checks it in mh_libtiff_test.cpp).
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/bit_order.h"
#include "codec/modified_huffman/mh_encoder.h"
#include "codec_harness.h"
#include "codec/modified_huffman/mh_code_tables.h"

namespace {

struct Code {
    uint32_t value;
    int32_t length;
    int32_t index;
};

std::vector<Code> codesOf(bool black) {
    std::vector<Code> codes;
    const uint8_t* values = black ? kMhCodes.blackCodes : kMhCodes.whiteCodes;
    const uint8_t* lengths = black ? kMhCodes.blackLengths : kMhCodes.whiteLengths;
    for (int32_t i = 0; i < kMhCodeCount; ++i) codes.push_back({values[i], lengths[i], i});
    return codes;
}

int32_t runOf(int32_t index) { return index < 64 ? index : (index - 63) * 64; }

// Reads one row's codes bit by bit, most significant first: the code index
// sequence, or an empty list when the bits match no code.
struct BitReader {
    const std::vector<uint8_t>& bytes;
    size_t position = 0;
    int bit() {
        if (position >= bytes.size() * 8) return -1;
        const int b = (bytes[position / 8] >> (7 - position % 8)) & 1;
        ++position;
        return b;
    }
    // The index of the next code of the colour, or -1.
    int32_t next(bool black) {
        const std::vector<Code> codes = codesOf(black);
        uint32_t value = 0;
        for (int32_t length = 1; length <= 13; ++length) {
            const int b = bit();
            if (b < 0) return -1;
            value = value << 1 | uint32_t(b);
            for (const Code& c : codes)
                if (c.length == length && c.value == value) return c.index;
        }
        return -1;
    }
};

// Runs of one row, alternating from white, as a reader of the codes sees them.
std::vector<int32_t> decodeRuns(const std::vector<uint8_t>& bytes, int32_t width, std::vector<int32_t>* indices = nullptr) {
    BitReader reader{bytes};
    std::vector<int32_t> runs;
    int32_t done = 0;
    bool black = false;
    int32_t pending = 0;
    while (done < width || pending) {
        const int32_t index = reader.next(black);
        if (index < 0) return {};
        if (indices) indices->push_back(index);
        if (index >= 64) {
            pending += runOf(index);
            continue;
        }
        runs.push_back(pending + index);
        done += pending + index;
        pending = 0;
        black = !black;
    }
    return runs;
}

std::vector<uint8_t> encodeRow(const std::vector<uint8_t>& row, int32_t width, bool blackFlag) {
    MhEncoder encoder{};
    EXPECT_EQ(mhEncoderStart(&encoder, width, blackFlag), 1);
    std::vector<uint8_t> output(size_t(encoder.outputCapacity) + 16, 0xEE);
    encoder.output = output.data();
    encoder.rowBuffer = row.data();
    encoder.outputLength = 0;
    EXPECT_EQ(mhEncodeRow(&encoder, row.data(), int32_t(row.size()), 0), 1);
    mhEncoderFinish(&encoder);
    EXPECT_EQ(output[size_t(encoder.outputCapacity)], 0xEE) << "wrote past the output area";
    output.resize(size_t(encoder.outputLength));
    return output;
}

// A row of bits from runs (white first); black bits are 1.
std::vector<uint8_t> rowFromRuns(const std::vector<int32_t>& runs, int32_t width) {
    std::vector<uint8_t> row(size_t((width + 7) / 8), 0);
    int32_t x = 0;
    bool black = false;
    for (int32_t r : runs) {
        for (int32_t i = 0; i < r; ++i, ++x)
            if (black) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        black = !black;
    }
    return row;
}

// The plain rule, one pixel at a time: runs alternate from white, each coded
// as make-up codes then its terminating code; the row is padded with zero
// bits to a byte, and bytes past the capacity are dropped.
std::vector<uint8_t> plainEncoding(const std::vector<uint8_t>& row, int32_t width, bool blackFlag,
                                   size_t capacity) {
    std::vector<bool> bits;
    auto put = [&](bool black, int32_t index) {
        const uint8_t value = black ? kMhCodes.blackCodes[index] : kMhCodes.whiteCodes[index];
        const int32_t length = black ? kMhCodes.blackLengths[index] : kMhCodes.whiteLengths[index];
        for (int32_t i = length - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    };
    auto isBlack = [&](int32_t x) { return bool((row[size_t(x / 8)] >> (7 - x % 8)) & 1) != blackFlag; };
    int32_t x = 0;
    bool black = false;
    do {
        int32_t run = 0;
        while (x + run < width && isBlack(x + run) == black) ++run;
        x += run;
        while (run > 2623) {
            put(black, 103);
            run -= 2560;
        }
        if (run >= 64) {
            put(black, 63 + run / 64);
            run %= 64;
        }
        put(black, run);
        black = !black;
    } while (x < width);
    while (bits.size() % 8) bits.push_back(false);
    std::vector<uint8_t> bytes(bits.size() / 8, 0);
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) bytes[i / 8] |= uint8_t(0x80 >> (i % 8));
    if (bytes.size() > capacity) bytes.resize(capacity);
    return bytes;
}

}  // namespace

// Each colour's codes are prefix-free, and each code read bit by bit comes
// back as its own run; the extended make-up codes are shared.
TEST(MhCodeTables, PrefixFreeAndDecodable) {
    for (bool black : {false, true}) {
        SCOPED_TRACE(black ? "black" : "white");
        const std::vector<Code> codes = codesOf(black);
        for (const Code& a : codes)
            for (const Code& b : codes) {
                if (a.index == b.index || a.length > b.length) continue;
                EXPECT_NE(b.value >> (b.length - a.length), a.value)
                    << "code " << a.index << " is a prefix of code " << b.index;
            }
        for (const Code& c : codes) {
            std::vector<uint8_t> bytes{uint8_t(c.value << (16 - c.length) >> 8), uint8_t(c.value << (16 - c.length))};
            BitReader reader{bytes};
            EXPECT_EQ(reader.next(black), c.index);
        }
    }
    for (int32_t i = kMhFirstExtended; i <= kMhLastMakeUp; ++i) {
        EXPECT_EQ(kMhCodes.whiteCodes[i], kMhCodes.blackCodes[i]);
        EXPECT_EQ(kMhCodes.whiteLengths[i], kMhCodes.blackLengths[i]);
    }
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(kReversedBytes.entries[kReversedBytes.entries[i]], i);
    EXPECT_EQ(kReversedBytes.entries[0x01], 0x80);
    EXPECT_EQ(kReversedBytes.entries[0x0F], 0xF0);
}

TEST(MhEncoder, Examples) {
    // 1728 white pixels: make-up 1728 (010011011), terminating 0 (00110101), padded.
    EXPECT_EQ(encodeRow(std::vector<uint8_t>(216, 0), 1728, false),
              (std::vector<uint8_t>{0x4D, 0x9A, 0x80}));

    struct Case {
        const char* name;
        std::vector<int32_t> runs;  // white first
        int32_t width;
        bool blackFlag;
        std::vector<int32_t> indices;
    };
    const Case cases[] = {
        {"starts black", {0, 3, 5}, 8, false, {0, 3, 5}},
        {"run of 5000", {5000}, 5000, false, {103, 101, 8}},
        {"run of 2623", {2623}, 2623, false, {103, 63}},
        {"run of 2624", {2624}, 2624, false, {103, 64, 0}},
        {"black 2560 + 63", {1, 2623}, 2624, false, {1, 103, 63}},
        {"mixed", {64, 1, 63, 128, 1729, 7}, 1992, false, {64, 0, 1, 63, 65, 0, 90, 1, 7}},
        {"ends mid byte", {3, 2}, 5, false, {3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> coded = encodeRow(rowFromRuns(c.runs, c.width), c.width, c.blackFlag);
        std::vector<int32_t> indices;
        EXPECT_EQ(decodeRuns(coded, c.width, &indices), c.runs);
        EXPECT_EQ(indices, c.indices);
    }

    // With the black flag, 0 bits are black: an all-0 row is white 0 and one black run.
    std::vector<int32_t> indices;
    const std::vector<uint8_t> coded = encodeRow(std::vector<uint8_t>(13, 0), 100, true);
    EXPECT_EQ(decodeRuns(coded, 100, &indices), (std::vector<int32_t>{0, 100}));
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 64, 36}));
}

// Rows are coded one after another, each padded to a byte; coding stops at
// the output capacity without writing past it.
TEST(MhEncoder, PaddingAndCapacity) {
    const std::vector<uint8_t> row = codectest::noise(25, 5);
    const std::vector<uint8_t> single = encodeRow(row, 200, false);
    std::vector<uint8_t> two = row;
    two.insert(two.end(), row.begin(), row.end());
    std::vector<uint8_t> doubled = single;
    doubled.insert(doubled.end(), single.begin(), single.end());
    EXPECT_EQ(encodeRow(two, 200, false), doubled);

    MhEncoder encoder{};
    mhEncoderStart(&encoder, 200, 0);
    std::vector<uint8_t> output(16, 0xEE);
    encoder.output = output.data();
    encoder.outputCapacity = 5;
    encoder.outputLength = 0;
    mhEncodeRow(&encoder, row.data(), int32_t(row.size()), 0);
    EXPECT_EQ(encoder.outputLength, 5);
    EXPECT_EQ(output[5], 0xEE);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + 5, single.begin()));
}

// Runs are measured many pixels at a time: every run length from every bit
// offset, up to and past the row's end (with the padding bits set and clear)
// and across the make-up boundaries, codes as the plain rule does.
TEST(MhEncoder, EveryRunAtEveryOffsetCodesAsThePlainRule) {
    struct Shape {
        int32_t width;
        std::vector<int32_t> lengths;
    };
    std::vector<int32_t> shortRuns;
    for (int32_t n = 1; n <= 136; ++n) shortRuns.push_back(n);
    const Shape shapes[] = {
        {1, {1}},
        {7, shortRuns},
        {64, shortRuns},
        {67, shortRuns},
        {203, shortRuns},
        {5003, {63, 64, 65, 127, 128, 1727, 1728, 1729, 1791, 1792, 2559, 2560, 2561, 2623, 2624, 2687, 4999}},
    };
    for (const Shape& shape : shapes) {
        const size_t rowBytes = size_t((shape.width + 7) / 8);
        for (bool blackFlag : {false, true})
            for (bool paddingSet : {false, true})
                for (int32_t start = 0; start < shape.width && start < 72; ++start)
                    for (int32_t length : shape.lengths) {
                        if (start + length > shape.width) continue;
                        std::vector<uint8_t> row(rowBytes, blackFlag ? 0xFF : 0x00);
                        auto flip = [&](int32_t x) { row[size_t(x / 8)] ^= uint8_t(0x80 >> (x % 8)); };
                        for (int32_t x = start; x < start + length; ++x) flip(x);
                        for (int32_t x = shape.width; x < int32_t(rowBytes * 8); ++x)
                            if (paddingSet != bool((row[size_t(x / 8)] >> (7 - x % 8)) & 1)) flip(x);
                        const std::vector<uint8_t> coded = encodeRow(row, shape.width, blackFlag);
                        const std::vector<uint8_t> plain = plainEncoding(row, shape.width, blackFlag, 8 * rowBytes);
                        if (coded != plain) {
                            ADD_FAILURE() << "width " << shape.width << " black flag " << blackFlag << " padding "
                                          << paddingSet << ": run of " << length << " at " << start;
                            return;
                        }
                    }
    }
}

// Whole rows of every density, several rows a call, and output areas that
// cut the codes short anywhere.
TEST(MhEncoder, NoisyRowsAndShortOutputAreasCodeAsThePlainRule) {
    for (int32_t width : {9, 100, 1729, 2481}) {
        const int32_t rowBytes = (width + 7) / 8;
        for (uint32_t seed = 1; seed <= 24; ++seed) {
            SCOPED_TRACE("width " + std::to_string(width) + " seed " + std::to_string(seed));
            // Long runs from ANDed noise, short ones from plain noise.
            std::vector<uint8_t> rows = codectest::noise(size_t(rowBytes) * 3, seed);
            const int32_t ands = int32_t(seed % 6);
            for (int32_t k = 0; k < ands; ++k) {
                const std::vector<uint8_t> more = codectest::noise(rows.size(), seed * 97 + uint32_t(k));
                for (size_t i = 0; i < rows.size(); ++i) rows[i] &= more[i];
            }
            const bool blackFlag = seed % 2 == 0;
            std::vector<uint8_t> plain;
            for (int32_t r = 0; r < 3; ++r) {
                const std::vector<uint8_t> one(rows.begin() + r * rowBytes, rows.begin() + (r + 1) * rowBytes);
                const std::vector<uint8_t> coded = plainEncoding(one, width, blackFlag, SIZE_MAX);
                plain.insert(plain.end(), coded.begin(), coded.end());
            }
            EXPECT_EQ(encodeRow(rows, width, blackFlag), plain);

            const std::vector<uint8_t> first(rows.begin(), rows.begin() + rowBytes);
            const std::vector<uint8_t> whole = plainEncoding(first, width, blackFlag, SIZE_MAX);
            for (int32_t capacity : {1, 2, 3, 4, 5, 7, int32_t(whole.size()) - 1, int32_t(whole.size())}) {
                if (capacity < 1) continue;
                MhEncoder encoder{};
                mhEncoderStart(&encoder, width, blackFlag);
                std::vector<uint8_t> output(size_t(capacity) + 8, 0xEE);
                encoder.output = output.data();
                encoder.outputCapacity = capacity;
                encoder.outputLength = 0;
                mhEncodeRow(&encoder, first.data(), rowBytes, 0);
                const size_t expected = std::min(whole.size(), size_t(capacity));
                ASSERT_EQ(size_t(encoder.outputLength), expected) << "capacity " << capacity;
                EXPECT_TRUE(std::equal(output.begin(), output.begin() + long(expected), whole.begin()));
                EXPECT_EQ(output[size_t(capacity)], 0xEE) << "wrote past the output area";
            }
        }
    }
}
