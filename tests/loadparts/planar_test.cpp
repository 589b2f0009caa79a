// Interleaving a planar page's planes into chunky rows.
#include <vector>

#include <gtest/gtest.h>

#include "load/planar.h"
#include "loadparts_helpers.h"
#include "support/test_support.h"

namespace {

using loadparts::pixelAt;
using loadparts::recordingSink;
using loadparts::SinkLog;

// planes[k][row] is plane k's row, already packed at the plane depth.
struct PlanarPage {
    // sampleBits is the depth of one sample in one plane, not of a whole pixel.
    int32_t width, height, sampleBits, planes;
    std::vector<std::vector<std::vector<uint8_t>>> data;
};

// Mixes plane, row and column so that a swapped plane or a shifted pixel gives other values, then
// keeps the low bits that fit the depth. For plane 2, row 1, pixel 4 at 8 bits it is 134 + 31 + 52
// + 48 = 265, masked to 9. The tests compute their expected values with it again.
uint8_t sampleValue(int k, int row, int x, int bits) {
    return uint8_t((k * 67 + row * 31 + x * 13 + (k + 1) * x * x) & ((1u << bits) - 1));
}

PlanarPage makePage(int32_t width, int32_t height, int32_t sampleBits, int32_t planes) {
    PlanarPage page{width, height, sampleBits, planes, {}};
    // 13 one-bit samples take (13 + 7) / 8 = 2 bytes. Rows here have no further padding.
    const size_t rowBytes = (size_t(width) * sampleBits + 7) / 8;
    page.data.assign(planes, std::vector<std::vector<uint8_t>>(height, std::vector<uint8_t>(rowBytes, 0)));
    for (int k = 0; k < planes; ++k)
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) {
                const uint32_t v = sampleValue(k, r, x, sampleBits);
                const int bit = x * sampleBits;
                // Samples are packed from the top bit down: at 1 bit, pixel 10 goes to byte 1,
                // shifted left by 5. This works for depths that divide 8, where no sample crosses
                // a byte, and needs bytes that start at zero.
                page.data[k][r][bit / 8] |= uint8_t(v << (8 - sampleBits - bit % 8));
            }
    return page;
}

// The plane bitmap as the driver builds it: plane k's row i at k * height + i.
void fillPlaneBitmap(BitmapDescriptor* planes, const PlanarPage& page) {
    for (int k = 0; k < page.planes; ++k)
        for (int r = 0; r < page.height; ++r) {
            // The bitmap's lines can be longer than the packed rows, so each row is widened with
            // zeros to the full line that kernelPutRows is told to take.
            std::vector<uint8_t> row(planes->bytesPerLine, 0);
            std::copy(page.data[k][r].begin(), page.data[k][r].end(), row.begin());
            ASSERT_GE(kernelPutRows(planes, row.data(), k * page.height + r, planes->bytesPerLine), 1);
        }
}

// Fills in the measurements only and gives the bitmap no pixel storage. Lines are rounded up to 4
// bytes: 13 pixels of 24 bits are 312 bits, which makes 40 bytes.
BitmapDescriptor targetBitmap(int32_t width, int32_t height, int32_t bits) {
    BitmapDescriptor target{};
    target.width = width;
    target.height = height;
    target.bitsPerPixel = bits;
    target.bytesPerLine = uint32_t((width * bits + 31) / 32 * 4);
    return target;
}

TiffDirectory planarDirectory(int photometric, int count, int bits) {
    TiffDirectory d{};
    d.photometric = photometric;
    // 2 is the TIFF value for samples stored in separate planes.
    d.planarConfig = 2;
    d.bitsPerSampleCount = count;
    // At most five depths are stored, however large count is.
    for (int i = 0; i < count && i < 5; ++i) d.bitsPerSample[i] = bits;
    return d;
}

struct Delivery {
    int32_t result;
    SinkLog log;
};

// Stacks the planes in one tall bitmap, runs the delivery and returns its result with the recorded
// calls. The directory comes by value, so the caller's copy cannot change. count sets the height
// of the bitmap and page.planes the rows put into it, so count must not be smaller than
// page.planes.
Delivery deliver(TiffDirectory d, const PlanarPage& page, BitmapDescriptor target, int32_t count) {
    Delivery run{};
    // Declared before the plane bitmap, so the bitmap is gone when this is destroyed.
    vxtest::NoLeaks noLeaks;
    loadparts::TestBitmap planes(page.width, page.height * count, page.sampleBits, true);
    EXPECT_TRUE(planes.allocated);
    fillPlaneBitmap(&planes.bitmap, page);
    // The log travels as the sink's user data, while 0x1234 is the separate callback parameter
    // that the tests look for in each call.
    run.result = deliverPlanarRows(&d, &planes.bitmap, &target, recordingSink, 0x1234,
                                   reinterpret_cast<VxHostParam>(&run.log));
    return run;
}

