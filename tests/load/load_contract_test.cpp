// The row-callback contract: flags, first row and row count for strips,
// bands of tiles and rotated pages; a callback result other than 1 ends the
// load with exactly that value; a caller's own geometry is honoured.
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

// The page holds one byte per pixel, row after row with no padding, so the data can be compared
// directly with delivered rows. The seed comes from the size alone: 20 x 13 gives 20 * 31 + 13 =
// 633, and the pixels are the same whichever compression is chosen.
vxtest::TiffPage greyPage(uint32_t w, uint32_t h, uint16_t compression = 1) {
    vxtest::TiffPage p;
    p.width = w;
    p.height = h;
    p.compression = compression;
    p.data = vxtest::randomBytes(size_t(w) * h, w * 31 + h);
    return p;
}

TEST(LoadContract, StripsArriveOneRowPerCall) {
    vxtest::TempDir dir;
    // Uncompressed, LZW and PackBits strips have to produce the same sequence of calls.
    for (uint16_t compression : {1, 5, 32773}) {
        SCOPED_TRACE(compression);
        vxtest::TiffPage p = greyPage(20, 13, compression);
        p.rowsPerStrip = 4;
        const std::string path = dir.file("s.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {p}));
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        // The 13 rows are stored as strips of 4, 4, 4 and 1, yet the calls follow rows and strip
        // boundaries don't show. The count is asserted first because the loop below indexes calls
        // up to 12.
        ASSERT_EQ(loaded.calls.size(), 13u);
        for (int32_t i = 0; i < 13; ++i) {
            uint32_t flags = ROW_ALWAYS | (i == 0 ? ROW_FIRST : 0) | (i == 12 ? ROW_LAST : 0);
            EXPECT_EQ(loaded.calls[i].flags, flags) << i;
            EXPECT_EQ(loaded.calls[i].firstRow, i);
            EXPECT_EQ(loaded.calls[i].rowCount, 1);
        }
    }
}

TEST(LoadContract, TilesArriveInBandsEachMarkedLast) {
    vxtest::TempDir dir;
    for (uint16_t compression : {1, 5, 32773}) {
        SCOPED_TRACE(compression);
        // The 40 x 35 page needs three tiles across and three down, and both the right column and
        // the bottom row of tiles are only partly filled.
        vxtest::TiffPage p = greyPage(40, 35, compression);
        p.tileWidth = 16;
        p.tileLength = 16;
        const std::string path = dir.file("t.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {p}));
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        ASSERT_EQ(loaded.calls.size(), 3u);
        // The last band starts at row 32 and has 35 - 32 = 3 rows, not the full tile length of 16.
        const int32_t first[] = {0, 16, 32}, count[] = {16, 16, 3};
        for (int i = 0; i < 3; ++i) {
            // ROW_LAST is set on all three bands, so for tiles it doesn't signal the end of the
            // page; band 0 carries ROW_FIRST as well.
            EXPECT_EQ(loaded.calls[i].flags, uint32_t(ROW_ALWAYS | ROW_LAST) | (i == 0 ? uint32_t(ROW_FIRST) : 0u));
            EXPECT_EQ(loaded.calls[i].firstRow, first[i]);
            EXPECT_EQ(loaded.calls[i].rowCount, count[i]);
        }
        // Equality with the source also shows that the unused 8 columns of each right-hand tile
        // are left out.
        EXPECT_EQ(loaded.packedRows(), p.data);
    }
}

// Each kind of delivery stops at the callback's first result other than 1
// and returns it unchanged.
TEST(LoadContract, CallbackResultEndsTheLoad) {
    vxtest::TempDir dir;
    struct Kind {
        const char* name;
        vxtest::TiffPage page;
        uint32_t flags;
    };
    std::vector<Kind> kinds;
    {
        vxtest::TiffPage p = greyPage(20, 13);
        p.rowsPerStrip = 4;
        // The page is copied into the vector, so changing p.compression afterwards leaves this
        // entry uncompressed.
        kinds.push_back({"strips", p, 0});
        p.compression = 5;
        kinds.push_back({"lzw", p, 0});
        p.compression = 32773;
        kinds.push_back({"packbits", p, 0});
        vxtest::TiffPage t = greyPage(40, 35);
        t.tileWidth = t.tileLength = 16;
        kinds.push_back({"tiles", t, 0});
        vxtest::TiffPage r = greyPage(20, 13);
        r.orientation = 6;
        kinds.push_back({"rotated", r, 0});
        r.orientation = 2;
        kinds.push_back({"mirrored by the wrapper", r, LOAD_KEEP_ORIENTATION});
        r.orientation = 5;
        kinds.push_back({"reversed by the wrapper", r, LOAD_KEEP_ORIENTATION});
        vxtest::TiffPage pl;
        pl.width = 9;
        pl.height = 7;
        pl.samplesPerPixel = 3;
        pl.photometric = 2;
        pl.planar = 2;
        pl.data = vxtest::randomBytes(9 * 7 * 3, 5);
        kinds.push_back({"planar", pl, 0});
        vxtest::TiffPage mh;
        mh.width = 64;
        mh.height = 9;
        mh.bitsPerSample = 1;
        mh.photometric = 0;
        mh.compression = 2;
        // 64 one-bit pixels fill 8 bytes per row, so 9 rows take 72 bytes.
        mh.data = vxtest::randomBytes(8 * 9, 6);
        kinds.push_back({"modified huffman", mh, 0});
    }
    for (const Kind& k : kinds) {
        const std::string path = dir.file("k.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {k.page}));
        // The positive value 2 is included so that a check for results of zero or below would not
        // be enough.
        for (int32_t value : {0, -5, 2, -1000}) {
            SCOPED_TRACE(::testing::Message() << k.name << " value " << value);
            // Declared before options and loaded, this is destroyed after them, when their own
            // memory has already been released.
            vxtest::NoLeaks noLeaks;
            LoadOptions options;
            options.flags = k.flags;
            // The index counts from zero: call 0 lets the load continue and call 1 returns the
            // stop value, hence the two recorded calls expected below. A page kind added here must
            // therefore deliver at least two calls.
            options.stopAtCall = 1;
            options.stopValue = value;
            LoadedPage loaded;
            loadtest::loadTiff(path, options, loaded);
            EXPECT_EQ(loaded.result, value);
            EXPECT_EQ(loaded.calls.size(), 2u);
        }
    }
}

// A caller that set its own geometry gets the page clipped or padded to it:
// the rows pass through the band assembly when the widths differ.
TEST(LoadContract, CallerGeometryClipsAndPads) {
    vxtest::TempDir dir;
    const std::string path = dir.file("g.tif");
    vxtest::TiffPage p = greyPage(20, 10, 5);
    p.rowsPerStrip = 3;
    ASSERT_TRUE(vxtest::writeTiff(path, {p}));
    struct Geometry { int32_t width, height; };
    // The cases are narrower, wider, taller at equal width, and wider but shorter than the 20 x 10
    // page.
    for (Geometry g : {Geometry{12, 10}, Geometry{31, 10}, Geometry{20, 14}, Geometry{25, 6}}) {
        SCOPED_TRACE(::testing::Message() << g.width << " x " << g.height);
        vxtest::NoLeaks noLeaks;
        LoadOptions options;
        options.initialized = true;
        options.width = g.width;
        options.height = g.height;
        options.initBits = 8;
        LoadedPage loaded;
        loadtest::loadTiff(path, options, loaded);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_FALSE(loaded.rowOutside);
        ASSERT_EQ(loaded.bitmap.width, g.width);
        ASSERT_EQ(loaded.bitmap.height, g.height);
        for (int32_t y = 0; y < g.height; ++y) {
            std::vector<uint8_t> expected(size_t(g.width), 0);
            // The source is indexed with the page's own width of 20, not g.width. For 31 x 10,
            // columns 20 to 30 stay zero; for 20 x 14, rows 10 to 13 are entirely zero; for 12 x
            // 10, columns 12 to 19 are dropped.
            for (int32_t x = 0; x < g.width && x < 20 && y < 10; ++x) expected[x] = p.data[size_t(y) * 20 + x];
            EXPECT_EQ(loaded.row(y), expected) << "row " << y;
        }
    }
}

}  // namespace
