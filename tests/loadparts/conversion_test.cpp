// Row conversions: extra samples, CMYK, CIELab and YCbCr to RGB.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "codec/ycbcr/ycbcr_decoder.h"
#include "load/colour_convert.h"

namespace {

// ---- dropExtraSamples ----

TEST(DropExtraSamples, KeepsTheFirstBitsOfEachPixel) {
    struct Case {
        int totalBits, extraBits;
        bool changes;  // false: the row is left as it is
    };
    const Case cases[] = {
        {16, 8, true}, {32, 8, true}, {40, 8, true}, {40, 16, true}, {24, 8, true},
        {8, 4, true},   // 4-bit grey and alpha
        {4, 2, true}, {2, 1, true}, {4, 1, true}, {5, 1, true},
        {12, 4, true},  // 8-bit grey, 4-bit alpha
        {32, 4, true},
        {48, 8, false},  // five kept bytes: CMYK and alpha, which the CMYK conversion skips itself
        {24, 0, false},  // nothing extra
        {16, 16, false}, // nothing would be kept
    };
    auto bitAt = [](const std::vector<uint8_t>& row, size_t i) { return (row[i / 8] >> (7 - i % 8)) & 1; };
    // Rows shorter than a vector's pixels, and ones that leave a tail.
    for (const int pixels : {13, 16, 47})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.totalBits) + "/" + std::to_string(c.extraBits) + ", " +
                     std::to_string(pixels) + " pixels");
        const size_t rowBytes = (size_t(c.totalBits) * pixels + 7) / 8;
        std::vector<uint8_t> row(rowBytes + 1);  // one stray byte after the row
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 37 + 11);
        const std::vector<uint8_t> before = row;
        dropExtraSamples(row.data(), pixels, int32_t(rowBytes), c.totalBits, c.extraBits);
        EXPECT_EQ(row.back(), before.back());
        if (!c.changes) {
            EXPECT_EQ(row, before);
            continue;
        }
        const size_t kept = size_t(c.totalBits - c.extraBits);
        for (size_t p = 0; p < size_t(pixels); ++p) {
            for (size_t b = 0; b < kept; ++b) {
                ASSERT_EQ(bitAt(row, p * kept + b), bitAt(before, p * size_t(c.totalBits) + b)) << "pixel " << p;
            }
        }
        if (c.totalBits % 8 != 0 || kept % 8 != 0) {  // the rest of the row is cleared
            for (size_t i = kept * pixels; i < rowBytes * 8; ++i) {
                ASSERT_EQ(bitAt(row, i), 0) << "bit " << i;
            }
        } else {  // whole bytes: the rest of the row is left as it was
            EXPECT_TRUE(std::equal(row.begin() + kept / 8 * pixels, row.end(), before.begin() + kept / 8 * pixels));
        }
    }
}

// ---- CMYK ----

TEST(CmykToRgb, Formula) {
    struct Case {
        uint8_t c, m, y, k;
        uint8_t r, g, b;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 255, 255, 255},      {0, 0, 0, 255, 0, 0, 0},    {200, 100, 50, 255, 0, 0, 0},
        {100, 50, 20, 30, 125, 175, 205}, {200, 0, 0, 100, 0, 155, 155}, {255, 255, 255, 0, 0, 0, 0},
    };
    std::vector<uint8_t> row;
    for (const Case& c : cases) row.insert(row.end(), {c.c, c.m, c.y, c.k});
    cmykToRgb(row.data(), int32_t(std::size(cases)), false, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(row[i * 3], cases[i].r) << "pixel " << i;
        EXPECT_EQ(row[i * 3 + 1], cases[i].g) << "pixel " << i;
        EXPECT_EQ(row[i * 3 + 2], cases[i].b) << "pixel " << i;
    }
}

TEST(CmykToRgb, AlphaAndSkippedExtras) {
    // C M Y K A x x per pixel: alpha copied, two extras skipped, 4 bytes out.
    std::vector<uint8_t> row = {0, 0, 0, 0, 77, 9, 9, 10, 20, 30, 40, 88, 9, 9};
    cmykToRgb(row.data(), 2, true, 2);
    const std::vector<uint8_t> want = {255, 255, 255, 77, 205, 195, 185, 88};
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 8), want);
    // Without alpha, one extra skipped: 3 bytes out.
    std::vector<uint8_t> plain = {0, 0, 0, 0, 9, 10, 20, 30, 40, 9};
    cmykToRgb(plain.data(), 2, false, 1);
    EXPECT_EQ(std::vector<uint8_t>(plain.begin(), plain.begin() + 6),
              (std::vector<uint8_t>{255, 255, 255, 205, 195, 185}));
}

