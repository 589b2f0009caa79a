// Old-style JPEG pages (compression 6) whose JPEGInterchangeFormat holds a
// whole JPEG stream. The streams are made by libtiff as the single strip of
// a JPEG page (compression 7, tables in the strip); the old-style page must
// load exactly as libtiff renders that JPEG page, whose rows libjpeg
// decodes too. Pages whose stream is not whole stay refused as before.
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "directory/info_helpers.h"
#include "load/load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

#if VXTIFF_HAVE_JPEG

using loadtest::LoadedPage;
using loadtest::LoadOptions;
using vxtest::RawTiff;

namespace {

constexpr uint16_t kOldJpeg = 6;
constexpr uint16_t kInterchangeFormat = 513, kInterchangeFormatLength = 514;

struct StreamPage {
    const char* name;
    uint16_t photometric;
    uint16_t samples;
    uint16_t subH, subV;  // YCbCr only
    uint32_t width, height;
};

// A smooth picture with some grain.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint16_t samples) {
    const std::vector<uint8_t> grain = vxtest::randomBytes(size_t(width) * height * samples, 9);
    std::vector<uint8_t> out(grain.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t pixel = i / samples, s = i % samples;
        out[i] = uint8_t(((pixel % width) * (2 + s) + (pixel / width) * (4 - s) + (grain[i] & 15)) & 255);
    }
    return out;
}

// A JPEG page of one strip whose stream carries its own tables; the strip's
// bytes are that stream.
bool writeJpegPage(const std::string& path, const StreamPage& p, std::vector<uint8_t>* stream) {
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 80);
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.height);
    if (p.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.subH, p.subV);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const uint16_t inSamples = p.photometric == PHOTOMETRIC_YCBCR ? 3 : p.samples;
    const std::vector<uint8_t> pixels = picture(p.width, p.height, inSamples);
    bool ok = true;
    for (uint32_t y = 0; y < p.height && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data() + size_t(y) * p.width * inSamples), y, 0) == 1;
    TIFFClose(tif);
    if (!ok) return false;
    tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    stream->resize(size_t(TIFFRawStripSize(tif, 0)));
    ok = TIFFReadRawStrip(tif, 0, stream->data(), tmsize_t(stream->size())) == tmsize_t(stream->size());
    TIFFClose(tif);
    return ok && !stream->empty();
}

// How the old-style page around a stream is laid out.
struct Layout {
    bool interchangeFormat = true;  // JPEGInterchangeFormat present
    bool length = true;             // and its length
    int64_t offsetShift = 0;        // added to the stream's offset in the entry
    int64_t lengthShift = 0;        // added to the stream's length in the entry
    uint32_t pageWidth = 0, pageHeight = 0;  // 0: the stream's
};

std::vector<uint8_t> oldJpegPage(const StreamPage& p, const std::vector<uint8_t>& stream, const Layout& l) {
    RawTiff t;
    const uint32_t at = t.append(stream);
    t.longEntry(256, l.pageWidth ? l.pageWidth : p.width);
    t.longEntry(257, l.pageHeight ? l.pageHeight : p.height);
    t.entry(258, 3, std::vector<uint32_t>(p.samples, 8));
    t.shortEntry(259, kOldJpeg);
    t.shortEntry(262, p.photometric);
    // The strip lies inside the stream, as old writers put it.
    t.longEntry(273, at);
    t.shortEntry(277, p.samples);
    t.longEntry(278, l.pageHeight ? l.pageHeight : p.height);
    t.longEntry(279, uint32_t(stream.size()));
    t.shortEntry(284, 1);
    if (l.interchangeFormat) t.longEntry(kInterchangeFormat, uint32_t(at + l.offsetShift));
    if (l.interchangeFormat && l.length) t.longEntry(kInterchangeFormatLength, uint32_t(stream.size() + l.lengthShift));
    if (p.photometric == PHOTOMETRIC_YCBCR) t.entry(530, 3, {p.subH, p.subV});
    t.finishIfd();
    return t.bytes;
}

// Red, green, blue of pixel x in a loaded row (grey pages through their ramp).
void rgbAt(const LoadedPage& page, const std::vector<uint8_t>& row, const std::vector<uint8_t>& palette, uint32_t x,
           int out[3]) {
    for (int k = 0; k < 3; ++k)
        out[k] = page.bitmap.bitsPerPixel == 8 ? palette[size_t(row[x]) * 4 + 2 - k] : row[3 * size_t(x) + k];
}

// The largest difference of any sample from libtiff's RGBA rendering.
int worstAgainst(const LoadedPage& page, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> palette = page.palette();
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> row = page.row(int32_t(y));
        for (uint32_t x = 0; x < width; ++x) {
            int got[3];
            rgbAt(page, row, palette, x, got);
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(got[k] - int(rgba[(size_t(y) * width + x) * 4 + k])));
        }
    }
    return worst;
}

