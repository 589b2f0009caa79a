// JPEG pages (compression 7) as libtiff writes them, with shared JPEGTables:
// the rows the module delivers are libtiff's own decoding of them (its RGBA
// reader for grey, RGB and YCbCr, which converts YCbCr through libjpeg too;
// the raw samples through the additive CMYK rendering for CMYK).
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if VXTIFF_HAVE_JPEG
#include <cstdio>

#include <jpeglib.h>
#endif

#include "directory/info_helpers.h"
#include "load/load_host.h"
#include "support/raw_tiff.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

#if VXTIFF_HAVE_JPEG

using loadtest::LoadedPage;
using loadtest::LoadOptions;

namespace {

// A whole number of the largest MCU (4 x 4 subsampling: 32 rows).
constexpr uint32_t kStripRows = 32;

struct JpegPage {
    const char* name;
    uint16_t photometric;
    uint16_t samples;
    uint16_t subH, subV;      // YCbCr only
    uint32_t tile;            // 0: strips of kStripRows rows
    bool motorola;
};

// A failing case is named, not dumped as bytes.
void PrintTo(const JpegPage& c, std::ostream* os) { *os << c.name; }

// A smooth picture with some grain, as JPEG is meant for.
std::vector<uint8_t> picture(uint32_t width, uint32_t height, uint16_t samples) {
    const std::vector<uint8_t> grain = vxtest::randomBytes(size_t(width) * height * samples, 5);
    std::vector<uint8_t> out(grain.size());
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint16_t s = 0; s < samples; ++s) {
                const size_t i = (size_t(y) * width + x) * samples + s;
                out[i] = uint8_t((x * (3 + s) + y * (5 - s) + (grain[i] & 15)) & 255);
            }
    return out;
}

bool writeJpegTiff(const std::string& path, const JpegPage& p, uint32_t width, uint32_t height) {
    TIFF* tif = TIFFOpen(path.c_str(), p.motorola ? "wb" : "wl");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 85);
    if (p.photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.subH, p.subV);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);  // libjpeg converts RGB rows
    }
    const uint16_t inSamples = p.photometric == PHOTOMETRIC_YCBCR ? 3 : p.samples;
    const std::vector<uint8_t> pixels = picture(width, height, inSamples);
    const size_t rowBytes = size_t(width) * inSamples;
    bool ok = true;
    if (p.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tile);
        std::vector<uint8_t> tile(size_t(p.tile) * p.tile * inSamples);
        for (uint32_t ty = 0; ty < height; ty += p.tile)
            for (uint32_t tx = 0; tx < width; tx += p.tile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < p.tile && ty + y < height; ++y)
                    for (uint32_t x = 0; x < p.tile && tx + x < width; ++x)
                        for (uint16_t s = 0; s < inSamples; ++s)
                            tile[(size_t(y) * p.tile + x) * inSamples + s] =
                                pixels[(size_t(ty + y) * width + tx + x) * inSamples + s];
                ok = ok && TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0) >= 0;
            }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kStripRows);
        for (uint32_t y = 0; y < height && ok; ++y)
            ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data() + y * rowBytes), y, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// What the module should deliver for pixel (x, y), as red, green, blue.
void expectedPixel(const JpegPage& p, const std::vector<uint8_t>& rgba, const std::vector<uint8_t>& raw,
                   uint32_t width, uint32_t x, uint32_t y, int out[3]) {
    const size_t i = size_t(y) * width + x;
    if (p.photometric == PHOTOMETRIC_SEPARATED) {
        const uint8_t* cmyk = raw.data() + i * 4;
        for (int k = 0; k < 3; ++k) out[k] = std::max(0, 255 - cmyk[3] - cmyk[k]);
        return;
    }
    for (int k = 0; k < 3; ++k) out[k] = rgba[i * 4 + k];
}

class LoadJpeg : public ::testing::TestWithParam<JpegPage> {};

