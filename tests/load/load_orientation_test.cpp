// Orientation 1 to 8: rotation mode turns or mirrors the page before
// delivery; LOAD_KEEP_ORIENTATION delivers it as stored with simple row
// changes and a view perspective. Both are checked geometrically against
// libtiff's unrotated scanlines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/expected_rows.h"
#include "load/load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using loadtest::LoadedPage;
using loadtest::LoadOptions;

namespace {

// One storage form of the test page. Tile sizes of 0 mean strips, and planar uses the TIFF values:
// 1 for interleaved samples, 2 for one plane per sample.
struct Layout {
    const char* name;
    uint16_t samples, bits, photometric, compression;
    uint32_t rowsPerStrip, tileWidth, tileLength;
    uint16_t planar;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const Layout& c, std::ostream* os) { *os << c.name; }

// The numbers are TIFF tag values: photometric 0 is white-is-zero, 1 black-is-zero, 2 RGB, 3
// palette; compression 1 is none, 2 Modified Huffman, 3 Group 3, 4 Group 4, 5 LZW, 32773 PackBits.
const Layout kLayouts[] = {
    {"Grey8Strips", 1, 8, 1, 1, 4, 0, 0, 1},
    {"Bilevel", 1, 1, 0, 1, 0, 0, 0, 1},
    {"Rgb24LzwTiles", 3, 8, 2, 5, 0, 16, 16, 1},
    {"PlanarRgbPackBits", 3, 8, 2, 32773, 3, 0, 0, 2},
    {"Palette4", 1, 4, 3, 1, 0, 0, 0, 1},
    {"ModifiedHuffman", 1, 1, 0, 2, 5, 0, 0, 1},
    {"Group4", 1, 1, 0, 4, 0, 0, 0, 1},
    {"Group3Strips", 1, 1, 1, 3, 6, 0, 0, 1},
};

// Stored view perspective of each orientation, and the one LOAD_KEEP_ORIENTATION reports.
int keptPerspective(int orientation) {
    // Orientations share values, so the perspective alone does not tell 3 from 4; the difference
    // has to show in the delivered rows.
    switch (orientation) {
        case 3: case 4: return 2;
        case 5: case 6: return 4;
        case 7: case 8: return 8;
        default: return 0;
    }
}

class LoadOrientation : public ::testing::TestWithParam<Layout> {};

// Writes the layout once per orientation and loads that file in both modes. The reference is
// decoded once from the same file, and the orient helpers then turn its rows into what each mode
// should deliver.
TEST_P(LoadOrientation, RotatedAndKeptMatchTheStoredPage) {
    const Layout& l = GetParam();
    vxtest::TempDir dir;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        vxtest::TiffPage p;
        // Unequal odd sides expose swapped dimensions, and 37 is no multiple of 8 or 16: a bilevel
        // row ends in 3 unused bits, and the last tile column holds only 5 page columns.
        p.width = 37;
        p.height = 21;
        p.samplesPerPixel = l.samples;
        p.bitsPerSample = l.bits;
        p.photometric = l.photometric;
        p.compression = l.compression;
        p.rowsPerStrip = l.rowsPerStrip;
        p.tileWidth = l.tileWidth;
        p.tileLength = l.tileLength;
        p.planar = l.planar;
        p.orientation = uint16_t(orientation);
        // Only the 4-bit palette layout gets here, so 16 entries per channel are enough; the
        // largest value, 47 * 1000, still fits 16 bits.
        if (l.photometric == 3)
            for (int i = 0; i < 3 * 16; ++i) p.colorMap.push_back(uint16_t(i * 1000));
        // scanlineBytes covers one plane when the samples are stored apart, so PlanarRgbPackBits
        // needs 37 * 21 * 3 = 2331 bytes.
        const size_t planes = p.planar == 2 ? p.samplesPerPixel : 1;
        p.data = vxtest::randomBytes(size_t(vxtest::scanlineBytes(p)) * p.height * planes, 100 + orientation);
        const std::string path = dir.file("o" + std::to_string(orientation) + ".tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {p}));
        const loadtest::ExpectedPage stored = loadtest::expectedPage(path);
        ASSERT_TRUE(stored.modelled) << stored.why;

        for (bool keep : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << (keep ? " kept" : " rotated"));
            // Declared before the page, so it is destroyed after it and the bitmap is already
            // freed by then.
            vxtest::NoLeaks noLeaks;
            LoadOptions options;
            options.flags = keep ? LOAD_KEEP_ORIENTATION : 0;
            LoadedPage loaded;
            loadtest::loadTiff(path, options, loaded);
            ASSERT_EQ(loaded.result, 1);
            EXPECT_FALSE(loaded.rowOutside);
            uint32_t w = stored.width, h = stored.height;
            std::vector<uint8_t> expected;
            if (keep) {
                expected = loadtest::orientForCallback(stored.rows, w, h, stored.bits, orientation);
                EXPECT_EQ(loaded.bitmap.viewPerspective, keptPerspective(orientation));
                // The wrapper passes the decoder's flags on as they were: the
                // first delivery is marked first, the last one last.
                ASSERT_FALSE(loaded.calls.empty());
                EXPECT_TRUE(loaded.calls.front().flags & ROW_FIRST);
                EXPECT_TRUE(loaded.calls.back().flags & ROW_LAST);
                for (size_t i = 0; i < loaded.calls.size(); ++i) {
                    // Masked and compared whole, so that every bit of ROW_ALWAYS must be present.
                    EXPECT_EQ(loaded.calls[i].flags & ROW_ALWAYS, uint32_t(ROW_ALWAYS));
                    if (i > 0) {
                        EXPECT_FALSE(loaded.calls[i].flags & ROW_FIRST) << "call " << i;
                    }
                }
            } else if (orientation == 4) {
                expected = stored.rows;  // left to the view perspective
                EXPECT_EQ(loaded.bitmap.viewPerspective, 2);
            } else {
                // w and h are rewritten to the displayed size; orientations 5 to 8 swap them, so
                // 37 x 21 becomes 21 x 37.
                expected = loadtest::orientForDisplay(stored.rows, stored.width, stored.height, stored.bits,
                                                      orientation, &w, &h);
                EXPECT_EQ(loaded.bitmap.viewPerspective, 0);
            }
            ASSERT_EQ(loaded.bitmap.width, int32_t(w));
            ASSERT_EQ(loaded.bitmap.height, int32_t(h));
            std::vector<uint8_t> rows = loaded.packedRows();
            // The unused bits at a row's end are no pixels, so they are zeroed on both sides
            // before comparing.
            loadtest::clearPadding(rows, w, stored.bits);
            loadtest::clearPadding(expected, w, stored.bits);
            EXPECT_EQ(rows, expected);
            // Rotated pages arrive one row per call, top row first.
            if (!keep && orientation != 1 && orientation != 4) {
                ASSERT_EQ(loaded.calls.size(), size_t(h));
                for (size_t i = 0; i < loaded.calls.size(); ++i) {
                    EXPECT_EQ(loaded.calls[i].firstRow, int32_t(i));
                    EXPECT_EQ(loaded.calls[i].rowCount, 1);
                    uint32_t flags = ROW_ALWAYS;
                    if (i == 0) flags |= ROW_FIRST;
                    // Not an else: a page of a single row would carry both marks.
                    if (i + 1 == loaded.calls.size()) flags |= ROW_LAST;
                    EXPECT_EQ(loaded.calls[i].flags, flags) << "row " << i;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LoadOrientation, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

}  // namespace