TEST(PlanarRows, InterleavesEightAndOneBitPlanes) {
    struct Case {
        int photometric, sampleBits, planes, targetBits;
    };
    // RGB at 8 and 1 bits, RGB + alpha (four planes, 32-bit target), and a
    // 1-bit CMYK page kept as 4-bit palette indices.
    const Case cases[] = {{2, 8, 3, 24}, {2, 1, 3, 3}, {2, 8, 4, 32}, {5, 1, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("photometric " + std::to_string(c.photometric) + ", " + std::to_string(c.sampleBits) +
                     " bits x " + std::to_string(c.planes));
        const int32_t width = 13, height = 3;
        const PlanarPage page = makePage(width, height, c.sampleBits, c.planes);
        const BitmapDescriptor target = targetBitmap(width, height, c.targetBits);
        Delivery run = deliver(planarDirectory(c.photometric, c.planes, c.sampleBits), page, target, c.planes);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.log.calls.size(), size_t(height));
        for (int r = 0; r < height; ++r) {
            const loadparts::SinkCall& call = run.log.calls[r];
            EXPECT_EQ(call.firstRow, r);
            EXPECT_EQ(call.rowCount, 1);
            EXPECT_EQ(call.callbackParam, 0x1234u);
            // With three rows the middle one carries neither ROW_FIRST nor ROW_LAST, which shows
            // that both are set just at the ends.
            uint32_t flags = ROW_ALWAYS | (r == 0 ? ROW_FIRST : 0) | (r == height - 1 ? ROW_LAST : 0);
            EXPECT_EQ(call.flags, flags);
            // Plane order is kept within a pixel: with three planes, plane 1 of pixel 4 is sample
            // 4 * 3 + 1 = 13 of the row, at 1 bit as well as at 8.
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < c.planes; ++k)
                    ASSERT_EQ(pixelAt(call.rows.data(), x * c.planes + k, c.sampleBits),
                              sampleValue(k, r, x, c.sampleBits))
                        << "row " << r << " pixel " << x << " plane " << k;
        }
    }
}

// Each colour is 255 minus black minus its ink, held at 0. At row 0, pixel 0 the inks are 0, 67,
// 134 and 201, which gives 54 for the first byte and 0 for the others, as 255 - 201 - 67 is
// already negative.
TEST(PlanarRows, CmykPlanesBecomeRgb) {
    const int32_t width = 6, height = 2;
    for (int planes : {4, 5}) {
        SCOPED_TRACE(std::to_string(planes) + " planes");
        const int targetBits = planes == 5 ? 32 : 24;
        const PlanarPage page = makePage(width, height, 8, planes);
        Delivery run = deliver(planarDirectory(5, planes, 8), page, targetBitmap(width, height, targetBits), planes);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.log.calls.size(), size_t(height));
        const int pixelBytes = targetBits / 8;
        for (int r = 0; r < height; ++r)
            for (int x = 0; x < width; ++x) {
                const int c = sampleValue(0, r, x, 8), m = sampleValue(1, r, x, 8), y = sampleValue(2, r, x, 8),
                          k = sampleValue(3, r, x, 8);
                const uint8_t* px = run.log.calls[r].rows.data() + x * pixelBytes;
                EXPECT_EQ(px[0], std::max(0, 255 - k - c));
                EXPECT_EQ(px[1], std::max(0, 255 - k - m));
                EXPECT_EQ(px[2], std::max(0, 255 - k - y));
                // A fifth plane is no ink: it passes unchanged into the fourth byte of the 32-bit
                // pixel.
                if (planes == 5) {
                    EXPECT_EQ(px[3], sampleValue(4, r, x, 8));
                }
            }
    }
}

TEST(PlanarRows, FewerBitCountsThanPlanes) {
    const PlanarPage page = makePage(4, 2, 8, 3);
    // The page has three planes but the directory gives depths for two, so the delivery is refused
    // with -12.
    EXPECT_EQ(deliver(planarDirectory(2, 2, 8), page, targetBitmap(4, 2, 24), 3).result, -12);
    // Here the three depths match the three planes, but CMYK has four inks.
    EXPECT_EQ(deliver(planarDirectory(5, 3, 8), page, targetBitmap(4, 2, 24), 3).result, -12);
}

TEST(PlanarRows, SinkResultStopsDelivery) {
    const PlanarPage page = makePage(4, 5, 8, 3);
    vxtest::NoLeaks noLeaks;
    // Three planes of 5 rows each need a bitmap of 15 rows.
    loadparts::TestBitmap planes(4, 15, 8, true);
    fillPlaneBitmap(&planes.bitmap, page);
    TiffDirectory d = planarDirectory(2, 3, 8);
    BitmapDescriptor target = targetBitmap(4, 5, 24);
    SinkLog log;
    // The first call succeeds and the second returns -42. That value must come back unchanged, and
    // the other three rows must not be sent.
    log.stopAfter = 1;
    log.stopResult = -42;
    EXPECT_EQ(deliverPlanarRows(&d, &planes.bitmap, &target, recordingSink, 0, reinterpret_cast<VxHostParam>(&log)),
              -42);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(PlanarRows, AllocationFailureFreesWhatWasTaken) {
    const PlanarPage page = makePage(4, 2, 8, 3);
    // Outside the loop, so what a failed round leaves behind is found when the test ends.
    vxtest::NoLeaks noLeaks;
    loadparts::TestBitmap planes(4, 6, 8, true);
    fillPlaneBitmap(&planes.bitmap, page);
    TiffDirectory d = planarDirectory(2, 3, 8);
    BitmapDescriptor target = targetBitmap(4, 2, 24);
    // Failing each allocation in turn walks through every state in which some buffers exist
    // already and have to be released.
    for (int n = 1; n <= 4; ++n) {  // three plane rows, then the output row
        SinkLog log;
        // Set only after the plane bitmap has been built, so that the count starts with the
        // allocations of deliverPlanarRows.
        kernelTestFailAllocation(n);
        EXPECT_EQ(deliverPlanarRows(&d, &planes.bitmap, &target, recordingSink, 0,
                                    reinterpret_cast<VxHostParam>(&log)),
                  -1)
            << "allocation " << n;
        kernelTestFailAllocation(0);
        // Delivery must not start until all buffers are there, so even a failure at the last one
        // sends no row.
        EXPECT_TRUE(log.calls.empty());
    }
}

}  // namespace
