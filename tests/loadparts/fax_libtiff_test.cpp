// Group 3 and Group 4 pages through the fax library, against libtiff.
#include <tiffio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/ifd.h"
#include "load/fax_load.h"
#include "load/row_sinks.h"
#include "loadparts_helpers.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace {

using loadparts::recordingSink;
using loadparts::SinkLog;

// ---- whole pages through the fax library, against libtiff ----

struct FaxFile {
    uint16_t compression;
    uint32_t group3Options;
    uint16_t fillOrder;
    uint32_t rowsPerStrip;
    const char* name;
};

// Set bits are black here, because photometric 0 means white is zero. Rows are padded to whole
// bytes: width 75 takes (75 + 7) / 8 = 10 bytes, so 30 rows take 300.
vxtest::TiffPage faxPage(const FaxFile& f, uint32_t width, uint32_t height) {
    vxtest::TiffPage page;
    page.width = width;
    page.height = height;
    page.bitsPerSample = 1;
    page.photometric = 0;
    page.compression = f.compression;
    page.group3Options = f.group3Options;
    page.fillOrder = f.fillOrder;
    page.rowsPerStrip = f.rowsPerStrip;
    page.data.assign(size_t((width + 7) / 8) * height, 0);
    // Bars, a diagonal and noise: runs of many lengths, rows that differ.
    uint32_t seed = 99;
    // The generator steps once per pixel from a fixed seed, so a given size gives the same picture
    // each time and the codings under test all carry identical pixels.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // Bars are 17 pixels wide and 9 rows tall. Row 0 has them at x 0 to 16 and 51 to 67,
            // row 9 only at 34 to 50. Noise is limited to rows 1, 6, 11 and so on, where a pixel
            // turns black when the seed's top four bits are zero.
            const bool black = ((x / 17 + y / 9) % 3 == 0) || (x == y) || ((seed >> 28) == 0 && y % 5 == 1);
            if (black) page.data[size_t(y) * ((width + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return page;
}

TEST(LoadFaxPage, DecodesLibtiffPagesInFileOrder) {
    // 30 rows do not divide evenly by 11 or 7, so the last strip is short: 11, 11 and 8 rows, or
    // four strips of 7 and one of 2.
    const FaxFile files[] = {
        {3, 0, 0, 0, "Group 3 one-dimensional"},
        {3, 1, 0, 11, "Group 3 two-dimensional, strips of 11"},
        {4, 0, 0, 0, "Group 4"},
        {4, 0, 2, 7, "Group 4, FillOrder 2, strips of 7"},
    };
    vxtest::TempDir dir;
    for (const FaxFile& f : files) {
        SCOPED_TRACE(f.name);
        const uint32_t width = 75, height = 30;
        const std::string path = dir.file("fax.tif");
        ASSERT_TRUE(vxtest::writeTiff(path, {faxPage(f, width, height)}));
        const std::vector<uint8_t> expected = vxtest::readScanlines(path);
        ASSERT_EQ(expected.size(), size_t((width + 7) / 8) * height);

        // Declared ahead of the bitmap and the log, so its destructor runs after theirs and after
        // the releases at the end of the loop body.
        vxtest::NoLeaks noLeaks;
        const int32_t file = kernelOpen(path.c_str(), 0x8000, 0x100);
        ASSERT_GE(file, 0);
        FileOptions options{};
        TiffDirectory d{};
        // FillOrder is an optional tag whose TIFF default is 1, while the zeroed struct would
        // start at 0.
        d.fillOrder = 1;
        d.photometric = 0;
        d.options = &options;
        // The position at the end of the file is its size. The next seek rewinds, since the header
        // is read from the start.
        d.fileSize = kernelSeek(file, 0, 2);
        kernelSeek(file, 0, 0);
        IfdCursor cursor{};
        ASSERT_EQ(readHeader(file, &cursor), 1);
        ASSERT_EQ(parseDirectory(file, &cursor, &d, 1), 1);

        // No pixel memory is allocated: decoded rows are seen only through the sink, which needs
        // the descriptor for its bytesPerLine.
        loadparts::TestBitmap bitmap(int32_t(width), int32_t(height), 1, false);
        SinkLog log;
        LoadRequest request{};
        request.callbackParam = 0x55;
        // Both passes share the open file, cursor and directory, so the second load also shows
        // that the first left them usable.
        for (int32_t mode : {0, 1}) {  // the host's sink, then through the reverse-order sink
            log.calls.clear();
            OrientationSinkRecord record{};
            record.mode = 1;
            record.rowCallback = recordingSink;
            record.userData = reinterpret_cast<VxHostParam>(&log);
            PageLoad load{&request, file, &cursor, &d, &bitmap.bitmap, recordingSink,
                          request.callbackParam, reinterpret_cast<VxHostParam>(&log), 0, 0, false, nullptr};
            if (mode == 1) {
                // The sink and its data must change together, as recordingSink casts its userData
                // to a SinkLog. The record carries the log along, so the rows still end up there.
                load.sink = orientationSink;
                load.sinkData = reinterpret_cast<VxHostParam>(&record);
            }
            const int32_t result = loadFaxPage(load);
            // The record belongs to this test, so its buffer is freed here, ahead of the
            // assertions that could leave the function early.
            kernelFree(record.workBuffer);
            ASSERT_EQ(result, 1);
            ASSERT_EQ(log.calls.size(), size_t(height));
            const size_t rowBytes = (width + 7) / 8;
            for (uint32_t r = 0; r < height; ++r) {
                const loadparts::SinkCall& call = log.calls[r];
                EXPECT_EQ(call.callbackParam, 0x55u);
                // Only the row number is reversed: in mode 1 the first call must say row 29, yet
                // its pixels are still compared with row 0 of the file.
                const int32_t row = mode == 0 ? int32_t(r) : int32_t(height - 1 - r);
                ASSERT_EQ(call.firstRow, row);
                // Comparing pixels instead of bytes leaves out the 5 padding bits at the end of a
                // 75-pixel row.
                for (uint32_t x = 0; x < width; ++x)
                    ASSERT_EQ(loadparts::pixelAt(call.rows.data(), int32_t(x), 1),
                              loadparts::pixelAt(expected.data() + r * rowBytes, int32_t(x), 1))
                        << "row " << r << " pixel " << x;
            }
        }
        releaseDirectoryTables(&d);
        kernelClose(file);
    }
}

}  // namespace

namespace {

// The page description made from the module's own parse of real files: the
// rows must be libtiff's (white-is-zero pages that libtiff reads cleanly).
TEST(LoadFaxPage, CorpusPagesMatchLibtiff) {
    VXTEST_REQUIRE_CORPUS();
    // Counts the pages that get past the filters, so a corpus where every file is skipped fails at
    // the end instead of passing without a comparison.
    int compared = 0;
    for (const std::string& path : vxtest::corpusFiles()) {
        // TIFFGetField leaves its variable alone when a tag is absent, so a missing photometric
        // stays 0 and counts as white-is-zero.
        uint16_t compression = 0, photometric = 0;
        uint32_t width = 0, height = 0;
        {
            vxtest::LibtiffDiagnostics quiet;
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            if (!tif) continue;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
            const bool tiled = TIFFIsTiled(tif);
            TIFFClose(tif);
            // Tested after TIFFClose, so skipping a file does not leave its handle open.
            if ((compression != 3 && compression != 4) || photometric != 0 || tiled) continue;
        }
        std::vector<uint8_t> expected;
        {
            vxtest::LibtiffDiagnostics diagnostics;
            expected = vxtest::readScanlines(path);
            if (diagnostics.errors() > 0 || expected.empty()) continue;
        }
        SCOPED_TRACE(path);
        vxtest::NoLeaks noLeaks;
        const int32_t file = kernelOpen(path.c_str(), 0x8000, 0x100);
        ASSERT_GE(file, 0);
        FileOptions options{};
        TiffDirectory d{};
        d.fillOrder = 1;
        d.options = &options;
        d.fileSize = kernelSeek(file, 0, 2);
        kernelSeek(file, 0, 0);
        IfdCursor cursor{};
        ASSERT_EQ(readHeader(file, &cursor), 1);
        ASSERT_EQ(parseDirectory(file, &cursor, &d, 1), 1);
        loadparts::TestBitmap bitmap(int32_t(width), int32_t(height), 1, false);
        SinkLog log;
        LoadRequest request{};
        const PageLoad load{&request, file, &cursor, &d, &bitmap.bitmap, recordingSink,
                            request.callbackParam, reinterpret_cast<VxHostParam>(&log), 0, 0, false, nullptr};
        // A non-fatal check, so the tables and the file are still released when the load fails.
        // The fatal check on the number of calls follows the release and protects the indexing
        // below.
        EXPECT_EQ(loadFaxPage(load), 1);
        releaseDirectoryTables(&d);
        kernelClose(file);
        ASSERT_EQ(log.calls.size(), size_t(height));
        const size_t rowBytes = (width + 7) / 8;
        size_t differing = 0;
        for (uint32_t r = 0; r < height; ++r)
            for (uint32_t x = 0; x < width; ++x)
                if (loadparts::pixelAt(log.calls[r].rows.data(), int32_t(x), 1) !=
                    loadparts::pixelAt(expected.data() + r * rowBytes, int32_t(x), 1)) {
                    ++differing;
                    // One wrong pixel settles the row, so the total counts rows: a row with 40 bad
                    // pixels adds 1.
                    break;
                }
        EXPECT_EQ(differing, 0u) << "rows that differ from libtiff's";
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no fax pages in the corpus";
}

}  // namespace