// ---- CIELab ----

// Every grey (a = b = 0) gives three equal channels, black at L 0, white at
// L 255 and darker to lighter in between; the bytes past the three written
// stay. (Colours are compared with libtiff where whole pages load.)
TEST(LabToRgb, GreysAreNeutralFromBlackToWhite) {
    for (int stride : {3, 4}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        std::vector<uint8_t> row(256 * size_t(stride), 0x5A);
        for (int l = 0; l < 256; ++l) {
            row[size_t(l) * stride] = uint8_t(l);
            row[size_t(l) * stride + 1] = row[size_t(l) * stride + 2] = 0;
        }
        labToRgb(row.data(), 256, stride);
        for (int l = 0; l < 256; ++l) {
            const uint8_t* px = row.data() + size_t(l) * stride;
            EXPECT_EQ(px[1], px[0]) << "L " << l;
            EXPECT_EQ(px[2], px[0]) << "L " << l;
            if (l > 0) {
                EXPECT_GE(px[0], px[-stride]) << "L " << l;
            }
            if (stride == 4) {
                EXPECT_EQ(px[3], 0x5A);
            }
        }
        EXPECT_EQ(row[0], 0);
        EXPECT_EQ(row[255 * size_t(stride)], 255);
        EXPECT_EQ(row[128 * size_t(stride)], 124);  // L* 50.2, as libtiff shows it
    }
}

// a > 0 is towards red, a < 0 towards green, b > 0 towards yellow, b < 0
// towards blue.
TEST(LabToRgb, OpponentAxesPullTheRightChannels) {
    struct Case {
        int8_t a, b;
        int strongest, weakest;  // channel indices
    };
    const Case cases[] = {{60, 0, 0, 1}, {-60, 0, 1, 0}, {0, 80, 0, 2}, {0, -80, 2, 0}};
    for (const Case& c : cases) {
        uint8_t px[3] = {150, uint8_t(c.a), uint8_t(c.b)};
        labToRgb(px, 1, 3);
        SCOPED_TRACE(::testing::Message() << "a " << int(c.a) << " b " << int(c.b));
        EXPECT_EQ(*std::max_element(px, px + 3), px[c.strongest]);
        EXPECT_EQ(*std::min_element(px, px + 3), px[c.weakest]);
        EXPECT_GT(px[c.strongest], px[c.weakest] + 40);
    }
}

TEST(LabToRgb, PaletteVariantReadsAndWritesRedGreenBlueBytes) {
    const uint8_t lab[3][3] = {{200, 50, uint8_t(-50)}, {60, 100, 100}, {128, 0, 0}};
    std::vector<uint8_t> table(256 * 4, 0);
    std::vector<uint8_t> row;
    for (int i = 0; i < 3; ++i) {
        table[i * 4 + 2] = lab[i][0];  // red byte: L
        table[i * 4 + 1] = lab[i][1];  // green byte: a
        table[i * 4 + 0] = lab[i][2];  // blue byte: b
        table[i * 4 + 3] = 0x33;
        row.insert(row.end(), {lab[i][0], lab[i][1], lab[i][2]});
    }
    labToRgbPalette(table.data(), 3);
    labToRgb(row.data(), 3, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(table[i * 4 + 2], row[i * 3]) << "entry " << i;
        EXPECT_EQ(table[i * 4 + 1], row[i * 3 + 1]) << "entry " << i;
        EXPECT_EQ(table[i * 4 + 0], row[i * 3 + 2]) << "entry " << i;
        EXPECT_EQ(table[i * 4 + 3], 0x33);
    }
    EXPECT_EQ(table[3 * 4 + 2], 0);
}

// ---- YCbCr ----

YccTables yccTables(std::vector<uint32_t> reference = {0, 255, 128, 255, 128, 255},
                    std::vector<int32_t> luma = {299, 587, 114}) {
    YccTables tables{};
    buildYccTables(reference.data(), luma.data(), &tables);
    return tables;
}

// One group (Y0, Y1, Cb, Cr) converted on its own.
std::vector<uint8_t> convertGroup(const YccTables& d, uint8_t y0, uint8_t y1, uint8_t cb, uint8_t cr) {
    std::vector<uint8_t> in = {y0, y1, cb, cr}, out(6, 0);
    yccToRgb(in.data(), out.data(), 2, &d);
    return out;
}

