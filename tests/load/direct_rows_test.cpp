// Uncompressed rows that reach the host unchanged are read many rows (and
// strips) at a time and delivered where they were read. A line wider than the
// stored row takes the row-by-row traversal instead; both must give the same
// rows, flags, calls and result on the same file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"

namespace {

using loadtest::LoadedPage;
using loadtest::LoadOptions;
using vxtest::RawTiff;

// Wide enough that a chunk of rows ends inside the page several times.
constexpr uint32_t kWidth = 3000, kHeight = 150;

uint8_t pixel(uint32_t x, uint32_t y) { return uint8_t(x * 7 + y * 13 + (x * y) % 11 + 1); }

std::vector<uint8_t> storedRows(uint32_t first, uint32_t count) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = first; y < first + count; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) bytes.push_back(pixel(x, y));
    return bytes;
}

struct Case {
    const char* name;
    uint32_t rowsPerStrip;
    uint32_t gapAfterStrip;   // a hole in the file after this strip (none when >= strips)
    uint32_t missingStrip;    // a strip whose offset is 0 (none when >= strips)
    uint32_t cutBytes;        // bytes taken off the file's end (the directory comes first)
    int32_t targetHeight;     // 0: the page's own height
    int32_t stopAtCall;       // -1: the host takes every row
};

// The directory goes first, so cutting the file's end cuts pixel data.
std::string writePage(const vxtest::TempDir& dir, const Case& c) {
    const uint32_t strips = (kHeight + c.rowsPerStrip - 1) / c.rowsPerStrip;
    RawTiff t;
    t.longEntry(256, kWidth);
    t.longEntry(257, kHeight);
    t.shortEntry(258, 8);
    t.shortEntry(259, 1);
    t.shortEntry(262, 1);
    std::vector<uint32_t> placeholder(strips, 0);
    t.entry(273, 4, placeholder);
    t.longEntry(278, c.rowsPerStrip);
    t.entry(279, 4, placeholder);
    t.finishIfd();
    // Offsets and counts are rewritten in place once the strips are appended.
    const size_t tableStart = t.bytes.size();
    t.append(std::vector<uint8_t>(strips * 8, 0));
    std::vector<uint32_t> offsets, counts;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t first = s * c.rowsPerStrip;
        const uint32_t rows = first + c.rowsPerStrip <= kHeight ? c.rowsPerStrip : kHeight - first;
        const std::vector<uint8_t> data = storedRows(first, rows);
        offsets.push_back(s == c.missingStrip ? 0 : t.append(data));
        counts.push_back(uint32_t(data.size()));
        if (s == c.gapAfterStrip) t.append(std::vector<uint8_t>(6, 0xEE));
    }
    // Point the directory's two entries at tables of the real values.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) t.bytes[at + i] = uint8_t(v >> (8 * i));
    };
    for (uint32_t s = 0; s < strips; ++s) {
        put(tableStart + 4 * s, offsets[s]);
        put(tableStart + 4 * (strips + s), counts[s]);
    }
    const uint32_t ifd = uint32_t(t.bytes[4] | t.bytes[5] << 8 | t.bytes[6] << 16 | t.bytes[7] << 24);
    const uint32_t entryCount = uint32_t(t.bytes[ifd] | t.bytes[ifd + 1] << 8);
    for (uint32_t e = 0; e < entryCount; ++e) {
        const size_t at = ifd + 2 + 12 * e;
        const uint16_t tag = uint16_t(t.bytes[at] | t.bytes[at + 1] << 8);
        // A single value sits in the entry itself.
        if (tag == 273) put(at + 8, strips == 1 ? offsets[0] : uint32_t(tableStart));
        if (tag == 279) put(at + 8, strips == 1 ? counts[0] : uint32_t(tableStart + 4 * strips));
    }
    t.bytes.resize(t.bytes.size() - c.cutBytes);
    const std::string path = dir.file(std::string(c.name) + ".tif");
    t.save(path);
    return path;
}

void load(const std::string& path, const Case& c, bool widerLine, LoadedPage& page) {
    LoadOptions o;
    o.initialized = true;
    o.width = int32_t(kWidth);
    o.height = c.targetHeight > 0 ? c.targetHeight : int32_t(kHeight);
    o.initBits = 8;
    if (widerLine) o.bytesPerLine = kWidth + 8;
    o.stopAtCall = c.stopAtCall;
    loadtest::loadTiff(path, o, page);
}

}  // namespace

TEST(DirectRows, SameRowsFlagsAndCallsAsTheRowTraversal) {
    constexpr uint32_t none = 1000;
    const Case cases[] = {
        {"one_row_strips_back_to_back", 1, none, none, 0, 0, -1},
        {"one_strip", kHeight, none, none, 0, 0, -1},
        {"strips_of_seven_with_a_hole", 7, 3, none, 0, 0, -1},
        {"a_missing_strip", 5, none, 4, 0, 0, -1},
        {"file_ends_inside_a_row", 1, none, none, kWidth * 20 + 123, 0, -1},
        {"file_ends_inside_one_strip", kHeight, none, none, kWidth * 60 + 7, 0, -1},
        {"target_taller_than_the_page", 4, none, none, 0, int32_t(kHeight) + 9, -1},
        {"host_stops_the_load", 1, none, none, 0, 0, 57},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = writePage(dir, c);
        LoadedPage direct, traversed;
        load(path, c, false, direct);
        load(path, c, true, traversed);
        EXPECT_EQ(direct.result, traversed.result);
        if (c.stopAtCall >= 0) EXPECT_NE(direct.result, 1); else EXPECT_EQ(direct.result, 1);
        loadtest::expectSameCalls(direct, traversed);
        EXPECT_EQ(direct.packedRows(), traversed.packedRows());
        // The stored rows themselves, where the file still has them.
        if (c.cutBytes == 0 && c.missingStrip == none && c.stopAtCall < 0) {
            for (uint32_t y : {0u, 1u, 43u, 44u, kHeight - 1})
                EXPECT_EQ(direct.row(int32_t(y)), storedRows(y, 1)) << "row " << y;
        }
    }
}
