// How Group 3 and Group 4 pages are described to the fax library.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "load/fax_load.h"

namespace {

// The two resolutions differ so that swapping them would show. Fields not set here stay zero,
// which leaves the strip table pointers null unless a test fills them in.
TiffDirectory faxDirectory(int compression, int t4Options, int perspective, int photometric, int fillOrder) {
    TiffDirectory d{};
    d.compression = compression;
    d.t4Options = t4Options;
    d.viewPerspective = perspective;
    d.photometric = photometric;
    d.fillOrder = fillOrder;
    d.rowWidth = 100;
    d.rowsPerStrip = 16;
    d.xResolution = 204;
    d.yResolution = 196;
    return d;
}

BitmapDescriptor target(int32_t width, int32_t height) {
    BitmapDescriptor b{};
    b.width = width;
    b.height = height;
    b.bitsPerPixel = 1;
    return b;
}

TEST(FaxPageRecord, Coding) {
    struct Case {
        int compression, t4Options;
        int32_t result, coding;
    };
    // For compression 3 the lowest bit of T4Options picks the coding: 5 has it set and gives 67,
    // while 4 does not and gives 66. Compression 4 gives 68 whatever the options are, and 2 and 5
    // are refused with -15.
    const Case cases[] = {{3, 0, 1, 66}, {3, 1, 1, 67}, {3, 5, 1, 67}, {3, 4, 1, 66},
                          {4, 0, 1, 68}, {4, 1, 1, 68}, {2, 0, -15, 0}, {5, 0, -15, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("compression " + std::to_string(c.compression) + ", T4Options " + std::to_string(c.t4Options));
        const TiffDirectory d = faxDirectory(c.compression, c.t4Options, 0, 0, 1);
        const BitmapDescriptor t = target(100, 40);
        FaxPageRecord page{};
        FaxStripLayout strips{};
        ASSERT_EQ(describeFaxPage(&d, &t, &page, &strips), c.result);
        // The coding is compared only for accepted pages, so the 0 listed with the refused ones is
        // not an expectation.
        if (c.result == 1) {
            EXPECT_EQ(page.coding, c.coding);
        }
    }
}

TEST(FaxPageRecord, FlagsAndGeometry) {
    struct Case {
        int perspective, photometric, fillOrder;
        int32_t flags;
    };
    // Each input adds its flags independently. Perspective 0 means top-down, 2 adds nothing, and 4
    // and 8 have a flag each. Photometric 3 sets FAX_BLACK_IS_ZERO just as 1 does, and FillOrder 2
    // adds FAX_LSB_FIRST, so the last case combines three flags.
    const Case cases[] = {
        {0, 0, 1, FAX_TOP_DOWN},
        {2, 0, 1, 0},
        {4, 0, 1, FAX_PERSPECTIVE_4},
        {8, 0, 1, FAX_PERSPECTIVE_8},
        {0, 1, 1, FAX_TOP_DOWN | FAX_BLACK_IS_ZERO},
        {2, 1, 2, FAX_BLACK_IS_ZERO | FAX_LSB_FIRST},
        {8, 0, 2, FAX_PERSPECTIVE_8 | FAX_LSB_FIRST},
        {4, 3, 2, FAX_PERSPECTIVE_4 | FAX_BLACK_IS_ZERO | FAX_LSB_FIRST},
    };
    uint32_t offsets[2] = {8, 0}, counts[2] = {10, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE("perspective " + std::to_string(c.perspective) + ", photometric " +
                     std::to_string(c.photometric) + ", FillOrder " + std::to_string(c.fillOrder));
        TiffDirectory d = faxDirectory(4, 0, c.perspective, c.photometric, c.fillOrder);
        d.stripOffsets = offsets;
        d.stripByteCounts = counts;
        // Wider than the directory's row width of 100, so the checks can tell the page width,
        // taken from the target, from the strip row width, taken from the directory.
        const BitmapDescriptor t = target(120, 40);
        FaxPageRecord page{};
        FaxStripLayout strips{};
        ASSERT_EQ(describeFaxPage(&d, &t, &page, &strips), 1);
        EXPECT_EQ(page.faxFlags, c.flags);
        EXPECT_EQ(page.width, 120);
        EXPECT_EQ(page.height, 40);
        EXPECT_EQ(page.one, 1);
        EXPECT_EQ(page.zero, 0);
        EXPECT_EQ(page.xResolution, 204);
        EXPECT_EQ(page.yResolution, 196);
        EXPECT_EQ(strips.rowWidth, 100);
        EXPECT_EQ(strips.rowsPerStrip, 16);
        // These two checks compare addresses, not contents: the layout points at the directory's
        // own tables, which must therefore outlive it.
        EXPECT_EQ(strips.stripOffsets, offsets);
        EXPECT_EQ(strips.stripByteCounts, counts);
    }
}

TEST(FaxPageRecord, RowsPerStripOfAStrippedPageWithoutIt) {
    struct Case {
        int32_t rowWidth, rowsPerStrip, expected;
    };
    // Stripped (row width = target width) and below 1: the target's height.
    // Tiled or set: left as it is.
    const Case cases[] = {{120, 0, 40}, {120, -1, 40}, {120, 7, 7}, {64, 0, 0}, {64, 16, 16}};
    for (const Case& c : cases) {
        TiffDirectory d = faxDirectory(3, 0, 0, 0, 1);
        // Replaces the helper's width of 100, which would differ from the 120-pixel target and
        // make each case look tiled. With 120 and -1 the page is stripped and gets 40; with 64 and
        // 0 it is tiled and keeps 0.
        d.rowWidth = c.rowWidth;
        d.rowsPerStrip = c.rowsPerStrip;
        const BitmapDescriptor t = target(120, 40);
        FaxPageRecord page{};
        FaxStripLayout strips{};
        ASSERT_EQ(describeFaxPage(&d, &t, &page, &strips), 1);
        EXPECT_EQ(strips.rowsPerStrip, c.expected) << c.rowWidth << " / " << c.rowsPerStrip;
    }
}

}  // namespace
