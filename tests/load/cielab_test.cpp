// CIELab pages against libtiff's RGBA rendering. The pages carry the D65
// WhitePoint, the white the module renders every CIELab page for (libtiff
// takes D50 when the tag is absent).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "load/load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace {

constexpr uint32_t kWidth = 256, kHeight = 24;

// Row 0 is the neutral ramp L = 0..255; the other rows hold random L, a, b.
std::vector<uint8_t> labSamples() {
    std::vector<uint8_t> lab = vxtest::randomBytes(size_t(kWidth) * kHeight * 3, 41);
    for (uint32_t x = 0; x < kWidth; ++x) {
        lab[3 * x] = uint8_t(x);
        lab[3 * x + 1] = lab[3 * x + 2] = 0;
    }
    return lab;
}

bool writeLabPage(const std::string& path, const std::vector<uint8_t>& lab, uint16_t compression) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    float white[2] = {0.3127f, 0.3290f};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 5);
    TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
    bool ok = true;
    for (uint32_t y = 0; y < kHeight && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(lab.data()) + size_t(y) * kWidth * 3, y, 0) == 1;
    TIFFClose(tif);
    return ok;
}

}  // namespace

// Greys come out grey and as libtiff shows them; colours stay within a few
// levels (in the shadows one of libtiff's 1,500 light steps is 4 levels wide,
// and its single-precision sums may land a step away).
TEST(LoadCieLab, MatchesLibtiffRgbaForTheD65White) {
    const std::vector<uint8_t> lab = labSamples();
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        SCOPED_TRACE(::testing::Message() << "compression " << compression);
        vxtest::TempDir dir;
        const std::string path = dir.file("lab.tif");
        ASSERT_TRUE(writeLabPage(path, lab, compression));
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> rgba = vxtest::readRgba(path, 1, &w, &h);
        ASSERT_EQ(rgba.size(), size_t(kWidth) * kHeight * 4);

        vxtest::NoLeaks noLeaks;
        loadtest::LoadedPage loaded;
        loadtest::loadTiff(path, loadtest::LoadOptions(), loaded);
        ASSERT_EQ(loaded.result, 1);
        ASSERT_EQ(loaded.bitmap.bitsPerPixel, 24);

        const std::vector<uint8_t> ramp = loaded.row(0);
        int rampWorst = 0;
        for (uint32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(ramp[3 * x], ramp[3 * x + 1]) << "L " << x;
            EXPECT_EQ(ramp[3 * x], ramp[3 * x + 2]) << "L " << x;
            for (int k = 0; k < 3; ++k) rampWorst = std::max(rampWorst, std::abs(ramp[3 * x + k] - rgba[4 * x + k]));
        }
        EXPECT_LE(rampWorst, 2);
        EXPECT_EQ(ramp[3 * 255], 255);
        EXPECT_EQ(ramp[0], 0);

        int worst = 0, off = 0;
        for (uint32_t y = 1; y < kHeight; ++y) {
            const std::vector<uint8_t> row = loaded.row(int32_t(y));
            for (uint32_t x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const int d = std::abs(row[3 * x + k] - rgba[(size_t(y) * kWidth + x) * 4 + k]);
                    worst = std::max(worst, d);
                    off += d > 1;
                }
        }
        EXPECT_LE(worst, 4);
        EXPECT_LE(off, 10) << "samples more than a level from libtiff";
    }
}
