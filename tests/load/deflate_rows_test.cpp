// Deflate rows that reach the host unchanged are delivered where they were
// inflated; a line wider than the stored row sends them through the row
// buffer instead, and so do rows that need the predictor undone or that the
// stream cuts short. Every path must give the rows the stream holds, zero
// where it ends, with the same calls and flags.
#include <gtest/gtest.h>

#include <libdeflate.h>

#include <string>
#include <vector>

#include "load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace {

using loadtest::LoadedPage;

// What one strip or tile's stream holds.
enum class Stream {
    Whole,     // all its rows
    Short,     // its first shortBytes bytes only
    Garbage,   // no zlib stream at all
    TooLong,   // its rows and as many again: more than the block can hold
    Missing,   // offset 0
};

struct Case {
    const char* name;
    uint32_t width, height, samples;
    uint32_t rowsPerStrip;        // strips (0 when tiled)
    uint32_t tileWidth, tileLength;
    bool predictor;
    uint32_t oddBlock;            // the block whose stream is odd (none when >= blocks)
    Stream odd;
    uint32_t shortBytes;
};

uint8_t sample(uint32_t x, uint32_t y, uint32_t s) { return uint8_t(x * 7 + y * 13 + s * 85 + (x * y) % 11 + 1); }

std::vector<uint8_t> compress(const std::vector<uint8_t>& data) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c, data.size()));
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

// A block of stored rows as the page writes them, and as the module must
// deliver them once decoded: the stream's rows (the predictor undone only on
// rows it holds whole), zero past its end.
struct Block {
    std::vector<uint8_t> stored, decoded;
};

Block makeBlock(const Case& c, uint32_t x0, uint32_t y0, uint32_t across, uint32_t rows, Stream kind) {
    const uint32_t rowBytes = across * c.samples;
    Block b;
    std::vector<uint8_t> pixels;
    for (uint32_t y = y0; y < y0 + rows; ++y)
        for (uint32_t x = x0; x < x0 + across; ++x)
            for (uint32_t s = 0; s < c.samples; ++s) pixels.push_back(sample(x, y, s));
    std::vector<uint8_t> raw = pixels;
    if (c.predictor)
        for (size_t i = raw.size(); i-- > 0;)
            if (i % rowBytes >= c.samples) raw[i] = uint8_t(pixels[i] - pixels[i - c.samples]);
    size_t held = 0;
    switch (kind) {
        case Stream::Whole: b.stored = compress(raw); held = raw.size(); break;
        case Stream::Short:
            held = c.shortBytes;
            b.stored = compress(std::vector<uint8_t>(raw.begin(), raw.begin() + long(held)));
            break;
        case Stream::Garbage: b.stored = vxtest::randomBytes(300, 5); break;
        case Stream::TooLong: {
            std::vector<uint8_t> twice = raw;
            twice.insert(twice.end(), raw.begin(), raw.end());
            b.stored = compress(twice);
            break;
        }
        case Stream::Missing: b.stored = {1, 2, 3}; break;
    }
    b.decoded.assign(raw.size(), 0);
    for (size_t at = 0; at < held; at += rowBytes) {
        const bool whole = at + rowBytes <= held;
        const std::vector<uint8_t>& from = whole ? pixels : raw;
        const size_t bytes = whole ? rowBytes : held - at;
        std::copy(from.begin() + long(at), from.begin() + long(at + bytes), b.decoded.begin() + long(at));
    }
    return b;
}

// Writes the page and returns the rows it must load as: width x samples
// bytes a row, top row first.
std::vector<uint8_t> writePage(const std::string& path, const Case& c) {
    const bool tiled = c.tileWidth > 0;
    const uint32_t blockWidth = tiled ? c.tileWidth : c.width;
    const uint32_t blockLength = tiled ? c.tileLength : c.rowsPerStrip;
    const uint32_t across = (c.width + blockWidth - 1) / blockWidth;
    const uint32_t down = (c.height + blockLength - 1) / blockLength;
    const uint32_t lineBytes = c.width * c.samples;
    std::vector<uint8_t> expected(size_t(lineBytes) * c.height, 0);
    vxtest::RawTiff t;
    std::vector<uint32_t> offsets, counts;
    for (uint32_t by = 0; by < down; ++by) {
        for (uint32_t bx = 0; bx < across; ++bx) {
            const uint32_t index = by * across + bx;
            const uint32_t y0 = by * blockLength;
            // A tile always holds its whole rows; the last strip only the page's.
            const uint32_t rows = tiled || y0 + blockLength <= c.height ? blockLength : c.height - y0;
            const Stream kind = index == c.oddBlock ? c.odd : Stream::Whole;
            const Block b = makeBlock(c, bx * blockWidth, y0, blockWidth, rows, kind);
            const uint32_t at = t.append(b.stored);
            offsets.push_back(kind == Stream::Missing ? 0 : at);
            counts.push_back(uint32_t(b.stored.size()));
            for (uint32_t r = 0; r < rows && y0 + r < c.height; ++r)
                for (uint32_t x = bx * blockWidth; x < (bx + 1) * blockWidth && x < c.width; ++x)
                    for (uint32_t s = 0; s < c.samples; ++s)
                        expected[size_t(y0 + r) * lineBytes + x * c.samples + s] =
                            b.decoded[(size_t(r) * blockWidth + (x - bx * blockWidth)) * c.samples + s];
        }
    }
    t.longEntry(256, c.width);
    t.longEntry(257, c.height);
    t.entry(258, 3, std::vector<uint32_t>(c.samples, 8));
    t.shortEntry(259, 8);
    t.shortEntry(262, c.samples == 3 ? 2 : 1);
    t.shortEntry(277, c.samples);
    if (c.predictor) t.shortEntry(317, 2);
    if (tiled) {
        t.longEntry(322, c.tileWidth);
        t.longEntry(323, c.tileLength);
        t.entry(324, 4, offsets);
        t.entry(325, 4, counts);
    } else {
        t.entry(273, 4, offsets);
        t.longEntry(278, c.rowsPerStrip);
        t.entry(279, 4, counts);
    }
    t.finishIfd();
    t.save(path);
    return expected;
}

