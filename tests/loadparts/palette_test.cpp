// Grey ramps, the ColorMap reader and the CMYK palette.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "frame/kernel_guard.h"
#include "load/colour_convert.h"
#include "support/test_support.h"

namespace {

// Each test builds a palette into a plain byte table and reads it back entry by entry, four bytes
// each in the order blue, green, red, reserved. Tables are usually filled with 0xEE beforehand, so
// that a byte which was not written can be told from a zero. The grey and CMYK palettes need no
// input file. The ColorMap tests write 16-bit values to a temporary file, describe them in a
// TiffDirectory and pass both to readColorMap, whose result code tells success from the kinds of
// failure.
struct Bgr {
    int blue, green, red;
};

// The bytes are widened to int so that a failed comparison prints numbers and not characters.
Bgr entry(const std::vector<uint8_t>& table, int i) {
    return {table[size_t(i) * 4], table[size_t(i) * 4 + 1], table[size_t(i) * 4 + 2]};
}

// The length of expected is also the entry count that buildGreyPalette has to store in the
// directory.
struct GreyCase {
    int photometric, bits;
    std::vector<int> expected;  // the grey value of every entry
};

TEST(GreyPalette, RampPerPhotometricAndDepth) {
    std::vector<int> ramp8(256), inverse8(256);
    // At 8 bits the ramp step is 1, so the index is the grey value, or 255 minus it when white is
    // zero. Smaller depths step by 255 / (2^bits - 1): 85 for 2 bits and 17 for 4.
    for (int i = 0; i < 256; ++i) ramp8[i] = i, inverse8[i] = 255 - i;
    const std::vector<GreyCase> cases = {
        {0, 1, {255, 0}},
        {1, 1, {0, 255}},
        {2, 1, {255, 0}},  // anything but 1 reads white at index 0
        {1, 2, {0, 85, 170, 255}},
        {0, 2, {255, 170, 85, 0}},
        {1, 4, {0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}},
        {0, 4, {255, 238, 221, 204, 187, 170, 153, 136, 119, 102, 85, 68, 51, 34, 17, 0}},
        {1, 8, ramp8},
        {0, 8, inverse8},
    };
    for (const GreyCase& c : cases) {
        SCOPED_TRACE("photometric " + std::to_string(c.photometric) + ", bits " + std::to_string(c.bits));
        TiffDirectory d{};
        d.photometric = c.photometric;
        d.bitsPerPixel = c.bits;
        // The table has room for 256 entries at every depth, so an overrun of a short ramp stays
        // inside it and is seen as a changed 0xEE.
        std::vector<uint8_t> table(256 * 4, 0xEE);
        buildGreyPalette(&d, table.data());
        EXPECT_EQ(d.colorMapEntries, int(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Bgr e = entry(table, int(i));
            EXPECT_EQ(e.red, c.expected[i]) << "entry " << i;
            EXPECT_EQ(e.green, c.expected[i]) << "entry " << i;
            EXPECT_EQ(e.blue, c.expected[i]) << "entry " << i;
            EXPECT_EQ(table[i * 4 + 3], 0) << "reserved byte of entry " << i;
        }
        // Entries past the ramp are not touched.
        if (c.expected.size() < 256) {
            EXPECT_EQ(table[c.expected.size() * 4], 0xEE);
        }
    }
}

// The kernel's own test of a grey ramp agrees with a black-is-zero palette.
TEST(GreyPalette, KernelSeesBlackIsZeroRampAsGrey) {
    // These are the four depths with a palette, of 2, 4, 16 and 256 entries.
    for (int bits : {1, 2, 4, 8}) {
        TiffDirectory d{};
        d.photometric = 1;
        d.bitsPerPixel = bits;
        std::vector<uint8_t> table(256 * 4, 0);
        buildGreyPalette(&d, table.data());
        // Made anew for each depth, so a leak is reported under the depth that caused it.
        vxtest::NoLeaks noLeaks;
        BitmapDescriptor bitmap{};
        ASSERT_EQ(kernelInitBitmap(&bitmap, 4, 1, bits), 1);
        // The entry count comes from buildGreyPalette, which therefore has to run first.
        bitmap.paletteHandle = kernelCreatePalette(table.data(), d.colorMapEntries);
        bitmap.colorCount = d.colorMapEntries;
        // An EXPECT and not an ASSERT, so that a failure still reaches the line that frees the
        // palette.
        EXPECT_EQ(kernelIsGreyscale(&bitmap), 1) << bits << " bits";
        kernelFreePalette(bitmap.paletteHandle);
    }
}

// Each ink takes away one colour: cyan red, magenta green, yellow blue. Index 0xC is cyan and
// magenta, which leaves only blue, {255, 0, 0} in this order. The black bit clears all three
// whatever the other bits are, as 0x9 shows.
TEST(CmykPalette, OneBitPerInk) {
    std::vector<uint8_t> table(256 * 4, 0xEE);
    buildCmykPalette(table.data());
    struct Case {
        int index;
        Bgr colour;
    };
    // Index bits: 8 cyan, 4 magenta, 2 yellow, 1 black.
    const Case cases[] = {
        {0x0, {255, 255, 255}}, {0x1, {0, 0, 0}},     {0x8, {255, 255, 0}}, {0x4, {255, 0, 255}},
        {0x2, {0, 255, 255}},   {0xE, {0, 0, 0}},     {0x9, {0, 0, 0}},     {0xC, {255, 0, 0}},
        {0xF, {0, 0, 0}},       {0x6, {0, 0, 255}},
    };
    for (const Case& c : cases) {
        const Bgr e = entry(table, c.index);
        EXPECT_EQ(e.blue, c.colour.blue) << "index " << c.index;
        EXPECT_EQ(e.green, c.colour.green) << "index " << c.index;
        EXPECT_EQ(e.red, c.colour.red) << "index " << c.index;
        EXPECT_EQ(table[size_t(c.index) * 4 + 3], 0);
    }
    // Four ink bits give 16 entries, so entry 16 must still hold the filler.
    EXPECT_EQ(table[16 * 4], 0xEE);
}

// ---- ColorMap reader ----

class ColorMapFile : public ::testing::Test {
protected:
    // A file of `lead` filler bytes followed by the 16-bit values.
    int32_t open(const std::vector<uint32_t>& values, bool motorola, size_t lead = 10) {
        // The filler puts the map at a nonzero offset, so a reader that ignored colorMapOffset
        // would pick up 0x5A bytes. Tests that use the default lead pass offset 10 to directory.
        std::vector<uint8_t> bytes(lead, 0x5A);
        for (uint32_t v : values) {
            // Only the low 16 bits of a value are stored, high byte first for Motorola order:
            // 0x1234 becomes 12 34, and 34 12 for Intel.
            if (motorola) {
                bytes.push_back(uint8_t(v >> 8));
                bytes.push_back(uint8_t(v));
            } else {
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(v >> 8));
            }
        }
        const std::string path = dir_.file("map.bin");
        vxtest::writeFile(path, bytes);
        file_.reset(kernelOpen(path.c_str(), kOpenReadMode, kOpenReadPermission));
        EXPECT_TRUE(file_.isOpen());
        // The handle still belongs to file_, so a test must not close it.
        return file_.get();
    }
    // count is the number of 16-bit values in the map and entries the number of colours. A
    // well-formed map has count = 3 * entries, and the tests for bad counts break this on purpose.
    // Photometric 3 is a palette image.
    static TiffDirectory directory(int32_t offset, int32_t count, int32_t entries, int32_t photometric = 3) {
        TiffDirectory d{};
        d.colorMapOffset = offset;
        d.colorMapCount = count;
        d.colorMapEntries = entries;
        d.photometric = photometric;
        return d;
    }

    vxtest::NoLeaks noLeaks_;  // checked last, after the file is closed
    // Declared before file_, so the file is closed before the directory object is destroyed.
    vxtest::TempDir dir_;
    KernelFile file_;
};

TEST_F(ColorMapFile, SmallValuesAreTakenAsTheyAre) {
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        // red 10, 255; green 20, 0; blue 30, 128
        const int32_t file = open({10, 255, 20, 0, 30, 128}, motorola);
        // The map holds all reds, then all greens, then all blues. With 2 entries the green values
        // start at value 2 and the blue ones at value 4.
        TiffDirectory d = directory(10, 6, 2);
        std::vector<uint8_t> table(256 * 4, 0);
        ASSERT_EQ(readColorMap(file, &d, table.data(), motorola), 1);
        EXPECT_EQ(entry(table, 0).red, 10);
        EXPECT_EQ(entry(table, 0).green, 20);
        EXPECT_EQ(entry(table, 0).blue, 30);
        EXPECT_EQ(entry(table, 1).red, 255);
        EXPECT_EQ(entry(table, 1).green, 0);
        EXPECT_EQ(entry(table, 1).blue, 128);
        // The red byte of entry 2 stays 0: only the two entries of the map are written.
        EXPECT_EQ(table[2 * 4 + 2], 0);
    }
}

