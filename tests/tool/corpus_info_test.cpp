// `vxtiff info --json` against libtiff on every corpus file: the same pages,
// sizes and compressions for the module's formats, and a clean "not a
// supported TIFF" for the rest.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;

struct LibtiffPage {
    uint32_t width = 0, height = 0;
    uint16_t compression = 1, orientation = 1, photometric = 0;
    uint16_t ycbcrH = 2, ycbcrV = 2;  // YCbCrSubSampling, 2 x 2 without the entry
    uint16_t samples = 1, bits = 1, format = 1, extras = 0;
    uint64_t dataEnd = 0;  // one past the last byte of strip or tile data
    bool jpegStream = false;  // old-style JPEG holding a whole JPEG stream
};

// Whether the module's parser turns the page down for its YCbCrSubSampling
// (-11, -12): JPEG data carries its own, which libjpeg undoes; otherwise
// blocks of 1 x 4, 2 x 4 and factors other than 1, 2 and 4 are refused, as
// libtiff's RGBA reader refuses them.
bool subsamplingRefused(const LibtiffPage& p) {
    if (p.photometric != PHOTOMETRIC_YCBCR || p.compression == COMPRESSION_JPEG) return false;
    auto factor = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
    return !(factor(p.ycbcrH) && factor(p.ycbcrV) && (p.ycbcrV <= p.ycbcrH || (p.ycbcrH == 1 && p.ycbcrV == 2)));
}

// The depth a page of wide or floating-point samples is described with (8
// bits a sample: the colour samples, RGB with alpha keeping it), or 0 for
// other pages: integers of 9 to 32 bits (not 12-bit grey or palette, nor
// 5-5-5 RGB) and floats of 16 to 64 bits, grey, RGB or CMYK, not JPEG; and
// palettes of 16-bit indices, delivered as RGB.
int deliveredWideBits(const LibtiffPage& p) {
    if (p.compression == 7 || (p.compression >= 2 && p.compression <= 4)) return 0;
    if (p.photometric == 3 && p.samples == 1 && p.bits == 16 && p.format != 3) return 24;
    if (p.photometric != 0 && p.photometric != 1 && p.photometric != 2 && p.photometric != 5) return 0;
    const int colour = p.samples - std::min<int>(p.extras, p.samples - 1);
    if (p.format == 3) {
        if (p.bits != 16 && p.bits != 24 && p.bits != 32 && p.bits != 64) return 0;
    } else if (p.bits < 9 || p.bits > 32 || (p.bits == 12 && colour == 1) ||
               (p.photometric == 2 && p.samples == 1 && p.bits == 16)) {
        return 0;
    }
    int bits = 8 * colour;
    if (p.photometric == 5 && bits == 32) bits = 24;
    if (bits == 24 && colour < p.samples) bits = 32;
    return bits;
}

// Every directory libtiff reads (it stops at loops and damaged directories);
// false when it cannot open the file at all.
bool libtiffPages(const std::string& path, std::vector<LibtiffPage>& pages) {
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    do {
        LibtiffPage p;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &p.orientation);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &p.ycbcrH, &p.ycbcrV);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.format);
        uint16_t* kinds = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &p.extras, &kinds)) p.extras = 0;
        p.jpegStream = vxtest::holdsWholeJpegStream(tif, path);
        const bool tiled = TIFFIsTiled(tif) != 0;
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        if (TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
            TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && offsets &&
            counts) {
            const uint32_t n = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
            for (uint32_t i = 0; i < n; ++i)
                if (counts[i] > 0) p.dataEnd = std::max(p.dataEnd, offsets[i] + counts[i]);
        }
        pages.push_back(p);
    } while (TIFFReadDirectory(tif) == 1);
    TIFFClose(tif);
    return true;
}

// The compression name the module reports, or "" for one it does not read.
const char* moduleCompression(const LibtiffPage& page, bool& supported) {
    supported = true;
    switch (page.compression) {
    case 1: return "";
    case 2: return "CCITT";
    case 3: return "CCITT Group 3 Fax";
    case 4: return "CCITT Group 4 Fax";
    case 5: return "LZW";
    case 32773: return "Run Length";
    case 8:
    case 32946: supported = VXTIFF_HAVE_DEFLATE; return "Deflate";
    case 7: supported = VXTIFF_HAVE_JPEG; return "JPEG";
    case 6: supported = VXTIFF_HAVE_JPEG && page.jpegStream; return "Old-style JPEG";
    default: supported = false; return "";
    }
}

