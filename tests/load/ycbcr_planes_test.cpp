// Planar YCbCr pages: a luma plane of the page's size, Cb and Cr planes of
// the subsampled size, each strip or tile of a chroma plane covering the
// same pixels as the luma strip or tile of the same index. libtiff's RGBA
// reader renders only 1 x 1 planar pages, so each page is also written
// chunky from the very same samples: the planar load must equal the chunky
// load (whose blocks the chunky tests hold to libtiff) and libtiff's
// rendering of the chunky page.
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

uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// The samples of one strip or tile of bw x br luma pixels: luma for the
// block grid (partial blocks padded), chroma for each block.
struct BlockSamples {
    uint32_t width, rows, across, down;
    std::vector<uint8_t> luma;      // (across * h) x (down * v)
    std::vector<uint8_t> cb, cr;    // across x down

    BlockSamples(const Subsampling& s, uint32_t bw, uint32_t br, uint32_t seed)
        : width(bw), rows(br), across(ceilDiv(bw, s.h)), down(ceilDiv(br, s.v)) {
        luma = vxtest::randomBytes(size_t(across) * s.h * down * s.v, seed);
        cb = vxtest::randomBytes(size_t(across) * down, seed ^ 0x9e3779b9u);
        cr = vxtest::randomBytes(size_t(across) * down, seed ^ 0x7f4a7c15u);
    }

    // Chunky: per row of blocks, each block's h * v luma codes, then Cb, Cr.
    std::vector<uint8_t> chunky(const Subsampling& s) const {
        std::vector<uint8_t> out;
        const uint32_t lumaWidth = across * s.h;
        for (uint32_t by = 0; by < down; ++by)
            for (uint32_t bx = 0; bx < across; ++bx) {
                for (uint32_t y = 0; y < s.v; ++y)
                    for (uint32_t x = 0; x < s.h; ++x)
                        out.push_back(luma[size_t(by * s.v + y) * lumaWidth + bx * s.h + x]);
                out.push_back(cb[size_t(by) * across + bx]);
                out.push_back(cr[size_t(by) * across + bx]);
            }
        return out;
    }

    // Planar: plane 0 is the luma of the block's pixels, planes 1 and 2 its chroma.
    std::vector<uint8_t> plane(const Subsampling& s, int k) const {
        if (k == 1) return cb;
        if (k == 2) return cr;
        std::vector<uint8_t> out;
        const uint32_t lumaWidth = across * s.h;
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < width; ++x) out.push_back(luma[size_t(y) * lumaWidth + x]);
        return out;
    }
};

// Horizontal differencing of a plane's rows of rowBytes samples.
void difference(std::vector<uint8_t>& plane, uint32_t rowBytes) {
    for (size_t start = 0; start < plane.size(); start += rowBytes)
        for (size_t i = std::min(plane.size(), start + rowBytes) - 1; i > start; --i)
            plane[i] = uint8_t(plane[i] - plane[i - 1]);
}

// Sets the first directory's Predictor entry to predictor.
bool markPredicted(const std::string& path, uint16_t predictor, bool motorola) {
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(bytes.at(at + i)) << (8 * (motorola ? n - 1 - i : i));
        return v;
    };
    const uint32_t ifd = get(4, 4);
    const uint32_t entries = get(ifd, 2);
    for (uint32_t e = 0; e < entries; ++e) {
        const size_t at = ifd + 2 + 12 * size_t(e);
        if (get(at, 2) != TIFFTAG_PREDICTOR) continue;
        bytes.at(at + 8 + (motorola ? 0 : 1)) = 0;
        bytes.at(at + 8 + (motorola ? 1 : 0)) = uint8_t(predictor);
        vxtest::writeFile(path, bytes);
        return true;
    }
    return false;
}

struct Page {
    Subsampling sub;
    Geometry geometry;
    uint16_t compression;
    bool motorola;
    uint16_t predictor;
    uint16_t orientation = 1;
};