TEST_P(LoadJpeg, MatchesLibtiff) {
    const JpegPage& p = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("jpeg.tif");
    const uint32_t width = 70, height = 75;
    ASSERT_TRUE(writeJpegTiff(path, p, width, height));
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba, raw;
    {
        vxtest::LibtiffDiagnostics quiet;
        rgba = vxtest::readRgba(path, 1, &w, &h);
        // The raw samples are wanted only for CMYK (stripped, unsubsampled).
        if (p.photometric == PHOTOMETRIC_SEPARATED) raw = vxtest::readScanlines(path, 1);
    }
    ASSERT_EQ(w, width);
    ASSERT_FALSE(rgba.empty());

    vxtest::NoLeaks noLeaks;
    // Described in the uncompressed family, under its own name.
    const vxtest::InfoOutcome info = vxtest::infoOf(path);
    ASSERT_EQ(info.result, 1);
    EXPECT_EQ(info.info.format, p.photometric == PHOTOMETRIC_YCBCR   ? FMT_TIF_YCC
                                : p.photometric == PHOTOMETRIC_SEPARATED ? FMT_TIF_CMYK
                                                                          : FMT_TIF);
    EXPECT_STREQ(info.info.compressionName, "JPEG");
    LoadedPage loaded;
    loadtest::loadTiff(path, LoadOptions(), loaded);
    ASSERT_EQ(loaded.result, 1);
    ASSERT_EQ(loaded.bitmap.width, int32_t(width));
    ASSERT_EQ(loaded.bitmap.height, int32_t(height));
    const bool grey = p.photometric == PHOTOMETRIC_MINISBLACK;
    ASSERT_EQ(loaded.bitmap.bitsPerPixel, grey ? 8 : 24);
    const std::vector<uint8_t> palette = loaded.palette();
    int worst = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const std::vector<uint8_t> row = loaded.row(int32_t(y));
        for (uint32_t x = 0; x < width; ++x) {
            int want[3];
            expectedPixel(p, rgba, raw, width, x, y, want);
            for (int k = 0; k < 3; ++k) {
                // Grey pages are indices into a grey ramp (blue, green, red, 0).
                const int got = grey ? palette[size_t(row[x]) * 4 + 2 - k] : row[3 * x + k];
                worst = std::max(worst, std::abs(got - want[k]));
            }
        }
    }
    EXPECT_EQ(worst, 0);
}

const JpegPage kPages[] = {
    {"Grey", PHOTOMETRIC_MINISBLACK, 1, 0, 0, 0, false},
    {"GreyTilesMotorola", PHOTOMETRIC_MINISBLACK, 1, 0, 0, 32, true},
    {"Rgb", PHOTOMETRIC_RGB, 3, 0, 0, 0, false},
    {"RgbTiles", PHOTOMETRIC_RGB, 3, 0, 0, 32, false},
    {"YCbCr1x1", PHOTOMETRIC_YCBCR, 3, 1, 1, 0, false},
    {"YCbCr2x1", PHOTOMETRIC_YCBCR, 3, 2, 1, 0, true},
    {"YCbCr2x2", PHOTOMETRIC_YCBCR, 3, 2, 2, 0, false},
    {"YCbCr1x2", PHOTOMETRIC_YCBCR, 3, 1, 2, 0, false},
    {"YCbCr4x2", PHOTOMETRIC_YCBCR, 3, 4, 2, 0, false},
    {"YCbCr4x1", PHOTOMETRIC_YCBCR, 3, 4, 1, 0, false},
    {"YCbCr2x2Tiles", PHOTOMETRIC_YCBCR, 3, 2, 2, 32, false},
    {"Cmyk", PHOTOMETRIC_SEPARATED, 4, 0, 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Pages, LoadJpeg, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<JpegPage>& info) { return info.param.name; });

// A strip whose JPEG data is damaged comes out blank; the strips around it
// still load, and the load succeeds.
TEST(LoadJpegDamage, ADamagedStripIsBlankAndTheOthersLoad) {
    vxtest::TempDir dir;
    const std::string path = dir.file("damaged.tif");
    const JpegPage p{"YCbCr2x2", PHOTOMETRIC_YCBCR, 3, 2, 2, 0, false};
    ASSERT_TRUE(writeJpegTiff(path, p, 70, 75));
    LoadedPage good;
    loadtest::loadTiff(path, LoadOptions(), good);
    ASSERT_EQ(good.result, 1);

    // The second strip's stream loses its start-of-image marker.
    uint64_t* offsets = nullptr;
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        ASSERT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
        const uint64_t second = offsets[1];
        TIFFClose(tif);
        std::vector<uint8_t> bytes = vxtest::readFile(path);
        bytes[second] = bytes[second + 1] = 0;
        vxtest::writeFile(path, bytes);
    }
    vxtest::NoLeaks noLeaks;
    LoadedPage damaged;
    loadtest::loadTiff(path, LoadOptions(), damaged);
    ASSERT_EQ(damaged.result, 1);
    for (int32_t y = 0; y < 75; ++y) {
        if (y >= int32_t(kStripRows) && y < int32_t(2 * kStripRows)) {
            EXPECT_EQ(damaged.row(y), std::vector<uint8_t>(70 * 3, 0)) << "row " << y;
        } else {
            EXPECT_EQ(damaged.row(y), good.row(y)) << "row " << y;
        }
    }
}

