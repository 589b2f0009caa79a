// LZW against libtiff, the independent oracle, in both directions.
#include <tiffio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec_harness.h"
#include "frame/thread_state.h"
#include "libtiff_harness.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace codectest;

class LzwLibtiffTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
};

// When the last code brings the decoder's table to a power of two, the
// decoder reads the end code one bit wider: it is written at that width, and
// both libtiff and our decoder stop there.
TEST_F(LzwLibtiffTest, EndCodeWidthFollowsTheDecoder) {
    vxtest::TempDir dir;
    vxtest::LibtiffDiagnostics diagnostics;
    const std::vector<uint8_t> data = vxtest::randomBytes(2400, 99);
    std::vector<size_t> widened;
    for (size_t length = 1; length <= data.size(); ++length) {
        const std::vector<uint8_t> part(data.begin(), data.begin() + long(length));
        const EncodeRun encoded = encodeLzw({part});
        ASSERT_EQ(encoded.result, 1);
        const std::vector<ParsedCode> codes = parseCodes(encoded.stream);
        ASSERT_GE(codes.size(), 2u);
        ASSERT_EQ(codes.back().code, 257) << "length " << length;
        if (codes.back().width > codes[codes.size() - 2].width) widened.push_back(length);
    }
    ASSERT_GE(widened.size(), 3u);  // at 511, 1023 and 2047 entries
    for (size_t length : widened) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> part(data.begin(), data.begin() + long(length));
        const EncodeRun encoded = encodeLzw({part});
        const std::string path = dir.file("edge.tif");
        ASSERT_TRUE(writeRawStrips(path, uint32_t(length), 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 1,
                                   {encoded.stream}));
        EXPECT_TRUE(vxtest::readScanlines(path) == part);
        DecodeSetup setup;
        setup.trailer = {0x12, 0x34, 0x56, 0x78};
        const DecodeRun run = decodeLzw(encoded.stream, {int32_t(length) + 8}, setup);
        std::vector<uint8_t> expected = part;
        expected.resize(length + 8, 0);
        EXPECT_TRUE(run.result == 1 && run.bytes == expected);
    }
    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
}

// libtiff writes LZW strips; our decoder reads their raw bytes exactly.
TEST_F(LzwLibtiffTest, DecodesLibtiffStrips) {
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        uint32_t width, height, rowsPerStrip;
        std::vector<uint8_t> data;
    };
    const std::vector<Case> cases = {
        {"random", 701, 300, 300, vxtest::randomBytes(701 * 300, 4)},
        {"constant", 1000, 1200, 1200, constantBytes(1000 * 1200, 200)},
        {"text", 333, 400, 37, textLike(333 * 400, 9)},
        {"narrow", 3, 50, 7, vxtest::randomBytes(150, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::TiffPage page;
        page.width = c.width;
        page.height = c.height;
        page.compression = COMPRESSION_LZW;
        page.rowsPerStrip = c.rowsPerStrip;
        page.data = c.data;
        const std::string path = dir.file(std::string(c.name) + ".tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {page}));
        const auto strips = readRawStrips(path);
        ASSERT_FALSE(strips.empty());
        ASSERT_EQ(strips.size(), (c.height + c.rowsPerStrip - 1) / c.rowsPerStrip);
        for (size_t i = 0; i < strips.size(); ++i) {
            SCOPED_TRACE(i);
            const size_t first = i * c.rowsPerStrip * c.width;
            const size_t bytes = std::min(size_t(c.rowsPerStrip) * c.width, c.data.size() - first);
            const std::vector<uint8_t> expected(c.data.begin() + long(first), c.data.begin() + long(first + bytes));
            for (int32_t bufferSize : {61440, 29}) {
                DecodeSetup setup;
                setup.bufferSize = bufferSize;
                const DecodeRun run = decodeLzw(strips[i], rowRequests(bytes, int32_t(c.width)), setup);
                ASSERT_EQ(run.result, 1);
                EXPECT_TRUE(run.bytes == expected) << "buffer " << bufferSize;
            }
        }
    }
}

// Our encoder's stream, stored as a one-strip page, decodes in libtiff.
TEST_F(LzwLibtiffTest, LibtiffDecodesOurStrips) {
    vxtest::TempDir dir;
    vxtest::LibtiffDiagnostics diagnostics;
    struct Case {
        const char* name;
        uint32_t width, height;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases = {
        {"random", 999, 201, vxtest::randomBytes(999 * 201, 12)},
        {"constant", 2048, 1500, constantBytes(2048 * 1500, 0)},
        {"text", 123, 1001, textLike(123 * 1001, 17)},
        {"one pixel", 1, 1, {77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodeRun encoded = encodeLzw(splitRows(c.data, c.width), 1920);
        ASSERT_EQ(encoded.result, 1);
        const std::string path = dir.file("ours.tif");
        ASSERT_TRUE(writeRawStrips(path, c.width, c.height, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW,
                                   c.height, {encoded.stream}));
        EXPECT_TRUE(vxtest::readScanlines(path) == c.data);
    }
    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
}

// The hand-made streams the decoder tests use, in TIFF order and in the
// older least-significant-bit-first variant, decode in libtiff too.
TEST_F(LzwLibtiffTest, LibtiffReadsTheReferenceStreams) {
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int32_t clearAt;
        int32_t tableLimit = 4096;
    };
    const std::vector<Case> cases = {
        {"text", textLike(60000, 2), 4094},
        {"random", vxtest::randomBytes(40000, 3), 4095},
        {"constant", constantBytes(50000, 1), 0},
        // Old-style writers clear only once their table has passed 4096
        // entries, with a clear code still 12 bits wide.
        {"random, old-style clear", vxtest::randomBytes(40000, 4), 4097, 4098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool oldVariant : {false, true}) {
            if (c.clearAt == 4097 && !oldVariant) continue;
            const std::vector<uint8_t> stream = packCodes(referenceCodes(c.data, c.clearAt, c.tableLimit), oldVariant);
            const std::string path = dir.file("reference.tif");
            const uint32_t rows = uint32_t(c.data.size() / 1000);
            ASSERT_TRUE(writeRawStrips(path, 1000, rows, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, rows, {stream}));
            EXPECT_TRUE(vxtest::readScanlines(path) == c.data) << (oldVariant ? "old variant" : "TIFF order");
        }
    }
}

// A writer that lets the table fill without a clear goes on with 12-bit
// codes naming the full table's entries; libtiff and our decoder agree.
// (libtiff gives up about a thousand codes past the full table; the stream
// stays short of that.)
TEST_F(LzwLibtiffTest, TableFullWithoutClear) {
    vxtest::TempDir dir;
    const std::vector<uint8_t> data = textLike(34000, 8);
    const std::vector<int32_t> codes = referenceCodes(data, 0);
    ASSERT_GT(codes.size(), 4096u - 258u + 500u);  // hundreds of codes past the full table
    const std::vector<uint8_t> stream = packCodes(codes, false);
    const std::string path = dir.file("full.tif");
    const uint32_t rows = uint32_t(data.size() / 1000);
    ASSERT_TRUE(writeRawStrips(path, 1000, rows, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, rows, {stream}));
    const std::vector<uint8_t> expected(data.begin(), data.begin() + long(rows) * 1000);
    EXPECT_TRUE(vxtest::readScanlines(path) == expected);
    const DecodeRun run = decodeLzw(stream, rowRequests(expected.size(), 1000));
    ASSERT_EQ(run.result, 1);
    EXPECT_TRUE(run.bytes == expected);
}
