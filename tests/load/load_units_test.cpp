// The strip readers' small pieces on their own: PackBits rows across buffer
// refills, the predictor undo of each pixel layout, 16-bit rows reduced to
// bytes, and the strip chunk reader's move from strip to strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/packbits/packbits_decoder.h"
#include "load/deep_reduce.h"
#include "load/horizontal_predictor.h"
#include "load/packbits_strips.h"
#include "load/sse2_loops.h"
#include "load/strip_reader.h"
#include "support/test_support.h"
#include "vxkernel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// A kernel file holding bytes, open for reading while alive.
class ByteFile {
public:
    explicit ByteFile(const std::vector<uint8_t>& bytes) {
        path_ = dir_.file("bytes.bin");
        vxtest::writeFile(path_, bytes);
        handle = kernelOpen(path_.c_str(), 0x8000, 0x100);
    }
    ~ByteFile() {
        if (handle >= 0) kernelClose(handle);
    }
    int32_t handle = -1;

private:
    vxtest::TempDir dir_;
    std::string path_;
};

std::vector<uint8_t> packBitsRows(const std::vector<uint8_t>& data, int32_t rowBytes, int32_t rows,
                                  int32_t capacity, std::vector<int32_t>* consumed = nullptr) {
    ByteFile file(data);
    std::vector<uint8_t> buffer(size_t(capacity), 0);
    PackBitsInput input{file.handle, buffer.data(), capacity, 0, 0, 0, -1, 0, -1};
    startPackBitsStrip(&input, uint32_t(data.size()));
    std::vector<uint8_t> out(size_t(rowBytes) * rows, 0);
    for (int32_t r = 0; r < rows; ++r) {
        const int32_t used = readPackBitsRow(out.data() + size_t(r) * rowBytes, rowBytes, &input);
        if (consumed) consumed->push_back(used);
    }
    return out;
}