TEST(YCbCr, DefaultReferenceWhiteAndBlack) {
    const YccTables d = yccTables();
    EXPECT_EQ(convertGroup(d, 255, 0, 128, 128), (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    EXPECT_EQ(d.yTable[0], 0);
    EXPECT_EQ(d.yTable[255], 255);
    EXPECT_EQ(d.cbToBlueTable[128], 0);
    EXPECT_EQ(d.crToRedTable[128], 0);
}

TEST(YCbCr, TablesFollowTheReferenceLevels) {
    // Studio levels: Y 16..235, chroma 128..240.
    const YccTables d = yccTables({16, 235, 128, 240, 128, 240});
    EXPECT_EQ(d.yTable[16], 0);
    EXPECT_EQ(d.yTable[235], 255);
    EXPECT_EQ(d.yTable[0], -18);     // -16 * 255 / 219, truncated towards zero
    EXPECT_EQ(d.yTable[255], 278);   // 239 * 255 / 219
    // (240 - 128) * 127 / 112 = 127; * (299 + 587) * 2 / 1000 = 225 (225.044)
    EXPECT_EQ(d.cbToBlueTable[240], 225);
    EXPECT_EQ(d.crToRedTable[240], 127 * (114 + 587) * 2 / 1000);
    EXPECT_EQ(d.cbToBlueTable[0], -128 * 127 / 112 * 886 * 2 / 1000);
    EXPECT_EQ(d.yToGreenTable[235], 1000 * 255 / 587);
    EXPECT_EQ(d.redToGreenTable[255], 255 * 299 / 587);
    EXPECT_EQ(d.blueToGreenTable[255], 255 * 114 / 587);

    // Below black, above white and strong chroma all clamp.
    EXPECT_EQ(convertGroup(d, 0, 255, 128, 128), (std::vector<uint8_t>{0, 0, 0, 255, 255, 255}));
    const std::vector<uint8_t> red = convertGroup(d, 128, 128, 128, 255);
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[2], d.yTable[128]);  // no blue difference
}

TEST(YCbCr, CoefficientsThatWouldDivideByZeroFallBackToDefaults) {
    const YccTables defaults = yccTables();
    for (const std::vector<int32_t>& luma : {std::vector<int32_t>{299, 0, 114}, std::vector<int32_t>{0, 0, 0}}) {
        const YccTables d = yccTables({0, 255, 128, 255, 128, 255}, luma);
        EXPECT_EQ(0, std::memcmp(d.yToGreenTable, defaults.yToGreenTable, sizeof d.yToGreenTable));
        EXPECT_EQ(0, std::memcmp(d.cbToBlueTable, defaults.cbToBlueTable, sizeof d.cbToBlueTable));
    }
    // A reference pair without range (white = black) does not divide by zero either.
    const YccTables flat = yccTables({40, 40, 128, 128, 128, 128});
    EXPECT_EQ(0, std::memcmp(flat.yTable, defaults.yTable, sizeof flat.yTable));
}

TEST(YCbCr, InPlaceRowMatchesGroupByGroup) {
    const YccTables d = yccTables({16, 235, 128, 240, 128, 240});
    for (int width : {1, 2, 7, 8}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const int groups = (width + 1) / 2;
        std::vector<uint8_t> row(size_t(width) * 3 + 8, 0xEE);
        std::vector<uint8_t> groupBytes;
        for (int g = 0; g < groups; ++g) {
            const uint8_t bytes[4] = {uint8_t(20 + 30 * g), uint8_t(200 - 25 * g), uint8_t(60 + 40 * g),
                                      uint8_t(220 - 35 * g)};
            groupBytes.insert(groupBytes.end(), bytes, bytes + 4);
        }
        std::memcpy(row.data(), groupBytes.data(), groupBytes.size());
        const size_t written = size_t(width) * 3;
        // Bytes after the row's pixels are left alone (the buffer is padded
        // to at least the input's size).
        const std::vector<uint8_t> tail(row.begin() + std::max(written, groupBytes.size()), row.end());
        yccToRgb(row.data(), row.data(), width, &d);
        for (int g = 0; g < groups; ++g) {
            const std::vector<uint8_t> want = convertGroup(d, groupBytes[g * 4], groupBytes[g * 4 + 1],
                                                           groupBytes[g * 4 + 2], groupBytes[g * 4 + 3]);
            for (int k = 0; k < 2 && g * 2 + k < width; ++k)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(row[size_t(g * 2 + k) * 3 + c], want[size_t(k) * 3 + c]) << "pixel " << g * 2 + k;
        }
        EXPECT_EQ(std::vector<uint8_t>(row.begin() + std::max(written, groupBytes.size()), row.end()), tail);
    }
}

}  // namespace