TEST_F(ColorMapFile, OneValueAbove255MakesEveryEntryItsHighByte) {
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        // One value above 255 marks the whole map as 16-bit, and every value is then divided by
        // 256. The 255 becomes 0 here, although it would have been kept in a map of small values.
        const int32_t file = open({0x1234, 255, 256, 0xFFFF, 0x80FF, 0x0100}, motorola);
        TiffDirectory d = directory(10, 6, 2);
        std::vector<uint8_t> table(256 * 4, 0);
        ASSERT_EQ(readColorMap(file, &d, table.data(), motorola), 1);
        EXPECT_EQ(entry(table, 0).red, 0x12);
        EXPECT_EQ(entry(table, 1).red, 0);  // 255 / 256
        EXPECT_EQ(entry(table, 0).green, 1);
        EXPECT_EQ(entry(table, 1).green, 0xFF);
        EXPECT_EQ(entry(table, 0).blue, 0x80);
        EXPECT_EQ(entry(table, 1).blue, 1);
    }
}

TEST_F(ColorMapFile, CielabPaletteIsConverted) {
    // Entry 0: L 255, a 0, b 0; entry 1: L 128, a 64, b 0.
    const int32_t file = open({255, 128, 0, 64, 0, 0}, false);
    // Photometric 8 is CIELAB, and nothing but this value tells the reader that the three columns
    // are L, a and b.
    TiffDirectory d = directory(10, 6, 2, 8);
    std::vector<uint8_t> table(256 * 4, 0);
    ASSERT_EQ(readColorMap(file, &d, table.data(), false), 1);
    // The expected colours come from labToRgb itself, so this test checks that the palette goes
    // through that conversion and lands in the right channels, not the colour maths.
    uint8_t white[3] = {255, 0, 0}, reddish[3] = {128, 64, 0};
    labToRgb(white, 1, 3);
    labToRgb(reddish, 1, 3);
    EXPECT_EQ(entry(table, 0).red, white[0]);
    EXPECT_EQ(entry(table, 0).green, white[1]);
    EXPECT_EQ(entry(table, 0).blue, white[2]);
    EXPECT_EQ(entry(table, 1).red, reddish[0]);
    EXPECT_EQ(entry(table, 1).green, reddish[1]);
    EXPECT_EQ(entry(table, 1).blue, reddish[2]);
    EXPECT_GT(entry(table, 1).red, entry(table, 1).green + 40);  // the conversion really ran
}