// A whole RGB stream of width x rows pixels, stored as RGB.
std::vector<uint8_t> rgbStream(uint32_t width, uint32_t rows, uint32_t seed) {
    std::vector<uint8_t> pixels(size_t(width) * rows * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 3 % width) * 5 + (i / 3 / width) * 9 + i % 3 * 70 + seed);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outBytes = 0;
    jpeg_mem_dest(&info, &out, &outBytes);
    info.image_width = width;
    info.image_height = rows;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_RGB);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < rows) {
        JSAMPROW row = pixels.data() + size_t(info.next_scanline) * width * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> stream(out, out + outBytes);
    std::free(out);
    return stream;
}

// Where the stream's (only) scan header starts.
size_t scanStart(const std::vector<uint8_t>& stream) {
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        if (stream[i] == 0xFF && stream[i + 1] == 0xDA) return i;
    return stream.size();
}

// libjpeg's own RGB rows of a stream (one cut short makes up its missing
// data, with a warning, which is not wanted on the console).
std::vector<std::vector<uint8_t>> decodedRows(const std::vector<uint8_t>& stream) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    errors.output_message = [](j_common_ptr) {};
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), stream.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    std::vector<std::vector<uint8_t>> rows;
    while (info.output_scanline < info.output_height) {
        rows.emplace_back(size_t(info.output_width) * 3);
        JSAMPROW row = rows.back().data();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rows;
}

// Streams smaller than their strip: a narrower stream leaves each row's
// rest blank, a shorter one the strip's last rows, and one that cannot be
// read the whole strip; one cut inside its scan gives libjpeg's own rows
// (an RGB stream is read as planes and interleaved by the module, so these
// hold that reading to libjpeg's). Rows are decoded into the row buffer without its
// being cleared first, so each of these must come out blank, not as the
// row before it.
TEST(LoadJpegStreams, PartsOfTheStripNoStreamCoversAreBlank) {
    constexpr uint32_t kWidth = 40, kRows = 16, kStrips = 5, kHeight = (kStrips - 1) * kRows + 5;
    enum class Cut {
        None,
        Header,  // the stream ends before its first scan's data: the strip is blank
        Scan,    // it ends inside its scan: libjpeg makes up the rest
    };
    struct Strip {
        uint32_t width, rows;
        Cut cut;
    };
    const Strip strips[kStrips] = {
        {kWidth, kRows, Cut::None}, {kWidth - 7, kRows, Cut::Scan}, {kWidth, kRows, Cut::Header},
        {kWidth, kRows - 5, Cut::None}, {kWidth, 5, Cut::None}};
    vxtest::RawTiff t;
    std::vector<uint32_t> offsets, counts;
    std::vector<std::vector<uint8_t>> expected;
    for (uint32_t s = 0; s < kStrips; ++s) {
        std::vector<uint8_t> stream = rgbStream(strips[s].width, strips[s].rows, 11 * s);
        if (strips[s].cut == Cut::Scan) stream.resize(scanStart(stream) + (stream.size() - scanStart(stream)) / 2);
        const std::vector<std::vector<uint8_t>> rows = decodedRows(stream);
        if (strips[s].cut == Cut::Header) stream.resize(40);
        offsets.push_back(t.append(stream));
        counts.push_back(uint32_t(stream.size()));
        const uint32_t pageRows = s + 1 < kStrips ? kRows : kHeight - (kStrips - 1) * kRows;
        for (uint32_t r = 0; r < pageRows; ++r) {
            std::vector<uint8_t> row(kWidth * 3, 0);
            if (strips[s].cut != Cut::Header && r < rows.size()) std::copy(rows[r].begin(), rows[r].end(), row.begin());
            expected.push_back(row);
        }
    }
    t.longEntry(256, kWidth);
    t.longEntry(257, kHeight);
    t.entry(258, 3, {8, 8, 8});
    t.shortEntry(259, 7);
    t.shortEntry(262, 2);
    t.entry(273, 4, offsets);
    t.shortEntry(277, 3);
    t.longEntry(278, kRows);
    t.entry(279, 4, counts);
    t.finishIfd();
    vxtest::TempDir dir;
    const std::string path = dir.file("streams.tif");
    t.save(path);

    LoadOptions options;
    options.bits = 24;
    LoadedPage loaded;
    loadtest::loadTiff(path, options, loaded);
    ASSERT_EQ(loaded.result, 1);
    ASSERT_EQ(loaded.bitmap.height, int32_t(kHeight));
    for (uint32_t y = 0; y < kHeight; ++y) EXPECT_EQ(loaded.row(int32_t(y)), expected[y]) << "row " << y;
}

}  // namespace

#endif