// Writes the page chunky or planar from the same samples.
bool writePage(const std::string& path, const Page& p, bool planar) {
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
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.sub.h, p.sub.v);
    if (p.orientation != 1) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
    // Predictor 1 as written, so that libtiff stores the rows as differenced
    // below; markPredicted then says so.
    if (p.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, 1);
    const bool tiled = g.tileWidth != 0;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, g.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, g.tileLength);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, g.rowsPerStrip);
    }
    const uint32_t across = tiled ? ceilDiv(g.width, g.tileWidth) : 1;
    const uint32_t down = tiled ? ceilDiv(g.height, g.tileLength) : ceilDiv(g.height, g.rowsPerStrip);
    const uint32_t perPlane = across * down;
    bool ok = true;
    for (uint32_t b = 0; b < perPlane && ok; ++b) {
        const uint32_t rows = tiled ? g.tileLength : std::min(g.rowsPerStrip, g.height - (b / across) * g.rowsPerStrip);
        const BlockSamples samples(p.sub, tiled ? g.tileWidth : g.width, rows, b + 1);
        for (int k = 0; k < (planar ? 3 : 1) && ok; ++k) {
            std::vector<uint8_t> data = planar ? samples.plane(p.sub, k) : samples.chunky(p.sub);
            if (p.predictor == 2) difference(data, k == 0 ? samples.width : samples.across);
            const uint32_t index = uint32_t(k) * perPlane + b;
            ok = (tiled ? TIFFWriteEncodedTile(tif, index, data.data(), tmsize_t(data.size()))
                        : TIFFWriteEncodedStrip(tif, index, data.data(), tmsize_t(data.size()))) >= 0;
        }
    }
    ok = ok && TIFFWriteDirectory(tif) == 1;
    TIFFClose(tif);
    return ok && diag.errors() == 0 && (p.predictor == 1 || markPredicted(path, p.predictor, p.motorola));
}

int worstDifference(const LoadedPage& loaded, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    int worst = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const std::vector<uint8_t> row = loaded.row(int32_t(y));
        for (uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int(row[3 * x + k]) - int(rgba[(size_t(y) * w + x) * 4 + k])));
    }
    return worst;
}

}  // namespace

// Every subsampling, compression and byte order, over odd sizes: strips whose
// height is no multiple of the block's, a last strip of fewer rows, partial
// blocks at the right and bottom, tiles over the page's edge.
TEST(LoadYCbCrPlanes, EqualTheChunkyPageOfTheSameSamples) {
    const Subsampling subsamplings[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {4, 1}, {4, 2}, {4, 4}};
    const Geometry geometries[] = {
        {"9 x 11, strips of 6", 9, 11, 6, 0, 0},
        {"13 x 7, strips of 4", 13, 7, 4, 0, 0},
        {"37 x 9, one strip", 37, 9, 9, 0, 0},
        {"1 x 3, strips of 1", 1, 3, 1, 0, 0},
        {"30 x 21, tiles of 16", 30, 21, 0, 16, 16},
    };
    vxtest::TempDir dir;
    for (const Subsampling& sub : subsamplings)
        for (const Geometry& geometry : geometries)
            for (uint16_t compression : {kNone, kLzw, kPackBits, kDeflate})
                for (bool motorola : {false, true}) {
                    if (compression == kDeflate && !VXTIFF_HAVE_DEFLATE) continue;
                    const Page p{sub, geometry, compression, motorola, 1};
                    SCOPED_TRACE(::testing::Message() << sub.h << " x " << sub.v << ", " << geometry.name
                                                      << ", compression " << compression
                                                      << (motorola ? ", Motorola" : ", Intel"));
                    const std::string chunkyPath = dir.file("chunky.tif"), planarPath = dir.file("planar.tif");
                    ASSERT_TRUE(writePage(chunkyPath, p, false));
                    ASSERT_TRUE(writePage(planarPath, p, true));
                    LoadedPage chunky;
                    loadtest::loadTiff(chunkyPath, LoadOptions(), chunky);
                    ASSERT_EQ(chunky.result, 1);

                    vxtest::NoLeaks noLeaks;
                    const vxtest::InfoOutcome info = vxtest::infoOf(planarPath);
                    const vxtest::InfoOutcome chunkyInfo = vxtest::infoOf(chunkyPath);
                    ASSERT_EQ(info.result, 1);
                    EXPECT_EQ(+info.info.format, +chunkyInfo.info.format);
                    EXPECT_EQ(+info.info.bitsPerPixel, 24);
                    LoadedPage planar;
                    loadtest::loadTiff(planarPath, LoadOptions(), planar);
                    ASSERT_EQ(planar.result, 1);
                    ASSERT_EQ(planar.bitmap.bitsPerPixel, 24);
                    EXPECT_FALSE(planar.rowOutside);
                    EXPECT_EQ(planar.packedRows(), chunky.packedRows());

                    // libtiff's rendering: of the chunky page, except where its
                    // RGBA reader misplaces rows of 4 x 4 blocks (an odd number
                    // across), and of the planar page itself for 1 x 1.
                    const uint32_t span = geometry.tileWidth ? geometry.tileWidth : geometry.width;
                    if (!(sub.h == 4 && sub.v == 4 && ceilDiv(span, 4) % 2 != 0)) {
                        uint32_t w = 0, h = 0;
                        const std::vector<uint8_t> rgba = vxtest::readRgba(chunkyPath, 1, &w, &h);
                        ASSERT_FALSE(rgba.empty());
                        EXPECT_LE(worstDifference(planar, rgba, w, h), 3);
                    }
                    if (sub.h == 1 && sub.v == 1) {
                        uint32_t w = 0, h = 0;
                        const std::vector<uint8_t> rgba = vxtest::readRgba(planarPath, 1, &w, &h);
                        ASSERT_FALSE(rgba.empty());
                        EXPECT_LE(worstDifference(planar, rgba, w, h), 3);
                    }
                }
}