// Counts from the file that do not match the entries, and counts far beyond
// the 256-entry table, never read or write more than the table holds.
TEST_F(ColorMapFile, CountsThatDoNotMatchTheEntries) {
    std::vector<uint32_t> values(900);
    // A value reveals its place in the map, and staying below 250 keeps the reader from dividing
    // by 256.
    for (size_t i = 0; i < values.size(); ++i) values[i] = uint32_t(i % 250);
    // The file holds just 900 values, so the huge count can succeed only if the read is limited to
    // what the entries need.
    const int32_t file = open(values, false);
    struct Case {
        const char* name;
        int32_t count, entries;
        Bgr first, last;  // entry 0 and entry used - 1
        int used;
    };
    // The columns are spaced by entries and not by a third of count. With 4 entries, entry 3 takes
    // red from value 3, green from 7 and blue from 11. In the short case value 5 is in the file
    // but outside the count, so that blue reads 0.
    const Case cases[] = {
        // 300 entries: green starts at value 300, blue at 600; 256 are kept.
        {"300 entries", 900, 300, {600 % 250, 300 % 250, 0}, {(600 + 255) % 250, (300 + 255) % 250, 255 % 250}, 256},
        {"huge count", 0x7FFFFFFF, 4, {8, 4, 0}, {11, 7, 3}, 4},
        // 5 values for 2 entries: the blue of entry 1 is not in the map.
        {"short count", 5, 2, {4, 2, 0}, {0, 3, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffDirectory d = directory(10, c.count, c.entries);
        // The 64 extra bytes belong to the test and catch writes past entry 255.
        std::vector<uint8_t> table(256 * 4 + 64, 0xEE);
        ASSERT_EQ(readColorMap(file, &d, table.data(), false), 1);
        EXPECT_EQ(entry(table, 0).blue, c.first.blue);
        EXPECT_EQ(entry(table, 0).green, c.first.green);
        EXPECT_EQ(entry(table, 0).red, c.first.red);
        EXPECT_EQ(entry(table, c.used - 1).blue, c.last.blue);
        EXPECT_EQ(entry(table, c.used - 1).green, c.last.green);
        EXPECT_EQ(entry(table, c.used - 1).red, c.last.red);
        for (size_t i = 256 * 4; i < table.size(); ++i) ASSERT_EQ(table[i], 0xEE) << "written past the table at " << i;
        if (c.used < 256) {
            EXPECT_EQ(table[size_t(c.used) * 4 + 2], 0xEE);
        }
    }
}

// Each cause has its own result: -4 for the negative offset, -7 for a map that ends early and -1
// for a failed allocation.
TEST_F(ColorMapFile, Failures) {
    const int32_t file = open({1, 2, 3, 4, 5, 6}, false);
    std::vector<uint8_t> table(256 * 4, 0);
    {
        TiffDirectory d = directory(-4, 6, 2);
        EXPECT_EQ(readColorMap(file, &d, table.data(), false), -4);
    }
    {
        // Offset 14 skips 4 bytes of the map, so 4 of the 6 values are left to read.
        TiffDirectory d = directory(14, 6, 2);  // two values short
        EXPECT_EQ(readColorMap(file, &d, table.data(), false), -7);
    }
    {
        TiffDirectory d = directory(10, 6, 2);
        kernelTestFailAllocation(1);
        EXPECT_EQ(readColorMap(file, &d, table.data(), false), -1);
        // The setting outlives the call and has to be switched off, or it could fail an allocation
        // in later code.
        kernelTestFailAllocation(0);
    }
}

}  // namespace
