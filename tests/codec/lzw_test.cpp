// LZW: round trips through our encoder and decoder, libtiff as the oracle in
// both directions, and the decoder's behaviour on unusual and damaged streams.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/lzw/lzw_decoder.h"
#include "codec/lzw/lzw_encoder.h"
#include "codec_harness.h"
#include "frame/thread_state.h"
#include "support/test_support.h"
#include "tiff/tiff_codes.h"

using namespace codectest;

namespace {

struct Sample {
    const char* name;
    std::vector<uint8_t> data;
    size_t rowBytes;
};

std::vector<Sample> samples() {
    std::vector<uint8_t> ramp(70000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t((i / 3) ^ (i >> 9));
    return {
        {"one byte", {42}, 1},
        {"random", noise(150000, 7), 333},
        {"constant", constantBytes(400000, 0x5A), 1001},
        {"text", textLike(120000, 3), 77},
        {"ramp", ramp, 640},
        {"odd rows", noise(9001, 11), 13},
    };
}

}  // namespace

class LzwTest : public ::testing::Test {
protected:
    // The thread's block exists before any leak check starts counting.
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
};

// The reference coder's streams decode in both orders; the older variant is
// recognised from its first two bytes and switches width at the power of two.
TEST_F(LzwTest, DecodesBothOrders) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int32_t clearAt;
        int32_t tableLimit = 4096;
    };
    const std::vector<Case> cases = {
        {"text", textLike(60000, 2), 4094},
        {"random", noise(40000, 3), 4095},
        {"constant", constantBytes(50000, 1), 0},
        // Old-style writers clear only once their table has passed 4096
        // entries, with a clear code still 12 bits wide.
        {"random, old-style clear", noise(40000, 4), 4097, 4098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool oldVariant : {false, true}) {
            if (c.clearAt == 4097 && !oldVariant) continue;
            const std::vector<uint8_t> stream = packCodes(referenceCodes(c.data, c.clearAt, c.tableLimit), oldVariant);
            EXPECT_EQ(stream[0], oldVariant ? 0 : 0x80);
            const DecodeRun run = decodeLzw(stream, rowRequests(c.data.size(), 1000));
            ASSERT_EQ(run.result, 1);
            EXPECT_TRUE(run.bytes == c.data) << (oldVariant ? "old variant" : "TIFF order");
        }
    }
}

// Our encoder's stream decodes back exactly, with rows of every shape and
// with windows far smaller than the strip (many refills).
TEST_F(LzwTest, RoundTripsThroughOurDecoder) {
    vxtest::NoLeaks leaks;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const EncodeRun encoded = encodeLzw(splitRows(s.data, s.rowBytes));
        ASSERT_EQ(encoded.result, 1);
        EXPECT_EQ(encoded.reportedBytes, int64_t(encoded.stream.size()));
        for (int32_t bufferSize : {61440, 4096, 37, 16}) {
            SCOPED_TRACE(bufferSize);
            DecodeSetup setup;
            setup.bufferSize = bufferSize;
            const DecodeRun decoded = decodeLzw(encoded.stream, rowRequests(s.data.size(), int32_t(s.rowBytes)), setup);
            ASSERT_EQ(decoded.result, 1);
            EXPECT_TRUE(decoded.bytes == s.data);
        }
    }
}

// The stream starts with a clear code and ends with the end code; the
// dictionary limit clears at 12 bits and the ratio sampling clears early.
TEST_F(LzwTest, EncoderStreamStructure) {
    // Compresses very well, then only moderately: the ratio drops at a
    // sampling point while the table still has room.
    std::vector<uint8_t> fading = constantBytes(15000, 4);
    const std::vector<uint8_t> text = textLike(60000, 6);
    fading.insert(fading.end(), text.begin(), text.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool expectFullClear;   // a 12-bit clear right after code 4093 is defined
        bool expectRatioClear;  // a clear before the table is full
    };
    const Case cases[] = {
        {"constant", constantBytes(8000000, 9), true, false},
        // Random data fills the table long before the first sampling point.
        {"random", noise(200000, 5), true, false},
        {"fading", fading, true, true},
    };
    constexpr int32_t kCodesToFill = 4094 - 258;  // codes emitted between clears when full
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EncodeRun encoded = encodeLzw(splitRows(c.data, 4000));
        ASSERT_EQ(encoded.result, 1);
        const std::vector<ParsedCode> codes = parseCodes(encoded.stream);
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.front().code, 256);
        EXPECT_EQ(codes.front().width, 9);
        EXPECT_EQ(codes.back().code, 257);
        bool fullClear = false, ratioClear = false;
        int32_t since = 0;  // codes since the last clear
        for (size_t i = 1; i < codes.size(); ++i) {
            if (codes[i].code != 256) {
                ++since;
                continue;
            }
            if (since == kCodesToFill) {
                EXPECT_EQ(codes[i].width, 12);
                fullClear = true;
            } else {
                EXPECT_LT(since, kCodesToFill);
                ratioClear = true;
            }
            if (i + 1 < codes.size()) {
                EXPECT_EQ(codes[i + 1].width, 9);
            }
            since = 0;
        }
        EXPECT_EQ(fullClear, c.expectFullClear);
        EXPECT_EQ(ratioClear, c.expectRatioClear);
        const DecodeRun decoded = decodeLzw(encoded.stream, {int32_t(c.data.size())});
        EXPECT_TRUE(decoded.result == 1 && decoded.bytes == c.data);
    }
}

