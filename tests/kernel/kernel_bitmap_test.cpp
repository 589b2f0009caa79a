// Bitmaps: geometry, rows, and mirroring and rotation against a naive
// bit-by-bit reference.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/test_support.h"
#include "vxkernel.h"

namespace {

// Reference pixel access, one bit at a time, most significant bit first.
uint64_t refPixel(const uint8_t* row, int x, int bits) {
    // The value is built from the high end down, so the first bits or bytes in memory end up most
    // significant. refSetPixel writes in the same order, and the two have to change together.
    uint64_t value = 0;
    for (int b = 0; b < bits; b++) {
        uint64_t bit = static_cast<uint64_t>(x) * bits + b;
        if (bits >= 8) {  // whole bytes, in memory order
            value = (value << 8) | row[bit / 8];
            // With the loop's own b++ this moves b on by eight, one byte a pass. At 24 bits, x = 1
            // reads row[3], row[4] and row[5], and row[3] becomes the highest byte.
            b += 7;
        } else {
            // Working bit by bit lets a pixel straddle bytes: at 3 bits, x = 2 covers bits 6 to 8,
            // the last two of row[0] and the top one of row[1].
            value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
        }
    }
    return value;
}

// Stores the low bits of value so that refPixel reads the same number back. It starts at the
// pixel's last bit or byte and shifts value right as it goes, and it leaves the bits outside the
// pixel as they were, which the padding checks rely on.
void refSetPixel(uint8_t* row, int x, int bits, uint64_t value) {
    if (bits >= 8) {
        for (int i = bits / 8 - 1; i >= 0; i--, value >>= 8) row[x * (bits / 8) + i] = uint8_t(value);
        return;
    }
    for (int b = bits - 1; b >= 0; b--, value >>= 1) {
        uint64_t bit = static_cast<uint64_t>(x) * bits + b;
        uint8_t mask = uint8_t(0x80 >> (bit % 8));
        row[bit / 8] = (value & 1) ? (row[bit / 8] | mask) : (row[bit / 8] & ~mask);
    }
}

// A bitmap of random pixels (padding included).
struct TestBitmap {
    BitmapDescriptor bitmap = {};
    // EXPECT is used because gtest's ASSERT macros return from the function and cannot be used in
    // a constructor. The fixed seed makes a failing image reproducible.
    TestBitmap(int width, int height, int bits, unsigned seed) {
        EXPECT_EQ(kernelInitBitmap(&bitmap, width, height, bits), 1);
        EXPECT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < bitmap.pixelBytes; i++) bitmap.pixels[i] = uint8_t(random());
    }
    ~TestBitmap() { kernelFreeBitmap(&bitmap); }
    // Copies whole rows, padding included, so a snapshot taken before a kernel call outlives the
    // change to bitmap.pixels.
    std::vector<uint8_t> bytes() const {
        return std::vector<uint8_t>(bitmap.pixels, bitmap.pixels + bitmap.height * bitmap.bytesPerLine);
    }
};

// Row length rounded up to a multiple of four bytes: 13 pixels at 3 bits are 39 bits, (39 + 31) /
// 32 = 2 words, 8 bytes. The product is taken in 64 bits so that it cannot overflow an int.
uint32_t rowBytes(int width, int bits) { return uint32_t((uint64_t(width) * bits + 31) / 32 * 4); }

// The parameter is the depth in bits per pixel; the tests on this fixture run once for each depth
// in the Depths list below.
class KernelDepth : public ::testing::TestWithParam<int> {
protected:
    vxtest::NoLeaks noLeaks;
};

TEST_P(KernelDepth, MirrorBitmapReversesEveryRowAndKeepsPadding) {
    const int bits = GetParam(), width = 13, height = 5;
    TestBitmap image(width, height, bits, 7u + bits);
    // Starting from a copy keeps the random padding in the expected bytes, since refSetPixel
    // touches pixel bits alone. At 1 bit, 13 pixels leave 19 bits of a 32-bit row that the kernel
    // must not change.
    std::vector<uint8_t> expected = image.bytes();
    const uint32_t stride = image.bitmap.bytesPerLine;
    // The loop reads the source straight from the bitmap, so it has to finish before the kernel
    // mirrors that memory in place.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            refSetPixel(&expected[y * stride], x, bits,
                        refPixel(image.bitmap.pixels + y * stride, width - 1 - x, bits));
    ASSERT_EQ(kernelMirrorBitmap(&image.bitmap), 1);
    EXPECT_EQ(image.bytes(), expected);
}