TEST(PackBitsRow, HeadersRunsAndLiterals) {
    std::vector<int32_t> consumed;
    // 128 is a no-op; 0xFF two copies; a literal of 3.
    std::vector<uint8_t> rows = packBitsRows({0x80, 0xFF, 9, 2, 1, 2, 3}, 5, 1, 100, &consumed);
    EXPECT_EQ(rows, (std::vector<uint8_t>{9, 9, 1, 2, 3}));
    EXPECT_EQ(consumed, std::vector<int32_t>{7});
    // 0x81: 128 copies, counted in full though the row holds 10.
    consumed.clear();
    rows = packBitsRows({0x81, 7, 0xFE, 4}, 10, 2, 100, &consumed);
    EXPECT_EQ(rows, (std::vector<uint8_t>{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(consumed, (std::vector<int32_t>{2, 2}));
}

TEST(PackBitsRow, LiteralAcrossARefill) {
    // With a 4-byte buffer the literal's bytes come in three fills.
    std::vector<uint8_t> data = {7, 10, 11, 12, 13, 14, 15, 16, 17, 0xFD, 5};
    for (int32_t capacity : {1, 2, 3, 4, 5, 32767}) {
        EXPECT_EQ(packBitsRows(data, 8, 2, capacity),
                  (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17, 5, 5, 5, 5, 0, 0, 0, 0}))
            << "capacity " << capacity;
    }
}

TEST(PackBitsRow, LiteralAcrossTheDriversBufferEnd) {
    // Runs of 2 bytes each (after a no-op when needed) fill the driver's
    // buffer up to its last byte, where a literal header starts.
    const int32_t before = kPackBitsInputBytes - 1;
    std::vector<uint8_t> data;
    if (before % 2 != 0) data.push_back(0x80);
    for (int i = 0; i < before / 2; ++i) data.insert(data.end(), {0xFF, uint8_t(i)});
    data.insert(data.end(), {3, 0xA0, 0xA1, 0xA2, 0xA3});
    ASSERT_EQ(data.size(), size_t(kPackBitsInputBytes) + 4u);
    const int32_t runs = before / 2;
    std::vector<uint8_t> rows = packBitsRows(data, 2, runs + 1, kPackBitsInputBytes);
    EXPECT_EQ(rows[size_t(2 * (runs - 1))], uint8_t(runs - 1));
    EXPECT_EQ(std::vector<uint8_t>(rows.end() - 2, rows.end()), (std::vector<uint8_t>{0xA0, 0xA1}));
}

TEST(PackBitsRow, EndOfDataStopsTheRow) {
    // The strip ends inside a run's header pair and then inside a literal:
    // nothing stale is decoded a second time.
    EXPECT_EQ(packBitsRows({0xFE}, 4, 2, 2), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(packBitsRows({5, 1, 2}, 4, 2, 2), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0}));
}

// Strips laid out back to back (as writers do) come from one buffer fill;
// each strip must still stop at its own byte count, exactly as when every
// strip is read from its own offset.
TEST(PackBitsRow, StripsFromOneBufferedRead) {
    // Strip 0 ends with a run header whose value byte would be strip 1's
    // first byte; strip 1 is a literal that outruns the buffer; strip 2
    // starts again at an earlier offset (a damaged table).
    const std::vector<uint8_t> strip0 = {1, 5, 6, 0xFE};
    std::vector<uint8_t> strip1 = {40};
    for (int i = 0; i < 41; ++i) strip1.push_back(uint8_t(100 + i));
    std::vector<uint8_t> file = strip0;
    file.insert(file.end(), strip1.begin(), strip1.end());
    const uint32_t offsets[] = {0, uint32_t(strip0.size()), 1, 0};
    const uint32_t counts[] = {uint32_t(strip0.size()), uint32_t(strip1.size()), 3, 2};
    const int32_t rowBytes = 8;
    for (int32_t capacity : {3, 5, 16, 64, 32767}) {
        ByteFile bytes(file);
        std::vector<uint8_t> buffer(size_t(capacity), 0);
        PackBitsInput input{bytes.handle, buffer.data(), capacity, 0, 0, 0, -1, 0, -1};
        std::vector<uint8_t> together, apart;
        for (size_t s = 0; s < 4; ++s) {
            ASSERT_TRUE(beginPackBitsStripAt(&input, offsets[s], counts[s]));
            std::vector<uint8_t> row(rowBytes, 0);
            readPackBitsRow(row.data(), rowBytes, &input);
            together.insert(together.end(), row.begin(), row.end());

            const std::vector<uint8_t> alone(file.begin() + offsets[s], file.begin() + offsets[s] + counts[s]);
            const std::vector<uint8_t> expected = packBitsRows(alone, rowBytes, 1, capacity);
            apart.insert(apart.end(), expected.begin(), expected.end());
        }
        EXPECT_EQ(together, apart) << "capacity " << capacity;
        EXPECT_EQ(std::vector<uint8_t>(together.begin(), together.begin() + 8),
                  (std::vector<uint8_t>{5, 6, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(together[8], 100);
        EXPECT_EQ(together[16], 6);
    }
}

// The plain rule, a byte at a time, over the strip bytes the decoder can see:
// one row of rowBytes, stored as far as room, counted in compressed bytes.
struct PlainRow {
    std::vector<uint8_t> bytes;  // the stored bytes
    int32_t consumed = 0;
};

PlainRow plainPackBitsRow(const std::vector<uint8_t>& data, size_t* at, int32_t rowBytes, int32_t room) {
    PlainRow row;
    int32_t filled = 0;
    auto put = [&](uint8_t v) {
        if (filled < room) row.bytes.push_back(v);
        ++filled;
    };
    while (filled < rowBytes && *at < data.size()) {
        const uint8_t header = data[(*at)++];
        ++row.consumed;
        if (header == 128) continue;
        if (header > 128) {
            if (*at == data.size()) break;
            const uint8_t value = data[(*at)++];
            ++row.consumed;
            for (int i = 0; i < 257 - header; ++i) put(value);
            continue;
        }
        for (int i = 0; i <= header && *at < data.size(); ++i, ++row.consumed) put(data[(*at)++]);
    }
    return row;
}

// A strip of units of every kind, mostly the longest literals as photos
// give, with the short runs and literals between them.
std::vector<uint8_t> mixedUnits(size_t units, uint32_t seed) {
    const std::vector<uint8_t> noise = vxtest::randomBytes(units * 4 + 8, seed);
    std::vector<uint8_t> data;
    uint8_t next = 0;
    for (size_t u = 0; u < units; ++u) {
        const uint8_t pick = noise[u * 4], length = noise[u * 4 + 1];
        if (pick < 90) {  // the longest literal
            data.push_back(127);
            for (int i = 0; i < 128; ++i) data.push_back(next++);
        } else if (pick < 150) {  // a literal of 1 to 128
            data.push_back(length & 127);
            for (int i = 0; i <= (length & 127); ++i) data.push_back(next++);
        } else if (pick < 200) {  // a short run of 2 to 17
            data.insert(data.end(), {uint8_t(255 - (length & 15)), noise[u * 4 + 2]});
        } else if (pick < 245) {  // a run of 2 to 128
            data.insert(data.end(), {uint8_t(129 + (length & 127)), noise[u * 4 + 2]});
        } else {
            data.push_back(128);
        }
    }
    return data;
}

// The decoder's whole-unit copies against the plain rule: units of every kind
// and length across row ends, buffer refills and the strip's end (cut inside
// a unit, or a byte count past the file's end), rows stored as far as the
// row or further (a span). Stored bytes, their count and the compressed bytes
// taken must all match, and nothing is written past the room.
TEST(PackBitsRow, WholeUnitsMatchThePlainRule) {
    constexpr uint8_t kGuard = 0xA5;
    constexpr int32_t kGuardBytes = 160;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const std::vector<uint8_t> full = mixedUnits(seed % 3 == 0 ? 40 : 400, seed);
        for (size_t cut : {full.size(), full.size() - 1, full.size() * 2 / 3, size_t(700), size_t(130)}) {
            if (cut > full.size()) continue;
            const std::vector<uint8_t> data(full.begin(), full.begin() + long(cut));
            ByteFile file(data);
            for (bool countPastTheEnd : {false, true})
            for (int32_t rowBytes : {1, 100, 128, 129, 300, 1000, 4099})
            for (int32_t capacity : {129, 300, 4096, kPackBitsInputBytes})
            for (bool span : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << cut << " of " << full.size()
                                                  << " bytes, rows of " << rowBytes << ", buffer " << capacity
                                                  << (span ? ", span" : "") << (countPastTheEnd ? ", count past the end" : ""));
                std::vector<uint8_t> buffer(size_t(capacity), 0);
                PackBitsInput input{file.handle, buffer.data(), capacity, 0, 0, 0, -1, 0, -1};
                ASSERT_TRUE(beginPackBitsStripAt(&input, 0, uint32_t(data.size() + (countPastTheEnd ? 5000 : 0))));
                const int32_t room = span ? rowBytes + kPackBitsLongestRun : rowBytes;
                std::vector<uint8_t> row(size_t(room + kGuardBytes));
                size_t at = 0;
                for (int32_t r = 0; r < 10000 && (r == 0 || at < data.size()); ++r) {
                    const PlainRow expected = plainPackBitsRow(data, &at, rowBytes, room);
                    std::fill(row.begin(), row.end(), kGuard);
                    int32_t stored = -1;
                    const int32_t consumed = span ? readPackBitsSpan(row.data(), rowBytes, room, &input, &stored)
                                                  : readPackBitsRow(row.data(), rowBytes, &input, &stored);
                    ASSERT_EQ(consumed, expected.consumed) << "row " << r;
                    ASSERT_EQ(stored, int32_t(expected.bytes.size())) << "row " << r;
                    ASSERT_TRUE(std::equal(expected.bytes.begin(), expected.bytes.end(), row.begin())) << "row " << r;
                    ASSERT_EQ(std::count(row.begin() + room, row.end(), kGuard), kGuardBytes)
                        << "row " << r << ": written past the room";
                }
            }
        }
    }
}

TEST(Predictor, UndoPerLayout) {
    TiffDirectory d{};
    d.predictor = 2;
    d.bitsPerSample[0] = 8;
    d.bitsPerSampleCount = 1;
    d.totalBits = 8;
    d.bitsPerPixel = 8;
    std::vector<uint8_t> out(4);
    const std::vector<uint8_t> grey = {10, 1, 1, 1};
    undoHorizontalPredictor(predictorLayout(&d), 4, grey.data(), out.data(), 4);
    EXPECT_EQ(out, (std::vector<uint8_t>{10, 11, 12, 13}));

    d.totalBits = d.bitsPerPixel = 24;
    const std::vector<uint8_t> rgb = {200, 100, 50, 0, 0, 0, 0, 0, 0, 60, 0, 255};
    out.assign(12, 0);
    undoHorizontalPredictor(predictorLayout(&d), 4, rgb.data(), out.data(), 12);
    EXPECT_EQ(out, (std::vector<uint8_t>{200, 100, 50, 200, 100, 50, 200, 100, 50, 4, 100, 49}));

    // Planes of a planar page are single samples.
    d.planarConfig = 2;
    EXPECT_EQ(predictorLayout(&d).pixelBytes, 1);
    d.planarConfig = 1;

    // 5-5-5 fields add without carrying into each other.
    d.bitsPerSample[0] = 5;
    d.totalBits = d.bitsPerPixel = 16;
    const uint16_t first = (31 << 10) | (1 << 5) | 30, delta = (1 << 10) | (31 << 5) | 3;
    const std::vector<uint8_t> packed = {uint8_t(first), uint8_t(first >> 8), uint8_t(delta), uint8_t(delta >> 8)};
    out.assign(4, 0);
    undoHorizontalPredictor(predictorLayout(&d), 2, packed.data(), out.data(), 4);
    const uint16_t second = uint16_t(out[2] | (out[3] << 8));
    EXPECT_EQ(second, uint16_t((0 << 10) | (0 << 5) | 1));

    // 1-bit and 4-bit rows pass unchanged.
    for (int32_t bits : {1, 4}) {
        d.bitsPerSample[0] = bits;
        d.totalBits = d.bitsPerPixel = bits;
        EXPECT_EQ(predictorLayout(&d).kind, PREDICTOR_NONE);
    }
}

// The vector loops are held to the plain rule below only where they run: a
// build for x86 must have them and run them exactly when the processor
// reports SSE2 (the 32-bit Windows build asks at run time; under wine the
// answer is yes).
TEST(Sse2Loops, RunExactlyWhereTheProcessorHasSse2) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool reported = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & bit_SSE2) != 0;
    EXPECT_EQ(VXTIFF_SSE2_LOOPS, 1);
    EXPECT_EQ(sse2LoopsRun(), reported);
#else
    EXPECT_FALSE(sse2LoopsRun());
#endif
}

