// Every file of the shared corpus: pages of a kind the module loads must match
// libtiff's pixels; the others must answer a result code, cleanly.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "load/expected_rows.h"
#include "load/load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using loadtest::ExpectedPage;
using loadtest::LoadedPage;
using loadtest::LoadOptions;

namespace {

bool isTiffName(const std::string& path) {
    const std::string lower = [&] {
        std::string s = path;
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    }();
    auto ends = [&](const std::string& e) {
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    return ends(".tif") || ends(".tiff");
}

// The displayed rows of an expected page as rotation mode delivers them.
std::vector<uint8_t> displayed(const ExpectedPage& e, uint32_t* w, uint32_t* h) {
    *w = e.width;
    *h = e.height;
    if (e.orientation <= 1 || e.orientation == 4 || e.orientation > 8) return e.rows;
    return loadtest::orientForDisplay(e.rows, e.width, e.height, e.bits, e.orientation, w, h);
}

TEST(LoadCorpus, SupportedFilesMatchLibtiffAndOthersAnswerCleanly) {
    VXTEST_REQUIRE_CORPUS();
    int matched = 0, unmodelled = 0, refused = 0;
    for (const std::string& path : vxtest::corpusFiles()) {
        if (!isTiffName(path)) continue;
        SCOPED_TRACE(path);
        ExpectedPage expected = loadtest::expectedPage(path);
        vxtest::NoLeaks noLeaks;
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        EXPECT_FALSE(loaded.rowOutside);
        EXPECT_FALSE(loaded.wrongBitmap);
        if (expected.modelled) {
            ASSERT_EQ(loaded.result, 1);
            uint32_t w = 0, h = 0;
            const std::vector<uint8_t> rows = displayed(expected, &w, &h);
            ASSERT_EQ(loaded.bitmap.width, int32_t(w));
            ASSERT_EQ(loaded.bitmap.height, int32_t(h));
            ASSERT_EQ(loaded.bitmap.bitsPerPixel, expected.bits);
            std::vector<uint8_t> delivered = loaded.packedRows();
            loadtest::clearPadding(delivered, w, expected.bits);
            std::vector<uint8_t> wanted = rows;
            loadtest::clearPadding(wanted, w, expected.bits);
            if (expected.photometric == 8)
                EXPECT_LE(loadtest::maxDifference(delivered, wanted), 1);
            else
                EXPECT_EQ(delivered, wanted);
            ++matched;
        } else if (expected.result != 1) {
            EXPECT_LE(loaded.result, 0) << expected.why;
            ++refused;
        } else {
            // Loaded, or refused with a code; nothing is predicted about pixels.
            EXPECT_TRUE(loaded.result == 1 || loaded.result <= 0) << expected.why;
            ++unmodelled;
        }
    }
    std::printf("corpus: %d matched libtiff, %d refused, %d loaded without a pixel model\n", matched, refused,
                unmodelled);
    EXPECT_GT(matched, 20);
}

// YCbCr corpus pages that load are compared with libtiff's RGBA rendering.
TEST(LoadCorpus, YCbCrPagesAreCloseToLibtiff) {
    VXTEST_REQUIRE_CORPUS();
    for (const std::string& path : vxtest::corpusFiles()) {
        if (!isTiffName(path)) continue;
        ExpectedPage expected = loadtest::expectedPage(path);
        if (expected.photometric != 6 || expected.result != 1) continue;
        if (expected.oldJpeg) continue;  // libtiff's own upsampling: LoadOldJpeg compares these
        SCOPED_TRACE(path);
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1) << expected.why;
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgba = vxtest::readRgba(path, 1, &w, &h);
        if (rgba.empty() || loaded.bitmap.width != int32_t(w) || loaded.bitmap.height != int32_t(h)) continue;
        // Green is derived from clamped red and blue, so colours outside the
        // RGB cube may differ more; they are rare in real pictures.
        size_t close = 0;
        for (uint32_t y = 0; y < h; ++y) {
            const std::vector<uint8_t> row = loaded.row(int32_t(y));
            for (uint32_t x = 0; x < w; ++x) {
                int worst = 0;
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(int(row[3 * x + k]) - int(rgba[(size_t(y) * w + x) * 4 + k])));
                if (worst <= 3) ++close;
            }
        }
        EXPECT_GE(double(close), 0.995 * w * h);
    }
}

}  // namespace