TEST_P(KernelDepth, MirrorRowHandlesEveryWidth) {
    const int bits = GetParam();
    // Covers the empty row, odd and even widths, and at 1 bit the widths on both sides of a byte
    // boundary, such as 7, 8 and 9.
    for (int width = 0; width <= 17; width++) {
        // The four extra bytes lie behind the padded row and take part in the comparison, so a
        // write past the row shows up. They also keep the vector from being empty at width 0.
        std::vector<uint8_t> row(rowBytes(width, bits) + 4);
        std::mt19937 random(width);
        for (auto& b : row) b = uint8_t(random());
        std::vector<uint8_t> expected = row;
        for (int x = 0; x < width; x++) refSetPixel(expected.data(), x, bits, refPixel(row.data(), width - 1 - x, bits));
        kernelMirrorRow(row.data(), width, bits);
        EXPECT_EQ(row, expected) << "width " << width;
    }
}

TEST_P(KernelDepth, RotationMatchesTheReference) {
    const int bits = GetParam(), width = 11, height = 6;
    for (int angle : {90, -90}) {
        // For -90 the unsigned sum wraps at the depths up to 24, which is well defined; the two
        // angles still get different seeds.
        TestBitmap image(width, height, bits, 3u * bits + angle);
        const std::vector<uint8_t> before = image.bytes();
        // After the turn a row holds height pixels, so the stride changes: at 24 bits, 11 pixels
        // take 36 bytes and 6 pixels take 20.
        const uint32_t oldStride = image.bitmap.bytesPerLine, newStride = rowBytes(height, bits);
        // The whole buffer is compared later, so starting from zero means that the padding of the
        // turned image must be zero too.
        std::vector<uint8_t> expected(size_t(width) * newStride, 0);
        for (int ny = 0; ny < width; ny++)
            for (int nx = 0; nx < height; nx++) {
                // Clockwise, the left column read bottom-up becomes the top row.
                int sx = angle == 90 ? ny : width - 1 - ny;
                // The top left target pixel (nx = 0, ny = 0) comes from the bottom left source
                // pixel (0, 5) when turning clockwise, and from the top right one (10, 0) when
                // turning by -90.
                int sy = angle == 90 ? height - 1 - nx : nx;
                refSetPixel(&expected[ny * newStride], nx, bits, refPixel(&before[sy * oldStride], sx, bits));
            }
        ASSERT_EQ(kernelRotateBitmap(&image.bitmap, angle, 1), 1);
        // The unary plus passes a temporary value, because gtest takes its arguments by reference
        // and would otherwise bind to the record's field itself.
        EXPECT_EQ(+image.bitmap.width, height);
        EXPECT_EQ(+image.bitmap.height, width);
        EXPECT_EQ(+image.bitmap.bytesPerLine, newStride);
        EXPECT_EQ(image.bytes(), expected) << "angle " << angle;
    }
}

TEST_P(KernelDepth, OppositeTurnsRestoreTheImage) {
    const int bits = GetParam();
    TestBitmap image(9, 4, bits, 11u);
    // Padding is not kept by a turn, so compare the pixels only.
    std::vector<uint64_t> original;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 9; x++) original.push_back(refPixel(image.bitmap.pixels + y * image.bitmap.bytesPerLine, x, bits));
    ASSERT_EQ(kernelRotateBitmap(&image.bitmap, 90, 1), 1);
    ASSERT_EQ(kernelRotateBitmap(&image.bitmap, -90, 1), 1);
    // This check is fatal because the loop below reads 9 pixels from each of 4 rows, which is
    // right only if the second turn brought the old shape back.
    ASSERT_EQ(+image.bitmap.width, 9);
    std::vector<uint64_t> back;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 9; x++) back.push_back(refPixel(image.bitmap.pixels + y * image.bitmap.bytesPerLine, x, bits));
    EXPECT_EQ(back, original);
}

INSTANTIATE_TEST_SUITE_P(Depths, KernelDepth, ::testing::Values(1, 2, 3, 4, 8, 16, 24, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The suffix becomes part of the test name, as in 24bits. gtest
                             // requires these names to be unique and made of letters, digits or
                             // underscores.
                             return std::to_string(info.param) + "bits";
                         });

