// Subsampled YCbCr pages against libtiff's RGBA reader, which repeats each
// block's chroma over its pixels as the module does. libtiff writes raw YCbCr
// data as given, so the pages' blocks are laid out here: per row of blocks,
// h * v luma codes and then Cb and Cr for each block, a strip or tile starting
// a row of blocks of its own, and partial blocks padded.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "directory/info_helpers.h"
#include "load/load_host.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using loadtest::LoadedPage;
using loadtest::LoadOptions;

namespace {

constexpr uint16_t kNone = 1, kLzw = 5, kPackBits = 32773, kDeflate = 8;

struct Subsampling {
    uint16_t h, v;
};

struct Geometry {
    const char* name;
    uint32_t width, height;
    uint32_t rowsPerStrip;          // strips when no tile size
    uint32_t tileWidth, tileLength;
};

struct Page {
    Subsampling sub;
    Geometry geometry;
    uint16_t compression;
    bool motorola;
    bool anyCodes;  // codes from anywhere, not only inside the RGB cube
};

// One block's bytes: luma codes around the luma of a colour of the block,
// and that colour's chroma; or any bytes at all.
std::vector<uint8_t> block(const Subsampling& s, bool anyCodes, uint32_t seed) {
    const size_t lumaCodes = size_t(s.h) * s.v;
    std::vector<uint8_t> bytes = vxtest::randomBytes(lumaCodes + 2, seed);
    if (anyCodes) return bytes;
    const std::vector<uint8_t> c = vxtest::randomBytes(3 + lumaCodes, seed ^ 0x5bd1e995u);
    const double r = 40 + c[0] * 0.68, g = 40 + c[1] * 0.68, b = 40 + c[2] * 0.68;
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    for (size_t i = 0; i < lumaCodes; ++i) bytes[i] = uint8_t(luma - 8 + (c[3 + i] & 15));
    bytes[lumaCodes] = uint8_t(128 + (b - luma) / 1.772 + 0.5);
    bytes[lumaCodes + 1] = uint8_t(128 + (r - luma) / 1.402 + 0.5);
    return bytes;
}

// The stored bytes of a strip or tile of the given size.
std::vector<uint8_t> blocks(const Page& p, uint32_t width, uint32_t rows, uint32_t seed) {
    std::vector<uint8_t> out;
    const uint32_t across = (width + p.sub.h - 1) / p.sub.h;
    const uint32_t down = (rows + p.sub.v - 1) / p.sub.v;
    for (uint32_t i = 0; i < across * down; ++i) {
        const std::vector<uint8_t> b = block(p.sub, p.anyCodes, seed * 7919u + i);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

bool writePage(const std::string& path, const Page& p) {
    vxtest::LibtiffDiagnostics diag;
    TIFF* tif = TIFFOpen(path.c_str(), p.motorola ? "wb" : "wl");
    if (tif == nullptr) return false;
    const Geometry& g = p.geometry;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, g.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.sub.h, p.sub.v);
    bool ok = true;
    if (g.tileWidth != 0) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, g.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, g.tileLength);
        for (uint32_t t = 0; t < TIFFNumberOfTiles(tif) && ok; ++t) {
            std::vector<uint8_t> data = blocks(p, g.tileWidth, g.tileLength, t + 1);
            ok = TIFFWriteEncodedTile(tif, t, data.data(), tmsize_t(data.size())) >= 0;
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, g.rowsPerStrip);
        for (uint32_t s = 0; s * g.rowsPerStrip < g.height && ok; ++s) {
            const uint32_t rows = std::min(g.rowsPerStrip, g.height - s * g.rowsPerStrip);
            std::vector<uint8_t> data = blocks(p, g.width, rows, s + 1);
            ok = TIFFWriteEncodedStrip(tif, s, data.data(), tmsize_t(data.size())) >= 0;
        }
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok && diag.errors() == 0;
}

int32_t formatFor(uint16_t compression) {
    switch (compression) {
        case kLzw: return FMT_TIF_LZW_YCC;
        case kPackBits: return FMT_TIF_PACKBITS_YCC;
        default: return FMT_TIF_YCC;  // Deflate is described in the uncompressed family
    }
}

}  // namespace