TEST(CorpusInfo, AgreesWithLibtiffOnEveryFile) {
    VXTEST_REQUIRE_CORPUS();
    if (tooltest::toolPath().empty()) GTEST_SKIP() << "vxtiff is not built beside the tests";
    int compared = 0, refused = 0;
    for (const std::string& path : vxtest::corpusFiles()) {
        SCOPED_TRACE(path);
        tooltest::ToolRun run = tooltest::runTool({"info", path, "--json"});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
        std::vector<LibtiffPage> expected;
        if (!libtiffPages(path, expected)) continue;  // no oracle; the tool only had to stay sound
        // Every page is described, or marked with its result where the
        // module does not read its compression or refuses its YCbCr
        // subsampling (-11, -12); the pages after it are still described.
        Json pages;
        if (!run.out.empty()) {
            ASSERT_TRUE(tooltest::parseJson(run.out, pages)) << run.out << run.err;
        }
        if (pages.items.empty()) {
            EXPECT_EQ(run.exitCode, 1);
            ++refused;
            continue;
        }
        ASSERT_EQ(pages.items.size(), expected.size()) << run.err;
        const uint64_t fileSize = vxtest::readFile(path).size();
        bool anyMarked = false;
        for (size_t i = 0; i < expected.size(); ++i) {
            bool supported = true;
            moduleCompression(expected[i], supported);
            const Json& page = pages.items[i];
            const bool described = !page.members.count("described");
            EXPECT_EQ(described, supported && !subsamplingRefused(expected[i])) << "page " << i + 1 << run.err;
            EXPECT_EQ(page.members.at("page").number, double(i + 1));
            if (!described) {
                anyMarked = true;
                EXPECT_NE(run.err.find(", page " + std::to_string(i + 1) + ": "), std::string::npos) << run.err;
                if (!supported) {
                    EXPECT_NE(page.members.at("reason").text.find(
                                  "compression " + std::to_string(expected[i].compression)),
                              std::string::npos);
                }
                ++refused;
            }
        }
        EXPECT_EQ(run.exitCode, anyMarked ? 1 : 0) << run.err;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (pages.items[i].members.count("described")) continue;
            bool supported = true;
            const LibtiffPage& e = expected[i];
            const Json& page = pages.items[i];
            bool turned = e.orientation >= 5 && e.orientation <= 8;  // reported as the picture stands
            EXPECT_EQ(page.members.at("page").number, double(i + 1));
            EXPECT_EQ(page.members.at("width").number, double(turned ? e.height : e.width)) << "page " << i + 1;
            EXPECT_EQ(page.members.at("height").number, double(turned ? e.width : e.height)) << "page " << i + 1;
            // libtiff's strip and tile tables give the same verdict on data
            // cut short by the end of the file.
            EXPECT_EQ(page.members.at("truncated").number == 1, e.dataEnd > fileSize) << "page " << i + 1;
            if (const int bits = deliveredWideBits(e)) {
                EXPECT_EQ(page.members.at("bitsPerPixel").number, double(bits)) << "page " << i + 1;
            }
            const char* name = moduleCompression(e, supported);
            const Json& compression = page.members.at("compression");
            if (*name) {
                EXPECT_EQ(compression.text, name) << "page " << i + 1;
            } else {
                EXPECT_EQ(compression.kind, Json::Null) << "page " << i + 1;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 20) << "pages compared with libtiff";
    EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

// Pages whose rendering both sides define alike: bilevel, grey, palette and RGB
// of at most 8 unsigned bits a sample without extra samples, not oriented
// 5 to 8 (which libtiff's RGBA reader does not turn). CMYK, YCbCr, wider and
// signed samples and alpha are converted by formulas of the module's own.
bool comparable(const std::string& path) {
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return false;
    uint16_t bits = 1, format = 1, photometric = 0, orientation = 1, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    bool known = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    TIFFClose(tif);
    return known && photometric <= 3 && bits <= 8 && format == 1 && extraCount == 0 && orientation <= 4;
}

// Every corpus file through `vxtiff convert` to PAM: a picture or one line
// saying why not, never a crash; where libtiff renders the page too, the
// same pixels.
TEST(CorpusConvert, LoadsCleanlyAndAgreesWithLibtiff) {
    VXTEST_REQUIRE_CORPUS();
    if (tooltest::toolPath().empty()) GTEST_SKIP() << "vxtiff is not built beside the tests";
    vxtest::TempDir dir;
    int converted = 0, compared = 0;
    std::vector<std::string> differ;
    for (const std::string& path : vxtest::corpusFiles()) {
        SCOPED_TRACE(path);
        std::string out = dir.file("page.pam");
        std::remove(out.c_str());
        tooltest::ToolRun run = tooltest::runTool({"convert", path, out});
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.err;
        if (run.exitCode == 1) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            continue;
        }
        ++converted;
        vxhost::Picture picture;
        std::string error;
        ASSERT_TRUE(vxhost::readPictureFile(out, picture, error)) << error;
        if (!comparable(path)) continue;
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgba;
        {
            vxtest::LibtiffDiagnostics diagnostics;
            rgba = vxtest::readRgba(path, 1, &w, &h);
            // libtiff cannot read it cleanly either, or its RGBA reader does not take the depth
            if (diagnostics.errors() > 0 || diagnostics.warnings() > 0 || rgba.empty()) continue;
        }
        ASSERT_EQ(int32_t(w), picture.width);
        ASSERT_EQ(int32_t(h), picture.height);
        ++compared;
        std::vector<uint8_t> rgb = vxhost::convertKind(picture, vxhost::PixelKind::Rgb).pixels;
        int worst = 0;
        for (size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4)
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(rgb[i + k]) - int(rgba[j + k])));
        if (worst > 2) differ.push_back(path.substr(path.rfind('/') + 1) + " by " + std::to_string(worst));
    }
    EXPECT_GT(converted, 0);
    EXPECT_GT(compared, 20) << "pages compared with libtiff";
    std::string list;
    for (const std::string& d : differ) list += " " + d;
    EXPECT_TRUE(differ.empty()) << differ.size() << " pages differ from libtiff:" << list;
}

}  // namespace