struct Geometry {
    int32_t width, height, bits;
    uint32_t bytesPerLine;  // 0 with valid == false: rejected
    bool valid;
    // Two to the power of the depth up to 8 bits, and 0 for the deeper cases in the list. It is
    // not checked for rejected cases.
    int32_t colorCount;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const Geometry& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " at " << c.bits << " bits, " << c.bytesPerLine << " bytes a line";
}

class KernelGeometry : public ::testing::TestWithParam<Geometry> {};

TEST_P(KernelGeometry, InitSetsOrRejects) {
    const Geometry& g = GetParam();
    BitmapDescriptor bitmap;
    // A non-zero fill proves that kernelInitBitmap sets the fields itself, the two pointers even
    // when it rejects the geometry.
    memset(&bitmap, 0xA5, sizeof bitmap);  // whatever the caller left there
    EXPECT_EQ(kernelInitBitmap(&bitmap, g.width, g.height, g.bits), g.valid ? 1 : 0);
    EXPECT_TRUE(bitmap.pixels == nullptr);
    EXPECT_TRUE(bitmap.paletteHandle == nullptr);
    if (!g.valid) {
        EXPECT_EQ(+bitmap.width, 0);
        EXPECT_EQ(+bitmap.height, 0);
        EXPECT_EQ(+bitmap.bytesPerLine, 0u);
        // A rejected record must stay unusable: its zeroed geometry may not be taken for an empty
        // bitmap that can be allocated.
        EXPECT_EQ(kernelAllocBitmap(&bitmap, 1), 0);
        return;
    }
    EXPECT_EQ(+bitmap.structSize, sizeof(BitmapDescriptor));
    EXPECT_EQ(+bitmap.width, g.width);
    EXPECT_EQ(+bitmap.height, g.height);
    EXPECT_EQ(+bitmap.bitsPerPixel, g.bits);
    EXPECT_EQ(+bitmap.bytesPerLine, g.bytesPerLine);
    EXPECT_EQ(+bitmap.colorCount, g.colorCount);
}

// Strides follow the four-byte rounding: 33 pixels at 1 bit need two words, so 8 bytes. INT32_MAX
// pixels at 1 bit still fit with 268435456 bytes, while at 32 bits they would need 8589934588,
// more than a 32-bit stride holds. A 0 x 0 bitmap is valid.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelGeometry,
    ::testing::Values(Geometry{1, 1, 1, 4, true, 2}, Geometry{33, 2, 1, 8, true, 2},
                      Geometry{5, 2, 4, 4, true, 16}, Geometry{9, 1, 8, 12, true, 256},
                      Geometry{3, 1, 16, 8, true, 0}, Geometry{3, 1, 24, 12, true, 0},
                      Geometry{7, 1, 32, 28, true, 0}, Geometry{0, 0, 8, 0, true, 256},
                      Geometry{INT32_MAX, 1, 1, 268435456u, true, 2},
                      Geometry{-1, 1, 8, 0, false, 0}, Geometry{1, -1, 8, 0, false, 0},
                      Geometry{4, 4, 0, 0, false, 0}, Geometry{4, 4, 12, 0, false, 0},
                      Geometry{4, 4, -8, 0, false, 0}, Geometry{4, 4, 65, 0, false, 0},
                      Geometry{INT32_MAX, 1, 32, 0, false, 0}));

TEST(KernelBitmap, AllocRefusesPixelMemoryBeyond32Bits) {
    BitmapDescriptor bitmap = {};
    // The stride of 100000 bytes is fine by itself, so init succeeds. Only the product with the
    // height, 10,000,000,000 bytes, exceeds 32 bits, and the allocation has to notice that.
    ASSERT_EQ(kernelInitBitmap(&bitmap, 100000, 100000, 8), 1);
    EXPECT_EQ(kernelAllocBitmap(&bitmap, 1), 0);
    EXPECT_TRUE(bitmap.pixels == nullptr);
    EXPECT_EQ(kernelAllocBitmap(nullptr, 1), 0);
    BitmapDescriptor stale;  // not initialised: might hold any pixel pointer
    memset(&stale, 0x5A, sizeof stale);
    EXPECT_EQ(kernelAllocBitmap(&stale, 1), 0);
}