// Every subsampling, compression, byte order and odd geometry: strips of a
// height that is no multiple of the block's (each starts a row of blocks), a
// last strip of fewer rows, partial blocks at the right and bottom, and tiles
// over the page's edge. Tolerances as for the tables of 2 x 1 pages.
TEST(LoadYCbCr, EverySubsamplingMatchesLibtiffRgba) {
    const Subsampling subsamplings[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {4, 1}, {4, 2}, {4, 4}};
    const Geometry geometries[] = {
        {"9 x 11, strips of 6", 9, 11, 6, 0, 0},
        {"13 x 7, strips of 4", 13, 7, 4, 0, 0},
        {"37 x 9, one strip", 37, 9, 9, 0, 0},
        {"10 x 13, strips of 8", 10, 13, 8, 0, 0},
        {"1 x 3, strips of 1", 1, 3, 1, 0, 0},
        {"30 x 21, tiles of 16", 30, 21, 0, 16, 16},
    };
    vxtest::TempDir dir;
    for (const Subsampling& sub : subsamplings)
        for (const Geometry& geometry : geometries)
            for (uint16_t compression : {kNone, kLzw, kPackBits, kDeflate})
                for (bool motorola : {false, true})
                    for (bool anyCodes : {false, true}) {
                        if (compression == kDeflate && !VXTIFF_HAVE_DEFLATE) continue;
                        // libtiff sizes a row of 4 x 4 blocks as a quarter of it,
                        // which loses half a byte per odd block across, and its
                        // RGBA reader then misplaces rows; BlocksLandOnTheirPixels
                        // covers these pages.
                        const uint32_t span = geometry.tileWidth ? geometry.tileWidth : geometry.width;
                        const uint32_t across = (span + 3) / 4;
                        if (sub.h == 4 && sub.v == 4 && across % 2 != 0) continue;
                        const Page p{sub, geometry, compression, motorola, anyCodes};
                        SCOPED_TRACE(::testing::Message()
                                     << sub.h << " x " << sub.v << ", " << geometry.name << ", compression "
                                     << compression << (motorola ? ", Motorola" : ", Intel")
                                     << (anyCodes ? ", any codes" : ", inside the cube"));
                        const std::string path = dir.file("ycc.tif");
                        ASSERT_TRUE(writePage(path, p));
                        uint32_t w = 0, h = 0;
                        const std::vector<uint8_t> rgba = vxtest::readRgba(path, 1, &w, &h);
                        ASSERT_FALSE(rgba.empty());

                        vxtest::NoLeaks noLeaks;
                        const vxtest::InfoOutcome info = vxtest::infoOf(path);
                        ASSERT_EQ(info.result, 1);
                        EXPECT_EQ(+info.info.format, formatFor(compression));
                        LoadedPage loaded;
                        loadtest::loadTiff(path, LoadOptions(), loaded);
                        ASSERT_EQ(loaded.result, 1);
                        ASSERT_EQ(loaded.bitmap.bitsPerPixel, 24);
                        ASSERT_EQ(loaded.bitmap.width, int32_t(w));
                        ASSERT_EQ(loaded.bitmap.height, int32_t(h));
                        EXPECT_FALSE(loaded.rowOutside);
                        int worst = 0;
                        for (uint32_t y = 0; y < h; ++y) {
                            const std::vector<uint8_t> row = loaded.row(int32_t(y));
                            for (uint32_t x = 0; x < w; ++x)
                                for (int k = 0; k < 3; ++k)
                                    worst = std::max(worst, std::abs(int(row[3 * x + k]) -
                                                                     int(rgba[(size_t(y) * w + x) * 4 + k])));
                        }
                        EXPECT_LE(worst, anyCodes ? 3 : 2);
                    }
}