// The same for the loops that need SSSE3, which every x86 build asks for
// at run time.
TEST(Sse2Loops, Ssse3LoopsRunExactlyWhereTheProcessorHasSsse3) {
#if defined(__i386__) || defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const bool reported = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3) != 0;
    EXPECT_EQ(VXTIFF_SSSE3_LOOPS, 1);
    EXPECT_EQ(ssse3LoopsRun(), reported);
#else
    EXPECT_FALSE(ssse3LoopsRun());
#endif
}

// The loops that keep their sums in registers, and the vectors ahead of them,
// against the plain rule: each sample, in its own units and byte order, adds
// the sample one pixel back; the first pixel is copied, and bytes past the
// samples pass unchanged. The widths put a row's end just before, on and
// after a vector's end and leave the plain loop whole pixels and part ones.
TEST(Predictor, UndoLoopsMatchThePlainRule) {
    struct Case {
        int32_t sampleBytes;
        int32_t samplesPerPixel;
        bool motorola;
    };
    const Case cases[] = {{1, 1, false}, {1, 2, false}, {1, 3, false}, {1, 4, false}, {1, 5, false},
                          {2, 1, false}, {2, 2, true},  {2, 3, false}, {2, 3, true},  {2, 4, false},
                          {2, 4, true},  {2, 5, false}, {4, 1, false}, {4, 3, true},  {8, 2, false},
                          {8, 1, true}};
    for (const Case& c : cases) {
        const int32_t pixelBytes = c.sampleBytes * c.samplesPerPixel;
        // Rows with a tail the undo leaves alone, and rows that end inside a pixel.
        for (int32_t pixels : {1, 2, 5, 6, 7, 8, 9, 16, 17, 333})
        for (int32_t extra : {3, -1, 1 - pixelBytes}) {
            if (pixels * pixelBytes + extra <= 0) continue;
            SCOPED_TRACE(::testing::Message() << c.sampleBytes << "-byte samples, " << c.samplesPerPixel
                                              << " a pixel, " << (c.motorola ? "Motorola" : "Intel") << ", "
                                              << pixels << " pixels, " << extra << " bytes beyond them");
            const uint32_t rowBytes = uint32_t(pixels * pixelBytes + extra);
            const std::vector<uint8_t> in = vxtest::randomBytes(rowBytes, uint32_t(pixels * 31 + pixelBytes));
            std::vector<uint8_t> expected = in;
            auto sampleAt = [&](const std::vector<uint8_t>& row, int32_t i) {
                uint64_t v = 0;
                for (int32_t b = 0; b < c.sampleBytes; ++b)
                    v = v << 8 | row[size_t(i * c.sampleBytes + (c.motorola ? b : c.sampleBytes - 1 - b))];
                return v;
            };
            const uint64_t mask = c.sampleBytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * c.sampleBytes)) - 1;
            const int32_t samples = std::min<int32_t>(pixels * c.samplesPerPixel, int32_t(rowBytes) / c.sampleBytes);
            for (int32_t i = c.samplesPerPixel; i < samples; ++i) {
                uint64_t v = (sampleAt(in, i) + sampleAt(expected, i - c.samplesPerPixel)) & mask;
                for (int32_t b = c.sampleBytes - 1; b >= 0; --b, v >>= 8)
                    expected[size_t(i * c.sampleBytes + (c.motorola ? b : c.sampleBytes - 1 - b))] = uint8_t(v);
            }
            const PredictorLayout layout = c.sampleBytes == 1
                                               ? PredictorLayout{PREDICTOR_BYTES, pixelBytes}
                                               : PredictorLayout{PREDICTOR_WORDS, pixelBytes, c.sampleBytes, c.motorola};
            std::vector<uint8_t> out(rowBytes + 1, 0xA5);
            undoHorizontalPredictor(layout, pixels, in.data(), out.data(), rowBytes);
            EXPECT_EQ(out[rowBytes], 0xA5) << "wrote past the row";
            out.pop_back();
            EXPECT_EQ(out, expected);
        }
    }
}