// Horizontal differencing runs along each plane's own rows: a chroma row is
// as wide as its plane, not as the page. (libtiff's writer would difference
// a chroma plane in rows of the page's width; the rows are differenced here.)
TEST(LoadYCbCrPlanes, PredictorRunsAlongEachPlanesRows) {
    vxtest::TempDir dir;
    for (uint16_t compression : {kLzw, kDeflate})
        for (const Subsampling sub : {Subsampling{2, 2}, Subsampling{4, 1}}) {
            if (compression == kDeflate && !VXTIFF_HAVE_DEFLATE) continue;
            SCOPED_TRACE(::testing::Message() << sub.h << " x " << sub.v << ", compression " << compression);
            const Page p{sub, {"23 x 10, strips of 4", 23, 10, 4, 0, 0}, compression, false, 2};
            const std::string chunkyPath = dir.file("chunky.tif"), planarPath = dir.file("planar.tif");
            ASSERT_TRUE(writePage(planarPath, p, true));
            Page plain = p;
            plain.predictor = 1;
            ASSERT_TRUE(writePage(chunkyPath, plain, false));
            LoadedPage chunky, planar;
            loadtest::loadTiff(chunkyPath, LoadOptions(), chunky);
            loadtest::loadTiff(planarPath, LoadOptions(), planar);
            ASSERT_EQ(chunky.result, 1);
            ASSERT_EQ(planar.result, 1);
            EXPECT_EQ(planar.packedRows(), chunky.packedRows());
        }
}

// A caller's bitmap of another size gets what the chunky page gives it: the
// page's pixels where they overlap, rows past the page alike.
TEST(LoadYCbCrPlanes, CallersGeometryAsOnChunkyPages) {
    struct Case {
        Subsampling sub;
        int32_t width, height;  // the caller's bitmap; the page is 7 x 5
    };
    const Case cases[] = {{{2, 2}, 7, 9}, {{4, 4}, 7, 12}, {{4, 2}, 11, 5}, {{1, 2}, 3, 8}, {{4, 4}, 2, 2}};
    vxtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sub.h << " x " << c.sub.v << " into " << c.width << " x " << c.height);
        const Page p{c.sub, {"7 x 5", 7, 5, 4, 0, 0}, kNone, false, 1};
        const std::string chunkyPath = dir.file("chunky.tif"), planarPath = dir.file("planar.tif");
        ASSERT_TRUE(writePage(chunkyPath, p, false));
        ASSERT_TRUE(writePage(planarPath, p, true));
        LoadOptions options;
        options.initialized = true;
        options.width = c.width;
        options.height = c.height;
        options.initBits = 24;
        LoadedPage chunky;
        loadtest::loadTiff(chunkyPath, options, chunky);
        ASSERT_EQ(chunky.result, 1);
        vxtest::NoLeaks noLeaks;
        LoadedPage planar;
        loadtest::loadTiff(planarPath, options, planar);
        ASSERT_EQ(planar.result, 1);
        EXPECT_FALSE(planar.rowOutside);
        EXPECT_EQ(planar.packedRows(), chunky.packedRows());
    }
}

// Turned and mirrored pages, delivered upright or in the page's own
// orientation, as the chunky page of the same samples is.
TEST(LoadYCbCrPlanes, OrientationsAsOnChunkyPages) {
    vxtest::TempDir dir;
    for (uint16_t orientation : {3, 6, 7})
        for (uint32_t flags : {0u, uint32_t(LOAD_KEEP_ORIENTATION)}) {
            SCOPED_TRACE(::testing::Message() << "orientation " << orientation << (flags ? ", kept" : ", upright"));
            Page p{{2, 2}, {"11 x 6, strips of 4", 11, 6, 4, 0, 0}, kLzw, false, 1};
            p.orientation = orientation;
            const std::string chunkyPath = dir.file("chunky.tif"), planarPath = dir.file("planar.tif");
            ASSERT_TRUE(writePage(chunkyPath, p, false));
            ASSERT_TRUE(writePage(planarPath, p, true));
            LoadOptions options;
            options.flags = flags;
            LoadedPage chunky;
            loadtest::loadTiff(chunkyPath, options, chunky);
            ASSERT_EQ(chunky.result, 1);
            vxtest::NoLeaks noLeaks;
            LoadedPage planar;
            loadtest::loadTiff(planarPath, options, planar);
            ASSERT_EQ(planar.result, 1);
            EXPECT_EQ(planar.bitmap.width, chunky.bitmap.width);
            EXPECT_EQ(planar.bitmap.viewPerspective, chunky.bitmap.viewPerspective);
            EXPECT_EQ(planar.packedRows(), chunky.packedRows());
        }
}