size_t scanHeaderAt(const std::vector<uint8_t>& stream) {
    for (size_t i = 2; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) return i;
    return 0;
}

const StreamPage kPages[] = {
    {"YCbCr2x2", PHOTOMETRIC_YCBCR, 3, 2, 2, 70, 75},
    {"YCbCr2x1", PHOTOMETRIC_YCBCR, 3, 2, 1, 33, 17},
    {"Grey", PHOTOMETRIC_MINISBLACK, 1, 0, 0, 40, 30},
    {"Rgb", PHOTOMETRIC_RGB, 3, 0, 0, 21, 19},
};

}  // namespace

class LoadOldJpeg : public ::testing::TestWithParam<StreamPage> {};

TEST_P(LoadOldJpeg, LoadsAsTheSameStreamInAJpegPage) {
    const StreamPage& p = GetParam();
    vxtest::TempDir dir;
    const std::string jpegPath = dir.file("jpeg.tif"), oldPath = dir.file("old.tif");
    std::vector<uint8_t> stream;
    ASSERT_TRUE(writeJpegPage(jpegPath, p, &stream));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> rgba = vxtest::readRgba(jpegPath, 1, &w, &h);
    ASSERT_EQ(w, p.width);
    ASSERT_FALSE(rgba.empty());
    vxtest::writeFile(oldPath, oldJpegPage(p, stream, Layout()));

    vxtest::NoLeaks noLeaks;
    const vxtest::InfoOutcome info = vxtest::infoOf(oldPath);
    ASSERT_EQ(info.result, 1);
    EXPECT_EQ(+info.info.format, p.photometric == PHOTOMETRIC_YCBCR ? FMT_TIF_YCC : FMT_TIF);
    EXPECT_STREQ(info.info.compressionName, "Old-style JPEG");
    EXPECT_EQ(+info.info.bitsPerPixel, p.samples == 1 ? 8 : 24);
    LoadedPage loaded;
    loadtest::loadTiff(oldPath, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    ASSERT_EQ(loaded.bitmap.width, int32_t(p.width));
    ASSERT_EQ(loaded.bitmap.height, int32_t(p.height));
    EXPECT_EQ(worstAgainst(loaded, rgba, w, h), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, LoadOldJpeg, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<StreamPage>& info) { return info.param.name; });

// A stream that is not whole (no interchange format, only tables, no frame
// before the scan, outside the file) keeps the page refused as before: not
// described, and an unsupported compression to the load. A whole stream that
// is damaged, cut short or larger than the page loads, with blank rows
// where it cannot be decoded.
TEST(LoadOldJpegStreams, WholeStreamsLoadAndTheOthersStayRefused) {
    const StreamPage& p = kPages[0];
    vxtest::TempDir dir;
    std::vector<uint8_t> stream;
    ASSERT_TRUE(writeJpegPage(dir.file("jpeg.tif"), p, &stream));
    const size_t scan = scanHeaderAt(stream);
    ASSERT_GT(scan, 0u);

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> file;
        int32_t info;  // fltInfo's result
        int32_t load;  // fltLoad's
        bool blank;    // every row loaded is zero
    };
    auto page = [&](const Layout& layout, const std::vector<uint8_t>& bytes) { return oldJpegPage(p, bytes, layout); };
    auto with = [](std::function<void(Layout&)> change) {
        Layout l;
        change(l);
        return l;
    };
    // The start of image, then the scan straight away.
    std::vector<uint8_t> noFrame(stream.begin() + long(scan) - 2, stream.end());
    noFrame[0] = 0xFF;
    noFrame[1] = 0xD8;
    std::vector<uint8_t> damaged = stream;
    for (size_t i = scan + 40; i < damaged.size() - 2; ++i) damaged[i] = uint8_t(i * 131 + 7);
    const Case cases[] = {
        {"no JPEGInterchangeFormat", [&] { return page(with([](Layout& l) { l.interchangeFormat = false; }), stream); }, 0,
         VX_ERR_COMPRESSION, false},
        {"no length", [&] { return page(with([](Layout& l) { l.length = false; }), stream); }, 0, VX_ERR_COMPRESSION, false},
        {"tables only", [&] { return page(with([&](Layout& l) { l.lengthShift = int64_t(scan) - int64_t(stream.size()); }), stream); },
         0, VX_ERR_COMPRESSION, false},
        {"no frame before the scan", [&] { return page(Layout(), noFrame); }, 0, VX_ERR_COMPRESSION, false},
        {"noise", [&] { return page(Layout(), vxtest::randomBytes(stream.size(), 3)); }, 0, VX_ERR_COMPRESSION, false},
        {"offset past the file", [&] { return page(with([](Layout& l) { l.offsetShift = 1 << 20; }), stream); }, 0,
         VX_ERR_COMPRESSION, false},
        {"offset at the header", [&] { return page(with([](Layout& l) { l.offsetShift = -8; }), stream); }, 0,
         VX_ERR_COMPRESSION, false},
        {"length past the file", [&] { return page(with([](Layout& l) { l.lengthShift = 1 << 20; }), stream); }, 1, 1,
         false},
        {"damaged scan", [&] { return page(Layout(), damaged); }, 1, 1, false},
        {"cut inside the scan", [&] { return page(with([&](Layout& l) { l.lengthShift = int64_t(scan) + 30 - int64_t(stream.size()); }), stream); },
         1, 1, false},
        {"larger than the page", [&] { return page(with([](Layout& l) { l.pageWidth = 35; l.pageHeight = 37; }), stream); }, 1,
         1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("old.tif");
        vxtest::writeFile(path, c.file());
        vxtest::NoLeaks noLeaks;
        EXPECT_EQ(vxtest::infoOf(path).result, c.info);
        LoadedPage loaded;
        loadtest::loadTiff(path, LoadOptions(), loaded);
        EXPECT_EQ(loaded.result, c.load);
        if (loaded.result != 1) continue;
        EXPECT_FALSE(loaded.rowOutside);
        EXPECT_EQ(loaded.calls.size(), size_t(loaded.bitmap.height));
        if (c.blank) {
            const std::vector<uint8_t> rows = loaded.packedRows();
            EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t b) { return b == 0; }));
        }
    }
}