// 16-bit rows reduced to bytes, the vectors and the plain loops together,
// against the rule for every value in both byte orders: grey keeps the high
// byte, colour rounds v * 255 / 65535. Rows shorter than a vector, and ones
// that leave the plain loops a block and a tail; the rest of the row cleared.
TEST(DeepReduce, SixteenBitRowsMatchTheRuleForEveryValue) {
    for (const bool grey : {true, false})
    for (const bool motorola : {false, true})
    for (const uint32_t samples : {1u, 15u, 16u, 17u, 47u, 65536u, 65536u + 33u + 15u}) {
        SCOPED_TRACE(::testing::Message() << (grey ? "grey" : "colour") << ", "
                                          << (motorola ? "Motorola" : "Intel") << ", " << samples << " samples");
        TiffDirectory d{};
        d.storedSampleBits = 16;
        d.storedSamples = 1;
        d.rowWidth = int32_t(samples);
        d.storedMotorola = motorola ? 1 : 0;
        d.sampleFormat = kSampleFormatUnsigned;
        d.photometric = grey ? kPhotometricBlackIsZero : kPhotometricRgb;
        const std::vector<uint8_t> noise = vxtest::randomBytes(2 * samples, samples);
        const uint32_t rowBytes = 2 * samples + 3;
        std::vector<uint8_t> row(rowBytes, 0xA5);
        std::vector<uint8_t> expected(rowBytes, 0);
        for (uint32_t i = 0; i < samples; ++i) {
            // Every value in turn, then noise.
            const uint32_t v = i < 65536 ? i : (noise[2 * i] | uint32_t(noise[2 * i + 1]) << 8);
            row[2 * i + (motorola ? 0 : 1)] = uint8_t(v >> 8);
            row[2 * i + (motorola ? 1 : 0)] = uint8_t(v);
            expected[i] = grey ? uint8_t(v >> 8) : uint8_t((2 * 255 * v + 65535) / (2 * 65535));
        }
        reduceDeepRow(&d, row.data(), rowBytes);
        EXPECT_EQ(row, expected);
    }
}

TEST(StripChunk, MovesFromStripToStripAtZero) {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    ByteFile file(bytes);
    const uint32_t offsets[] = {10, 40, 0}, counts[] = {4, 6, 0};
    const uint32_t* offset = offsets;
    const uint32_t* count = counts;
    int64_t left = 0;
    uint8_t out[8] = {};
    ASSERT_EQ(readStripChunk(file.handle, &left, &offset, &count, 2, out), 2);
    EXPECT_EQ(out[0], 10);
    ASSERT_EQ(readStripChunk(file.handle, &left, &offset, &count, 2, out), 2);
    EXPECT_EQ(out[1], 13);
    ASSERT_EQ(readStripChunk(file.handle, &left, &offset, &count, 4, out), 4);  // next strip
    EXPECT_EQ(out[0], 40);
    // Below zero the reads go on where they are; only 0 moves on.
    ASSERT_EQ(readStripChunk(file.handle, &left, &offset, &count, 4, out), 4);
    EXPECT_EQ(out[0], 44);
    EXPECT_EQ(left, -2);
    left = 0;
    EXPECT_EQ(readStripChunk(file.handle, &left, &offset, &count, 4, out), 0);  // the table's end
}

}  // namespace