TEST_F(LzwTest, EmptyRowsWriteOnlyTheEndCode) {
    const EncodeRun encoded = encodeLzw({{}, {}, {}});
    ASSERT_EQ(encoded.result, 1);
    EXPECT_EQ(encoded.stream, (std::vector<uint8_t>{0x80, 0x80}));  // 257 in 9 bits
}

// A flush that breaks a byte carries it over: any buffer size gives the
// same file as a large buffer.
TEST_F(LzwTest, SmallOutputBuffersGiveTheSameBytes) {
    const std::vector<uint8_t> data = textLike(50000, 21);
    const EncodeRun reference = encodeLzw(splitRows(data, 500));
    ASSERT_EQ(reference.result, 1);
    for (int32_t size : {4, 5, 7, 13, 1920}) {
        SCOPED_TRACE(size);
        const EncodeRun small = encodeLzw(splitRows(data, 500), size);
        ASSERT_EQ(small.result, 1);
        EXPECT_TRUE(small.stream == reference.stream);
    }
    EXPECT_EQ(encodeLzw({data}, 3).result, -1);
}

TEST_F(LzwTest, ShortWritesAreReported) {
    vxtest::NoLeaks leaks;
    const std::vector<uint8_t> data = noise(100000, 8);
    // During a row's flush, and in the final write.
    EXPECT_EQ(encodeLzw(splitRows(data, 1000), 1920, 100).result, -5);
    const EncodeRun whole = encodeLzw({data}, 61440 * 4);
    ASSERT_EQ(whole.result, 1);
    EXPECT_EQ(encodeLzw({data}, 61440 * 4, int64_t(whole.stream.size()) - 1).result, -5);
}

TEST_F(LzwTest, AllocationFailuresAtStart) {
    vxtest::NoLeaks leaks;
    uint8_t window[16] = {0x80};
    LzwWindow directory{window, 16, 16, kFillMsbFirst};

    LzwDecoder* decoder = nullptr;
    kernelTestFailAllocation(1);
    EXPECT_EQ(lzwDecoderStart(&directory, &decoder), -1);
    kernelTestFailAllocation(0);
    EXPECT_EQ(decoder, nullptr);

    LzwCompressor* compressor = nullptr;
    kernelTestFailAllocation(1);
    EXPECT_EQ(lzwCompressStart(&directory, &compressor), -1);
    kernelTestFailAllocation(0);
    EXPECT_EQ(compressor, nullptr);

    // A reused block survives a restart.
    ASSERT_EQ(lzwDecoderStart(&directory, &decoder), 1);
    ASSERT_EQ(lzwDecoderStart(&directory, &decoder), 1);
    lzwDecoderFree(decoder);
}

// Without clears the table fills at 4096 entries in both code orders, and
// later codes stay 12 bits wide and name what the full table holds.
TEST_F(LzwTest, FullTables) {
    const std::vector<uint8_t> data = noise(60000, 31);
    for (bool oldVariant : {false, true}) {
        SCOPED_TRACE(oldVariant ? "old variant" : "TIFF order");
        const std::vector<int32_t> codes = referenceCodes(data, 0);
        ASSERT_GT(codes.size(), 4096u - 258u + 20000u);  // well past the full table
        const std::vector<uint8_t> stream = packCodes(codes, oldVariant);
        const DecodeRun run = decodeLzw(stream, rowRequests(data.size(), 4321));
        ASSERT_EQ(run.result, 1);
        EXPECT_TRUE(run.bytes == data);
    }
}

// A string longer than the row is finished at the start of the next call.
TEST_F(LzwTest, StringsRunAcrossRows) {
    const std::vector<uint8_t> data = constantBytes(200000, 3);  // strings up to ~600 bytes
    const EncodeRun encoded = encodeLzw({data});
    ASSERT_EQ(encoded.result, 1);
    for (int32_t row : {1, 2, 7, 100}) {
        const DecodeRun run = decodeLzw(encoded.stream, rowRequests(data.size(), row));
        ASSERT_EQ(run.result, 1);
        EXPECT_TRUE(run.bytes == data) << "rows of " << row;
    }
}

