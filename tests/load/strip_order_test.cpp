// Strips stored in any order: the readers skip the seek (uncompressed) or the
// read (PackBits, from bytes already buffered) when a strip starts where the
// file or the buffer already is, and must give the same rows as when every
// strip is sought on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"

namespace {

using vxtest::RawTiff;

constexpr uint32_t kWidth = 9, kHeight = 6, kRowsPerStrip = 2, kStrips = 3;

std::vector<uint8_t> pageRow(uint32_t y) {
    std::vector<uint8_t> row(kWidth);
    for (uint32_t x = 0; x < kWidth; ++x) row[x] = uint8_t(y * 40 + x * 3 + 1);
    return row;
}

// A strip's bytes: its rows as they are, or as PackBits literals.
std::vector<uint8_t> stripBytes(uint32_t strip, bool packBits) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = strip * kRowsPerStrip; y < (strip + 1) * kRowsPerStrip; ++y) {
        if (packBits) bytes.push_back(uint8_t(kWidth - 1));
        const std::vector<uint8_t> row = pageRow(y);
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

struct Layout {
    const char* name;
    std::vector<uint32_t> fileOrder;  // strips in the order their bytes are stored
    std::vector<uint32_t> source;     // the stored strip each strip's offset names
};

}  // namespace

TEST(StripOrder, RowsDoNotDependOnWhereStripsLie) {
    const Layout layouts[] = {
        {"in order", {0, 1, 2}, {0, 1, 2}},
        {"reversed", {2, 1, 0}, {0, 1, 2}},
        {"last first", {2, 0, 1}, {0, 1, 2}},
        {"a strip named twice", {0, 1, 2}, {0, 0, 2}},
    };
    vxtest::TempDir dir;
    for (bool packBits : {false, true}) {
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(layout.name) + (packBits ? ", PackBits" : ", uncompressed"));
            RawTiff t;
            std::vector<uint32_t> at(kStrips);
            for (uint32_t s : layout.fileOrder) at[s] = t.append(stripBytes(s, packBits));
            std::vector<uint32_t> offsets, counts;
            for (uint32_t s = 0; s < kStrips; ++s) {
                offsets.push_back(at[layout.source[s]]);
                counts.push_back(uint32_t(stripBytes(layout.source[s], packBits).size()));
            }
            t.longEntry(256, kWidth);
            t.longEntry(257, kHeight);
            t.shortEntry(258, 8);
            t.shortEntry(259, packBits ? 32773 : 1);
            t.shortEntry(262, 1);
            t.entry(273, 4, offsets);
            t.longEntry(278, kRowsPerStrip);
            t.entry(279, 4, counts);
            t.finishIfd();
            const std::string path = dir.file("page.tif");
            t.save(path);

            loadtest::LoadedPage page;
            loadtest::loadTiff(path, loadtest::LoadOptions(), page);
            ASSERT_EQ(page.result, 1);
            for (uint32_t y = 0; y < kHeight; ++y) {
                const uint32_t stored = layout.source[y / kRowsPerStrip] * kRowsPerStrip + y % kRowsPerStrip;
                EXPECT_EQ(page.row(int32_t(y)), pageRow(stored)) << "row " << y;
            }
        }
    }
}