void load(const std::string& path, const Case& c, bool widerLine, LoadedPage& page) {
    loadtest::loadThroughLine(path, c.width, c.height, c.samples == 3 ? 24 : 8, widerLine, page);
}

}  // namespace

TEST(DeflateRows, StreamRowsZeroPastTheirEndOnEveryPath) {
    constexpr uint32_t none = 1000;
    const Case cases[] = {
        {"one_row_strips", 37, 9, 3, 1, 0, 0, false, none, Stream::Whole, 0},
        {"odd_width_last_strip_short", 37, 23, 1, 5, 0, 0, false, none, Stream::Whole, 0},
        {"stream_ends_inside_a_row", 37, 23, 3, 7, 0, 0, false, 1, Stream::Short, 2 * 37 * 3 + 50},
        {"stream_ends_on_a_row", 37, 23, 3, 7, 0, 0, false, 2, Stream::Short, 3 * 37 * 3},
        {"stream_ends_inside_the_first_row", 37, 23, 1, 7, 0, 0, false, 0, Stream::Short, 20},
        {"short_stream_in_the_short_last_strip", 37, 23, 3, 7, 0, 0, false, 3, Stream::Short, 37 * 3 + 1},
        {"damaged_strip", 37, 23, 3, 7, 0, 0, false, 1, Stream::Garbage, 0},
        {"strip_inflating_past_its_rows", 37, 23, 3, 7, 0, 0, false, 0, Stream::TooLong, 0},
        {"missing_strip", 37, 23, 1, 7, 0, 0, false, 2, Stream::Missing, 0},
        {"predictor_stream_ends_inside_a_row", 37, 23, 3, 7, 0, 0, true, 1, Stream::Short, 3 * 37 * 3 + 40},
        {"predictor_damaged_strip", 37, 23, 1, 4, 0, 0, true, 2, Stream::Garbage, 0},
        {"tiles_past_the_page_edges", 37, 23, 3, 0, 16, 16, false, none, Stream::Whole, 0},
        {"tile_stream_ends_inside_a_row", 37, 23, 3, 0, 16, 16, false, 4, Stream::Short, 5 * 16 * 3 + 7},
        {"damaged_tile", 37, 23, 1, 0, 16, 16, false, 1, Stream::Garbage, 0},
        {"predictor_tiles", 37, 23, 3, 0, 16, 16, true, 2, Stream::Short, 16 * 3 * 4 + 5},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".tif");
        const std::vector<uint8_t> expected = writePage(path, c);
        LoadedPage straight, buffered;
        load(path, c, false, straight);
        load(path, c, true, buffered);
        ASSERT_EQ(straight.result, 1);
        ASSERT_EQ(buffered.result, 1);
        EXPECT_EQ(straight.packedRows(), expected);
        EXPECT_EQ(buffered.packedRows(), expected);
        // The wider line's bytes past a stored strip row are blank, not
        // whatever lies beyond the row where it was inflated (tiles put
        // their pixels past the page there).
        const size_t line = c.width * c.samples + 8;
        ASSERT_EQ(buffered.pixels.size(), line * c.height);
        for (size_t y = 0; y < c.height && c.tileWidth == 0; ++y)
            EXPECT_EQ(std::vector<uint8_t>(buffered.pixels.begin() + long(y * line + line - 8),
                                           buffered.pixels.begin() + long(y * line + line)),
                      std::vector<uint8_t>(8, 0))
                << "row " << y;
        loadtest::expectSameCalls(straight, buffered);
    }
}