// The longest string a full table spells (3839 bytes: one entry longer at
// each step up to code 4095) decodes; a prefix chain that loops, which only
// damaged data builds, ends with -77 at the stack limit.
TEST_F(LzwTest, StackLimit) {
    // 'a', then codes for "aa", "aaa", ...: each one the code being defined.
    std::vector<int32_t> longest{256, 'a'};
    for (int32_t code = 258; code <= 4095; ++code) longest.push_back(code);
    longest.push_back(257);
    const size_t fits = size_t(3839) * 3840 / 2;
    const DecodeRun ok = decodeLzw(packCodes(longest, false), rowRequests(fits, 1 << 20));
    ASSERT_EQ(ok.result, 1);
    EXPECT_TRUE(ok.bytes == constantBytes(fits, 'a'));

    // 300 and 301 lie beyond the table: entry 259 gets prefix 300, and entry
    // 300, defined after code 259, gets prefix 259.
    std::vector<int32_t> loop{256, 'a', 300, 301};
    while (loop.size() - 2 < 299 - 258) loop.push_back('a');
    loop.insert(loop.end(), {259, 'a', 259, 257});
    const DecodeRun over = decodeLzw(packCodes(loop, false), {100000});
    EXPECT_EQ(over.result, -77);
}

// The last code within the window's last 20 bits is read from the bytes
// kept at the refill, also when the strip is exactly the window.
TEST_F(LzwTest, LastCodesFromTheKeptBytes) {
    for (size_t length = 1; length < 200; ++length) {
        const std::vector<uint8_t> data = noise(length, uint32_t(length));
        const EncodeRun encoded = encodeLzw({data});
        ASSERT_EQ(encoded.result, 1);
        for (bool limit : {false, true}) {
            DecodeSetup setup;
            setup.bufferSize = int32_t(encoded.stream.size()) < 8 ? 8 : int32_t(encoded.stream.size());
            setup.limitToStream = limit;
            setup.trailer = {0xFF, 0x00, 0x13};
            const DecodeRun run = decodeLzw(encoded.stream, {int32_t(length)}, setup);
            ASSERT_EQ(run.result, 1);
            ASSERT_TRUE(run.bytes == data) << "length " << length;
        }
    }
}

// Damaged and degenerate streams end, fill the rest with zeros, and never
// read outside the window or the tables.
TEST_F(LzwTest, DegenerateStreamsEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expectedStart;  // then zeros
    };
    std::vector<int32_t> clearsAndEnds;
    for (int i = 0; i < 500; ++i) {
        clearsAndEnds.push_back(256);
        clearsAndEnds.push_back(i % 2 ? 256 : 257);
    }
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one byte", {0x80}, {}},
        {"clears and ends", packCodes(clearsAndEnds, false), {}},
        {"only clears", packCodes(std::vector<int32_t>(3000, 256), false), {}},
        {"table code first", packCodes({300, 65, 66, 257}, false), {}},
        {"table code after clear", packCodes({256, 65, 256, 259, 66, 257}, false), {65}},
        {"end then data", packCodes({256, 65, 66, 257, 67, 68}, false), {65, 66}},
        {"no end code", packCodes({256, 'x', 'y', 258}, false), {'x', 'y', 'x', 'y'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t bufferSize : {61440, 9}) {
            for (bool limit : {false, true}) {
                DecodeSetup setup;
                setup.bufferSize = bufferSize;
                setup.limitToStream = limit;
                const DecodeRun run = decodeLzw(c.stream, {3, 1000, 5000}, setup);
                ASSERT_EQ(run.result, 1);
                std::vector<uint8_t> expected = c.expectedStart;
                expected.resize(6003, 0);
                EXPECT_TRUE(run.bytes == expected);
            }
        }
    }
}

// With the strip's size known, bytes after it in the file are never decoded.
TEST_F(LzwTest, InputLimitStopsAtTheStripEnd) {
    const std::vector<uint8_t> stream = packCodes({256, 'a', 'b', 'c'}, false);  // no end code
    DecodeSetup setup;
    setup.trailer = packCodes({'d', 'e', 'f', 'g'}, false);
    setup.bufferSize = 8;
    setup.limitToStream = true;
    const DecodeRun run = decodeLzw(stream, {10}, setup);
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(run.bytes, (std::vector<uint8_t>{'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0}));
}

// Random bytes as a code stream, in both orders: a result, never a fault.
TEST_F(LzwTest, RandomStreamsAreSafe) {
    vxtest::NoLeaks leaks;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::vector<uint8_t> stream = noise(1 + seed * 7 % 3000, seed);
        if (seed % 3 == 0) stream[0] = 0x80;                 // TIFF order
        if (seed % 3 == 1 && stream.size() > 1) {            // old variant
            stream[0] = 0;
            stream[1] |= 1;
        }
        DecodeSetup setup;
        setup.bufferSize = seed % 2 ? 61440 : 11;
        setup.limitToStream = seed % 4 == 0;
        const DecodeRun run = decodeLzw(stream, {100, 7000, 1, 30000}, setup);
        EXPECT_TRUE(run.result == 1 || run.result == -77);
    }
}
