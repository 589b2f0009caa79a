// PackBits row coding and the RGB-to-YCbCr conversion of saved rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/packbits/packbits_encoder.h"
#include "codec/ycbcr/ycbcr_encoder.h"
#include "codec_harness.h"

namespace {

// Checks the PackBits row coder and the in-place RGB to YCbCr row conversion against worked byte
// sequences, and the coder also by a round trip. pack hands the encoder its stated worst case plus
// one 0xEE byte, so that a write just past that size shows, and cuts the result where the encoder
// leaves its output pointer. unpack turns the coded bytes back into a row and fails on units the
// encoder must not produce.
std::vector<uint8_t> pack(const std::vector<uint8_t>& row) {
    std::vector<uint8_t> out(size_t(packBitsWorstCase(int32_t(row.size()))) + 1, 0xEE);
    uint8_t* at = out.data();
    const uint8_t* end = packBitsEncodeRow(&at, row.data(), int32_t(row.size()));
    EXPECT_EQ(end, row.data() + row.size());
    EXPECT_EQ(out.back(), 0xEE) << "coded past the worst case";
    out.resize(size_t(at - out.data()));
    return out;
}

// Reference decoder; fails the test on any unit the encoder must not produce.
std::vector<uint8_t> unpack(const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < coded.size();) {
        // The header is signed: h from 0 up announces h + 1 literal bytes, a negative h announces
        // 1 - h copies of the next byte, so -2 means three copies.
        const int8_t h = int8_t(coded[i++]);
        if (h >= 0) {
            EXPECT_LE(i + size_t(h) + 1, coded.size());
            // The second bound stops the copy at the end of the input, because a failed EXPECT
            // above does not leave the function.
            for (int k = 0; k <= h && i < coded.size(); ++k) out.push_back(coded[i++]);
        } else {
            EXPECT_NE(h, -128);
            EXPECT_NE(h, -1) << "run of 2";
            if (i < coded.size()) out.insert(out.end(), size_t(1 - h), coded[i++]);
        }
    }
    return out;
}

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(uint8_t(v));
    return out;
}

}  // namespace

TEST(PackBits, Examples) {
    std::vector<uint8_t> alternating(200);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = uint8_t(i % 2 ? 0x55 : 0xAA);
    std::vector<uint8_t> literal200 = bytes({127});
    literal200.insert(literal200.end(), alternating.begin(), alternating.begin() + 128);
    literal200.push_back(71);
    literal200.insert(literal200.end(), alternating.begin() + 128, alternating.end());

    struct Case {
        const char* name;
        std::vector<uint8_t> row, coded;
    };
    // 300 equal bytes split into 128 + 128 + 44 copies, with -43 giving 1 + 43 = 44. A pair stays
    // literal, three equal bytes form a run. In "pair at 127" the first literal is full after one
    // 200, so the other starts a new literal.
    const Case cases[] = {
        {"300 equal", std::vector<uint8_t>(300, 7), bytes({-127, 7, -127, 7, -43, 7})},
        {"0 1 1 2", bytes({0, 1, 1, 2}), bytes({3, 0, 1, 1, 2})},
        {"0 1 1 1", bytes({0, 1, 1, 1}), bytes({0, 0, -2, 1})},
        {"200 unequal neighbours", alternating, literal200},
        {"empty", {}, {}},
        {"one byte", bytes({9}), bytes({0, 9})},
        {"two equal", bytes({4, 4}), bytes({1, 4, 4})},
        {"pair at 127", [] {
             std::vector<uint8_t> r;
             for (int i = 0; i < 127; ++i) r.push_back(uint8_t(i));
             r.push_back(200);
             r.push_back(200);
             r.push_back(1);
             return r;
         }(),
         [] {
             std::vector<uint8_t> c{127};
             for (int i = 0; i < 127; ++i) c.push_back(uint8_t(i));
             c.push_back(200);
             c.insert(c.end(), {1, 200, 1});
             return c;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack(c.row), c.coded);
    }
}

TEST(PackBits, RoundTrips) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        std::vector<uint8_t> row = codectest::noise(seed * 13 % 1500, seed);
        // Mostly runs of random lengths of a few values.
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(row[i] % (seed % 4 + 2));
        // Every fifth seed replaces the noise with steps of one fixed length from 1 to 9; seed 5
        // gives runs of 5 % 9 + 1 = 6 bytes.
        if (seed % 5 == 0)
            for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i / (seed % 9 + 1));
        SCOPED_TRACE(seed);
        EXPECT_EQ(unpack(pack(row)), row);
    }
}

TEST(YCbCr, Examples) {
    struct Case {
        const char* name;
        std::vector<uint8_t> row;  // blue, green, red
        int32_t width;
        std::vector<uint8_t> expected;
    };
    // Two pixels become Y, Y, Cb, Cr. A pixel left over at an odd width gets 0 as its second Y and
    // still fills four bytes, so those rows carry spare bytes after their pixels: one pixel is 3
    // bytes in and 4 out.
    const Case cases[] = {
        {"two white", bytes({255, 255, 255, 255, 255, 255}), 2, bytes({254, 254, 128, 128})},
        {"two black", bytes({0, 0, 0, 0, 0, 0}), 2, bytes({0, 0, 128, 128})},
        {"white and black", bytes({255, 255, 255, 0, 0, 0}), 2, bytes({254, 0, 128, 128})},
        // Y 76; Cr 128 + 179 / 1.402 = 255 (capped); Cb 128 - 76 / 1.772 = 86.
        {"two red", bytes({0, 0, 255, 0, 0, 255}), 2, bytes({76, 76, 86, 254})},
        // Y 29; Cb 128 + 226 / 1.772 = 255; Cr 128 - 29 / 1.402 = 108.
        {"blue alone", bytes({255, 0, 0, 0}), 1, bytes({29, 0, 255, 108})},
        {"three pixels", bytes({255, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 0}), 3,
         bytes({254, 0, 128, 128, 76, 0, 86, 255})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row = c.row;
        rgbToYcbcrRow(row.data(), c.width);
        EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + long(c.expected.size())), c.expected);
    }
}
