// What a load holds besides the host's bitmap: a few strips' worth of buffers
// and the codec's fixed state, whatever the page's height (only rotation and
// planar pages need a whole temporary bitmap). The host here keeps its rows in
// ordinary memory, so the kernel's peak is the module's alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "vxkernel.h"

namespace {

struct Codec {
    const char* name;
    uint16_t compression;
    uint16_t predictor;
    uint32_t group3Options;
    bool bilevel;
};

constexpr uint32_t kStripBytes = 8192;
// Fixed state of the largest codec (the LZW decoder's tables and history).
constexpr int64_t kCodecState = 200 * 1024;

vxtest::TiffPage page(const Codec& c, uint32_t height) {
    vxtest::TiffPage p;
    p.width = c.bilevel ? 2480 : 1024;
    p.height = height;
    p.samplesPerPixel = c.bilevel ? 1 : 3;
    p.bitsPerSample = c.bilevel ? 1 : 8;
    p.photometric = c.bilevel ? 0 : 2;
    p.compression = c.compression;
    p.predictor = c.predictor;
    p.group3Options = c.group3Options;
    const uint32_t rowBytes = vxtest::scanlineBytes(p);
    p.rowsPerStrip = kStripBytes / rowBytes > 0 ? kStripBytes / rowBytes : 1;
    p.data = vxtest::randomBytes(size_t(rowBytes) * height, height);
    if (c.bilevel)  // mostly white, with short runs: codes of every length
        for (uint8_t& b : p.data) b = b < 200 ? 0 : b;
    return p;
}

int64_t loadPeak(const std::string& path, int32_t bits) {
    loadtest::LoadOptions options;
    options.bits = bits;
    loadtest::LoadedPage loaded;
    kernelTestResetPeak();
    const int64_t before = kernelTestPeakBytes();
    loadtest::loadTiff(path, options, loaded);
    EXPECT_EQ(loaded.result, 1);
    return kernelTestPeakBytes() - before;
}

}  // namespace

TEST(LoadMemory, AFewStripsWhateverTheHeight) {
    const Codec codecs[] = {
        {"none", 1, 0, 0, false},       {"PackBits", 32773, 0, 0, false}, {"LZW", 5, 0, 0, false},
        {"LZW predictor", 5, 2, 0, false}, {"MH", 2, 0, 0, true},         {"G3 1D", 3, 0, 0, true},
        {"G3 2D", 3, 0, 1, true},       {"G4", 4, 0, 0, true},
    };
    vxtest::TempDir dir;
    for (const Codec& c : codecs) {
        SCOPED_TRACE(c.name);
        const std::string shortPath = dir.file("short.tif"), tallPath = dir.file("tall.tif");
        ASSERT_TRUE(vxtest::writeTiff(shortPath, {page(c, 64)}));
        ASSERT_TRUE(vxtest::writeTiff(tallPath, {page(c, 1024)}));
        const int32_t bits = c.bilevel ? 1 : 24;
        const int64_t shortPeak = loadPeak(shortPath, bits);
        const int64_t tallPeak = loadPeak(tallPath, bits);
        EXPECT_LE(tallPeak, kCodecState + 6 * int64_t(kStripBytes));
        // Sixteen times the rows, about the same memory (the strip tables grow).
        EXPECT_LE(tallPeak - shortPeak, int64_t(kStripBytes)) << shortPeak << " then " << tallPeak;
    }
}
