// LZW rows that reach the host unchanged are delivered from the decoder's
// history once their strip is decoded to its end; a line wider than the
// stored row sends them through the row buffer instead, and so do rows that
// need the predictor undone, rows of a strip larger than the history, and
// rows past where the stream ends. Every path must give the same rows, zero
// where the stream ends, the same calls and the same result.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"

namespace {

using loadtest::LoadedPage;

constexpr int32_t kClear = 256, kEnd = 257;

// Codes as the decoder reads them: most significant bit first, one code
// wider once the next free code reaches the width's last code but one.
std::vector<uint8_t> packCodes(const std::vector<int32_t>& codes) {
    std::vector<uint8_t> out;
    uint64_t bits = 0;
    int32_t held = 0, width = 9, next = 258;
    bool first = true;
    for (int32_t code : codes) {
        bits = (bits << width) | uint32_t(code);
        held += width;
        while (held >= 8) {
            out.push_back(uint8_t(bits >> (held - 8)));
            held -= 8;
        }
        if (code == kClear) {
            width = 9;
            next = 258;
            first = true;
            continue;
        }
        if (!first && next < 4096) ++next;
        first = false;
        if (next >= (1 << width) - 1 && width < 12) ++width;
    }
    if (held > 0) out.push_back(uint8_t(bits << (8 - held)));
    return out;
}

// The plain encoder: a clear, the longest known string each time, a clear
// again before the table would pass 12-bit codes, the end code.
std::vector<uint8_t> encode(const std::vector<uint8_t>& data) {
    std::vector<int32_t> codes{kClear};
    std::map<std::pair<int32_t, uint8_t>, int32_t> table;
    int32_t next = 258, current = -1;
    for (uint8_t byte : data) {
        if (current < 0) {
            current = byte;
            continue;
        }
        const auto found = table.find({current, byte});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        codes.push_back(current);
        table[{current, byte}] = next++;
        current = byte;
        if (next == 4093) {
            codes.push_back(current);
            codes.push_back(kClear);
            table.clear();
            next = 258;
            current = -1;
        }
    }
    if (current >= 0) codes.push_back(current);
    codes.push_back(kEnd);
    return packCodes(codes);
}

enum class Stream {
    Whole,    // all its rows
    Short,    // its first shortBytes bytes, then the end code
    Garbage,  // random bytes
    TooLong,  // its rows and as many again
    Looping,  // a prefix chain that loops: the load fails
};

struct Case {
    const char* name;
    uint32_t width, height, samples, rowsPerStrip;
    bool predictor;
    uint32_t oddStrip;  // the strip whose stream is odd (none when past the last)
    Stream odd;
    uint32_t shortBytes;
};

// Flat runs of a few values, now and then a noisy stretch: strings of one
// byte, long and short, and mixed ones.
uint8_t sample(uint32_t x, uint32_t y, uint32_t s) {
    if ((x / 50 + y / 3) % 4 == 3) return uint8_t(x * 7 + y * 13 + s * 85 + (x * y) % 11);
    return uint8_t(((x / 37 + y / 5) % 3) * 90 + s);
}

// The strip's stream, and its rows as the module must deliver them.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> makeStrip(const Case& c, uint32_t y0, uint32_t rows,
                                                                  Stream kind) {
    const uint32_t rowBytes = c.width * c.samples;
    std::vector<uint8_t> pixels;
    for (uint32_t y = y0; y < y0 + rows; ++y)
        for (uint32_t x = 0; x < c.width; ++x)
            for (uint32_t s = 0; s < c.samples; ++s) pixels.push_back(sample(x, y, s));
    std::vector<uint8_t> raw = pixels;
    if (c.predictor)
        for (size_t i = raw.size(); i-- > 0;)
            if (i % rowBytes >= c.samples) raw[i] = uint8_t(pixels[i] - pixels[i - c.samples]);
    std::vector<uint8_t> decoded = pixels;
    switch (kind) {
        case Stream::Whole: return {encode(raw), decoded};
        case Stream::Short: {
            // Past the stream's end the strip is zero (the predictor, undone
            // over those zeros too, is left to the comparison of the paths).
            if (c.predictor) decoded.clear();
            for (size_t i = c.shortBytes; i < decoded.size(); ++i) decoded[i] = 0;
            return {encode(std::vector<uint8_t>(raw.begin(), raw.begin() + long(c.shortBytes))), decoded};
        }
        case Stream::Garbage: return {vxtest::randomBytes(300, 5), {}};
        case Stream::TooLong: {
            std::vector<uint8_t> twice = raw;
            twice.insert(twice.end(), raw.begin(), raw.end());
            return {encode(twice), decoded};
        }
        case Stream::Looping: {
            std::vector<int32_t> codes{kClear, 'a', 300, 301};  // 258 and 259
            for (int32_t code = 260; code < 299; ++code) codes.push_back('a');
            codes.insert(codes.end(), {259, 'a', 259, kEnd});  // 299, then 300 with prefix 259
            return {packCodes(codes), {}};
        }
    }
    return {};
}