TEST(KernelBitmap, AZeroedRecordWithGeometryByHandCanBeAllocated) {
    vxtest::NoLeaks noLeaks;
    BitmapDescriptor bitmap = {};
    // kernelInitBitmap is left out on purpose, so structSize stays 0 and the allocation has to
    // accept that.
    bitmap.width = 10;
    bitmap.height = 3;
    bitmap.bitsPerPixel = 24;
    bitmap.bytesPerLine = 30;  // narrower than the kernel's padding is fine
    ASSERT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
    // Ten pixels at 24 bits fill exactly 30 bytes, and three rows make 90; the kernel's own
    // rounding would have given 32 a row.
    EXPECT_EQ(+bitmap.pixelBytes, 90u);
    bitmap.bytesPerLine = 29;  // too narrow for the row: refused
    // The mirror call checks the stride again instead of relying on the check made at allocation.
    EXPECT_EQ(kernelMirrorBitmap(&bitmap), 0);
    kernelFreeBitmap(&bitmap);
    BitmapDescriptor narrow = {};
    narrow.width = 10;
    narrow.height = 3;
    narrow.bitsPerPixel = 24;
    narrow.bytesPerLine = 29;
    EXPECT_EQ(kernelAllocBitmap(&narrow, 1), 0);
}

TEST(KernelBitmap, RowsAreCopiedWithinBounds) {
    vxtest::NoLeaks noLeaks;
    BitmapDescriptor bitmap = {};
    ASSERT_EQ(kernelInitBitmap(&bitmap, 3, 4, 8), 1);  // 4 bytes per row
    uint8_t row[8];
    EXPECT_EQ(kernelGetRow(&bitmap, row, 0, 4), 0);  // no pixels yet
    ASSERT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
    EXPECT_EQ(kernelAccessBitmap(&bitmap), 1);

    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // Ten bytes from row 1 on fill rows 1 and 2 and the first two bytes of row 3; the partial row
    // is counted.
    EXPECT_EQ(kernelPutRows(&bitmap, data, 1, 10), 3);  // two rows and a partial one
    // Row 3 is the last one, so only the first four bytes are stored, over the 9 and 10 from the
    // call before.
    EXPECT_EQ(kernelPutRows(&bitmap, data, 3, 8), 1);   // clipped at the end
    EXPECT_EQ(kernelPutRows(&bitmap, data, 4, 4), 0);
    EXPECT_EQ(kernelPutRows(&bitmap, data, -1, 4), 0);
    EXPECT_EQ(kernelPutRows(&bitmap, nullptr, 0, 4), 0);
    EXPECT_EQ(kernelPutRows(&bitmap, data, 0, 0), 0);
    // Row 0 was not written by any call, so its zeros come from the allocation.
    const uint8_t expected[16] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(bitmap.pixels, expected, 16), 0);

    memset(row, 0xEE, sizeof row);
    EXPECT_EQ(kernelGetRow(&bitmap, row, 2, sizeof row), 1);  // copies one row only
    const uint8_t rowExpected[8] = {5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(row, rowExpected, 8), 0);
    EXPECT_EQ(kernelGetRow(&bitmap, row, 1, 2), 1);
    EXPECT_EQ(row[0], 1);
    // Only two bytes were asked for, so the 7 from the previous read is still in place.
    EXPECT_EQ(row[2], 7);
    EXPECT_EQ(kernelGetRow(&bitmap, row, 4, 4), 0);
    EXPECT_EQ(kernelGetRow(&bitmap, row, -1, 4), 0);
    EXPECT_EQ(kernelGetRow(&bitmap, nullptr, 0, 4), 0);

    EXPECT_EQ(kernelReleaseBitmap(&bitmap), 1);
    EXPECT_EQ(kernelRotateBitmap(&bitmap, 45, 1), 0);
    // A refused angle must leave the geometry alone.
    EXPECT_EQ(+bitmap.width, 3);
    kernelFreeBitmap(&bitmap);
    EXPECT_TRUE(bitmap.pixels == nullptr);
    EXPECT_EQ(kernelMirrorBitmap(&bitmap), 0);
    EXPECT_EQ(kernelRotateBitmap(&bitmap, 90, 1), 0);
}

}  // namespace