// Where each stored luma code lands, independently of libtiff: with neutral
// chroma (128) and the default tables a pixel's red and blue are its luma
// code. Every code of a block differs, so a block placed at the wrong pixels,
// a row of blocks taken from the wrong strip or a run cut at a row's end
// shows. Strips whose height is no multiple of the block's start a row of
// blocks of their own.
TEST(LoadYCbCr, BlocksLandOnTheirPixels) {
    struct Case {
        Subsampling sub;
        uint32_t width, height, rowsPerStrip;
    };
    const Case cases[] = {
        {{4, 4}, 9, 11, 6}, {{4, 4}, 5, 3, 1}, {{4, 2}, 7, 5, 3}, {{2, 2}, 3, 7, 5},
        {{1, 2}, 3, 5, 3},  {{4, 1}, 6, 2, 1}, {{1, 1}, 2, 2, 1}, {{4, 4}, 75, 9, 8},
    };
    vxtest::TempDir dir;
    for (const Case& c : cases)
        for (uint16_t compression : {kNone, kLzw, kPackBits, kDeflate}) {
            if (compression == kDeflate && !VXTIFF_HAVE_DEFLATE) continue;
            SCOPED_TRACE(::testing::Message() << c.sub.h << " x " << c.sub.v << ", " << c.width << " x "
                                              << c.height << ", strips of " << c.rowsPerStrip << ", compression "
                                              << compression);
            const uint32_t across = (c.width + c.sub.h - 1) / c.sub.h;
            const uint32_t unitBytes = uint32_t(c.sub.h) * c.sub.v + 2;
            // The luma code of each pixel, and the strips' blocks built from it.
            std::vector<uint8_t> expected(size_t(c.width) * c.height);
            for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint8_t(17 + (i * 37) % 223);
            vxtest::LibtiffDiagnostics diag;
            const std::string path = dir.file("blocks.tif");
            TIFF* tif = TIFFOpen(path.c_str(), "w");
            ASSERT_NE(tif, nullptr);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, c.width);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, c.height);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, c.sub.h, c.sub.v);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip);
            for (uint32_t first = 0, strip = 0; first < c.height; first += c.rowsPerStrip, ++strip) {
                const uint32_t rows = std::min(c.rowsPerStrip, c.height - first);
                std::vector<uint8_t> data;
                for (uint32_t by = 0; by < rows; by += c.sub.v)
                    for (uint32_t bx = 0; bx < across; ++bx) {
                        for (uint32_t y = 0; y < c.sub.v; ++y)
                            for (uint32_t x = 0; x < c.sub.h; ++x) {
                                const uint32_t px = bx * c.sub.h + x, py = first + by + y;
                                // Padding outside the page: a code no pixel has.
                                const bool inside = px < c.width && by + y < rows;
                                data.push_back(inside ? expected[size_t(py) * c.width + px] : 3);
                            }
                        data.push_back(128);
                        data.push_back(128);
                    }
                ASSERT_EQ(data.size() % unitBytes, 0u);
                ASSERT_GE(TIFFWriteEncodedStrip(tif, strip, data.data(), tmsize_t(data.size())), 0);
            }
            ASSERT_EQ(TIFFWriteDirectory(tif), 1);
            TIFFClose(tif);
            ASSERT_EQ(diag.errors(), 0) << diag.last();

            vxtest::NoLeaks noLeaks;
            LoadedPage loaded;
            loadtest::loadTiff(path, LoadOptions(), loaded);
            ASSERT_EQ(loaded.result, 1);
            for (uint32_t y = 0; y < c.height; ++y) {
                const std::vector<uint8_t> row = loaded.row(int32_t(y));
                for (uint32_t x = 0; x < c.width; ++x) {
                    const uint8_t code = expected[size_t(y) * c.width + x];
                    ASSERT_EQ(row[3 * x], code) << "red at " << x << ", " << y;
                    ASSERT_EQ(row[3 * x + 2], code) << "blue at " << x << ", " << y;
                    ASSERT_LE(std::abs(int(row[3 * x + 1]) - int(code)), 1) << "green at " << x << ", " << y;
                }
            }
        }
}

// A caller's bitmap of another size: rows of blocks still land on the page's
// rows, rows the page does not have come blank and alike, and nothing is
// written or read past a row (the sanitizer build watches the buffers).
TEST(LoadYCbCr, CallersGeometryKeepsThePageRows) {
    struct Case {
        Subsampling sub;
        int32_t width, height;  // the caller's bitmap; the page is 7 x 5
    };
    const Case cases[] = {{{2, 2}, 7, 9}, {{4, 4}, 7, 12}, {{4, 2}, 11, 5}, {{1, 2}, 3, 8}, {{4, 4}, 2, 2}};
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sub.h << " x " << c.sub.v << " into " << c.width << " x " << c.height);
        const Page p{c.sub, {"7 x 5", 7, 5, 4, 0, 0}, kNone, false, true};
        const std::string path = dir.file("ycc.tif");
        ASSERT_TRUE(writePage(path, p));
        LoadedPage plain;
        loadtest::loadTiff(path, LoadOptions(), plain);
        ASSERT_EQ(plain.result, 1);

        vxtest::NoLeaks noLeaks;
        LoadOptions options;
        options.initialized = true;
        options.width = c.width;
        options.height = c.height;
        options.initBits = 24;
        LoadedPage loaded;
        loadtest::loadTiff(path, options, loaded);
        ASSERT_EQ(loaded.result, 1);
        EXPECT_FALSE(loaded.rowOutside);
        const size_t shared = size_t(std::min(c.width, 7)) * 3;
        for (int32_t y = 0; y < c.height; ++y) {
            const std::vector<uint8_t> row = loaded.row(y);
            if (y < 5) {
                EXPECT_TRUE(std::equal(row.begin(), row.begin() + shared, plain.row(y).begin())) << "row " << y;
            } else {
                EXPECT_EQ(row, loaded.row(5)) << "row " << y;
            }
        }
    }
}