// The corpus's old-style page with a whole stream: the picture libtiff
// shows through its own old-style path (which upsamples chroma by repeating
// it, where libjpeg interpolates), and exactly libtiff's rendering of the
// same stream as a JPEG page.
TEST(LoadOldJpegCorpus, SmallLizIsTheStreamsPicture) {
    VXTEST_REQUIRE_CORPUS();
    const std::string path = vxtest::corpusDir() + "/b/smallliz.tif";
    const std::vector<uint8_t> file = vxtest::readFile(path);
    if (file.empty()) GTEST_SKIP() << "b/smallliz.tif is not in the corpus";
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> own;
    uint64_t offset = 0, bytes = 0;
    {
        vxtest::LibtiffDiagnostics quiet;
        own = vxtest::readRgba(path, 1, &w, &h);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &offset));
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &bytes));
        TIFFClose(tif);
    }
    ASSERT_EQ(w, 160u);
    ASSERT_LE(offset + bytes, file.size());

    vxtest::NoLeaks noLeaks;
    const vxtest::InfoOutcome info = vxtest::infoOf(path);
    ASSERT_EQ(info.result, 1);
    EXPECT_EQ(+info.info.format, FMT_TIF_YCC);
    EXPECT_STREQ(info.info.compressionName, "Old-style JPEG");
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    ASSERT_EQ(loaded.bitmap.width, 160);
    ASSERT_EQ(loaded.bitmap.height, 160);

    // The stream as the one strip of a JPEG page.
    const std::vector<uint8_t> stream(file.begin() + long(offset), file.begin() + long(offset + bytes));
    RawTiff t;
    const uint32_t at = t.append(stream);
    t.longEntry(256, w);
    t.longEntry(257, h);
    t.entry(258, 3, {8, 8, 8});
    t.shortEntry(259, COMPRESSION_JPEG);
    t.shortEntry(262, PHOTOMETRIC_YCBCR);
    t.longEntry(273, at);
    t.shortEntry(277, 3);
    t.longEntry(278, h);
    t.longEntry(279, uint32_t(stream.size()));
    t.entry(530, 3, {2, 2});
    t.finishIfd();
    vxtest::TempDir dir;
    const std::string jpegPath = dir.file("liz.tif");
    vxtest::writeFile(jpegPath, t.bytes);
    std::vector<uint8_t> rendered;
    {
        vxtest::LibtiffDiagnostics quiet;
        rendered = vxtest::readRgba(jpegPath, 1);
    }
    ASSERT_EQ(rendered.size(), own.size());
    EXPECT_EQ(worstAgainst(loaded, rendered, w, h), 0);

    uint64_t sum = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const std::vector<uint8_t> row = loaded.row(int32_t(y));
        for (uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) sum += uint64_t(std::abs(int(row[3 * x + k]) - int(own[(size_t(y) * w + x) * 4 + k])));
    }
    EXPECT_LE(double(sum) / (3.0 * w * h), 2.0) << "mean difference from libtiff's old-style rendering";
}

#endif  // VXTIFF_HAVE_JPEG