// Writes the page; its rows as they must load (empty when they cannot be
// told in advance).
std::vector<uint8_t> writePage(const std::string& path, const Case& c) {
    const uint32_t lineBytes = c.width * c.samples;
    std::vector<uint8_t> expected;
    vxtest::RawTiff t;
    std::vector<uint32_t> offsets, counts;
    bool known = true;
    for (uint32_t y0 = 0, index = 0; y0 < c.height; y0 += c.rowsPerStrip, ++index) {
        const uint32_t rows = y0 + c.rowsPerStrip <= c.height ? c.rowsPerStrip : c.height - y0;
        const auto strip = makeStrip(c, y0, rows, index == c.oddStrip ? c.odd : Stream::Whole);
        offsets.push_back(t.append(strip.first));
        counts.push_back(uint32_t(strip.first.size()));
        known = known && !strip.second.empty();
        expected.insert(expected.end(), strip.second.begin(), strip.second.end());
    }
    expected.resize(size_t(lineBytes) * c.height);
    t.longEntry(256, c.width);
    t.longEntry(257, c.height);
    t.entry(258, 3, std::vector<uint32_t>(c.samples, 8));
    t.shortEntry(259, 5);
    t.shortEntry(262, c.samples == 3 ? 2 : 1);
    t.shortEntry(277, c.samples);
    if (c.predictor) t.shortEntry(317, 2);
    t.entry(273, 4, offsets);
    t.longEntry(278, c.rowsPerStrip);
    t.entry(279, 4, counts);
    t.finishIfd();
    t.save(path);
    return known ? expected : std::vector<uint8_t>{};
}

void load(const std::string& path, const Case& c, bool widerLine, LoadedPage& page) {
    loadtest::loadThroughLine(path, c.width, c.height, c.samples == 3 ? 24 : 8, widerLine, page);
}

}  // namespace

TEST(LzwRows, SameRowsCallsAndResultFromTheHistoryAndTheRowBuffer) {
    constexpr uint32_t none = 1000;
    const Case cases[] = {
        {"two_row_strips", 300, 23, 1, 2, false, none, Stream::Whole, 0},
        {"rgb_strips_short_last", 36, 23, 3, 7, false, none, Stream::Whole, 0},
        {"stream_ends_inside_a_row", 36, 23, 3, 7, false, 1, Stream::Short, 2 * 36 * 3 + 50},
        {"stream_ends_on_a_row", 36, 23, 3, 7, false, 2, Stream::Short, 3 * 36 * 3},
        {"stream_ends_inside_the_first_row", 36, 23, 1, 7, false, 0, Stream::Short, 20},
        {"damaged_strip", 36, 23, 3, 7, false, 1, Stream::Garbage, 0},
        {"strip_decoding_past_its_rows", 36, 23, 3, 7, false, 0, Stream::TooLong, 0},
        // Larger than the history the strip's size asks for: the first rows
        // are decoded before the strip's end is.
        {"strip_past_the_history", 2000, 40, 1, 20, false, 0, Stream::TooLong, 0},
        // The load fails before the strip's first row has its bytes.
        {"strip_whose_chain_loops", 300, 23, 1, 7, false, 1, Stream::Looping, 0},
        {"predictor", 36, 23, 3, 7, true, 1, Stream::Short, 3 * 36 * 3 + 40},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".tif");
        const std::vector<uint8_t> expected = writePage(path, c);
        LoadedPage straight, buffered;
        load(path, c, false, straight);
        load(path, c, true, buffered);
        EXPECT_EQ(straight.result, buffered.result);
        if (c.odd == Stream::Looping) {
            EXPECT_EQ(straight.result, -77);
        } else {
            ASSERT_EQ(straight.result, 1);
        }
        loadtest::expectSameCalls(straight, buffered);
        if (straight.result != 1) continue;
        EXPECT_EQ(straight.packedRows(), buffered.packedRows());
        if (!expected.empty()) {
            EXPECT_EQ(straight.packedRows(), expected);
        }
    }
}
