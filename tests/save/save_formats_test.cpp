// Every format and depth: what fltSave accepts, and that libtiff reads the
// written page without complaint and finds the samples the host delivered.
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "frame/thread_state.h"
#include "describe_host.h"
#include "kernel_bitmap.h"
#include "load_host.h"
#include "picture.h"
#include "save_checks.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace savetest;

namespace {

constexpr int32_t kFormats[] = {3, 17, 25, 27, 28, 29, 85, 86, 87, 88, 93, 94, 95, 96, 97};
constexpr int32_t kDepths[] = {1, 2, 4, 8, 16, 24, 32};

struct Geometry {
    int32_t width, height;
};
// One row, one column, a single pixel, odd sizes of one and of several
// strips (8192 bytes a strip: 200 rows of 37 pixels need several at 24 bits).
constexpr Geometry kGeometries[] = {{1, 1}, {37, 1}, {1, 29}, {37, 23}, {37, 200}, {613, 41}};

uint16_t expectedPhotometric(int32_t format, int32_t bits, PaletteKind kind) {
    if (isBilevelFormat(format)) return 0;
    if (bits == 1) return kind == PaletteKind::BlackFirst ? 1 : 0;
    if (bits <= 8) return 3;
    if (isCmykFormat(format)) return 5;
    if (isYcbcrFormat(format)) return 6;
    return 2;
}

uint16_t expectedSamples(int32_t format, int32_t bits) {
    if (bits <= 16) return 1;
    return uint16_t((bits == 32 ? 4 : 3) + (isCmykFormat(format) ? 1 : 0));
}

class SaveFormats : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
    vxtest::TempDir dir;
};

TEST_F(SaveFormats, EveryFormatAndDepthIsAcceptedOrRefusedAndReadsBackThroughLibtiff) {
    for (const Geometry g : kGeometries)
        for (int32_t format : kFormats)
            for (int32_t bits : kDepths) {
                SCOPED_TRACE(testing::Message() << "format " << format << " bits " << bits << " size "
                                                << g.width << "x" << g.height);
                vxtest::NoLeaks leaks;
                SaveHost host;
                // 1-bit pages alternate between both bilevel palettes.
                host.paletteKind = bits == 1 ? ((format + g.width) % 2 ? PaletteKind::BlackFirst
                                                                       : PaletteKind::WhiteFirst)
                                             : PaletteKind::Colour;
                host.setPicture(makePicture(g.width, g.height, uint32_t(format * 100 + bits)));
                const std::string path = dir.file("page.tif");
                std::remove(path.c_str());
                const int32_t result = runSave(host, path, format, bits);
                if (!accepts(format, bits)) {
                    EXPECT_EQ(result, VX_ERR_BITS);
                    EXPECT_EQ(host.prepareCalls, 0);
                    continue;
                }
                ASSERT_EQ(result, 1);
                EXPECT_EQ(host.prepareCalls, 1);
                EXPECT_EQ(host.releaseCalls, 1);
                // (On the fax path the fax library calls the host itself.)
                if (format < 27 || format > 29) {
                    EXPECT_FALSE(host.fileOpenAtRelease) << "the file must be closed before release";
                }

                const PageFacts facts = readFacts(path);
                ASSERT_TRUE(facts.opened);
                EXPECT_EQ(facts.errors, 0) << facts.lastDiagnostic;
                EXPECT_EQ(facts.warnings, 0) << facts.lastDiagnostic;
                EXPECT_EQ(facts.width, uint32_t(g.width));
                EXPECT_EQ(facts.height, uint32_t(g.height));
                EXPECT_EQ(facts.compression, compressionOf(format));
                EXPECT_EQ(facts.photometric, expectedPhotometric(format, bits, host.paletteKind));
                EXPECT_EQ(facts.samplesPerPixel, expectedSamples(format, bits));
                EXPECT_EQ(facts.bitsPerSample, bits <= 16 ? bits : 8);

                if (bits == 16) {
                    // RGB in one 16-bit sample is this module's own layout:
                    // libtiff opens it, the samples read raw, fltLoad reads it back.
                    const LoadedPage loaded = loadPage(path, 16);
                    EXPECT_EQ(loaded.result, 1);
                    EXPECT_EQ(loaded.rows, host.converted.rows);
                }
                const std::vector<uint8_t> expected =
                    expectedScanlines(host.converted, g.width, g.height, format, host.paletteKind);
                {
                    vxtest::LibtiffDiagnostics diagnostics;
                    EXPECT_EQ(vxtest::readScanlines(path), expected);
                    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
                }
                if (bits >= 2 && bits <= 8) {
                    std::vector<uint16_t> map;
                    for (int c = 2; c >= 0; --c)
                        for (int32_t i = 0; i < (1 << bits); ++i)
                            map.push_back(uint16_t(host.converted.palette[i][c] << 8));
                    EXPECT_EQ(facts.colorMap, map);
                }
            }
}

// Every accepted page comes back through the module's own loader as libtiff
// renders it: palettes, bilevel pages and RGB exactly; CMYK as the host's own
// colours (libtiff renders inks multiplicatively); YCbCr within the
// rounding of the two fixed conversions. (16-bit pages are checked above:
// libtiff has no rendering of them.)
TEST_F(SaveFormats, EveryAcceptedPageLoadsBackThroughTheModule) {
    for (const Geometry g : {Geometry{37, 23}, Geometry{613, 41}})
        for (int32_t format : kFormats)
            for (int32_t bits : kDepths) {
                if (!accepts(format, bits) || bits == 16) continue;
                SCOPED_TRACE(testing::Message() << "format " << format << " bits " << bits << " size "
                                                << g.width << "x" << g.height);
                SaveHost host;
                host.paletteKind = bits == 1 ? PaletteKind::BlackFirst : PaletteKind::Colour;
                host.setPicture(makePicture(g.width, g.height, uint32_t(format * 7 + bits), isYcbcrFormat(format)));
                const std::string path = dir.file("page.tif");
                std::remove(path.c_str());
                ASSERT_EQ(runSave(host, path, format, bits), 1);

                vxtest::NoLeaks leaks;
                vxhost::OwnedBitmap bitmap;
                FileInfoRecord info{};
                ASSERT_EQ(vxhost::describePage(path, 1, 0, info), 1);
                ASSERT_EQ(vxhost::loadPage(path, 1, info.bitsPerPixel, 0, bitmap), 1);
                vxhost::Picture picture;
                std::string error;
                ASSERT_TRUE(vxhost::viewBitmap(bitmap.d, picture, error)) << error;
                ASSERT_EQ(picture.width, g.width);
                ASSERT_EQ(picture.height, g.height);
                const std::vector<uint8_t> ours = vxhost::convertKind(picture, vxhost::PixelKind::Rgb).pixels;

                std::vector<uint8_t> wanted;
                if (isCmykFormat(format)) {
                    for (size_t i = 0; i < host.picture.rgba.size(); i += 4)
                        wanted.insert(wanted.end(), host.picture.rgba.begin() + i, host.picture.rgba.begin() + i + 3);
                } else {
                    const std::vector<uint8_t> rgba = vxtest::readRgba(path);
                    ASSERT_EQ(rgba.size(), size_t(g.width) * g.height * 4);
                    for (size_t i = 0; i < rgba.size(); i += 4)
                        wanted.insert(wanted.end(), rgba.begin() + i, rgba.begin() + i + 3);
                }
                ASSERT_EQ(ours.size(), wanted.size());
                int worst = 0;
                for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - wanted[i]));
                EXPECT_LE(worst, isYcbcrFormat(format) ? 4 : 0);
            }
}

// YCbCr pages decode to the host's colours within the fixed tables' rounding
// when neighbouring pixels share their colour (2 x 1 subsampling).
TEST_F(SaveFormats, YcbcrPagesDecodeToTheSourceColours) {
    for (int32_t format : {93, 94, 95, 97})
        for (const Geometry g : {Geometry{2, 1}, Geometry{37, 23}, Geometry{64, 150}}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " width " << g.width);
            vxtest::NoLeaks leaks;
            SaveHost host;
            host.setPicture(makePicture(g.width, g.height, 7, true));
            const std::string path = dir.file("ycc.tif");
            ASSERT_EQ(runSave(host, path, format, 24), 1);
            vxtest::LibtiffDiagnostics diagnostics;
            const std::vector<uint8_t> rgba = vxtest::readRgba(path);
            ASSERT_EQ(rgba.size(), size_t(g.width) * g.height * 4);
            EXPECT_EQ(diagnostics.errors() + diagnostics.warnings(), 0) << diagnostics.last();
            int worst = 0;
            for (size_t i = 0; i < size_t(g.width) * g.height; ++i)
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(rgba[i * 4 + c]) - int(host.picture.rgba[i * 4 + c])));
            // Truncating tables and halved chroma: Y up to 3 low, blue up to
            // 1.772 x 1.5 more.
            EXPECT_LE(worst, 6);
        }
}

// CMYK pages: libtiff's RGBA rendering undoes the separation.
TEST_F(SaveFormats, CmykPagesRenderBackToTheirColours) {
    for (int32_t format : {85, 86, 88})
        for (int32_t bits : {24, 32}) {
            SCOPED_TRACE(testing::Message() << "format " << format << " bits " << bits);
            vxtest::NoLeaks leaks;
            SaveHost host;
            Picture p = makePicture(19, 7, 3);
            // Full-strength colours (one component 255) survive C, M, Y, K exactly.
            for (size_t i = 0; i < p.rgba.size(); i += 4) p.rgba[i + (i / 4) % 3] = 255;
            host.setPicture(p);
            const std::string path = dir.file("cmyk.tif");
            ASSERT_EQ(runSave(host, path, format, bits), 1);
            const std::vector<uint8_t> rgba = vxtest::readRgba(path);
            ASSERT_EQ(rgba.size(), p.rgba.size());
            for (size_t i = 0; i < rgba.size(); i += 4)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(rgba[i + c], p.rgba[i + c]) << "pixel " << i / 4;
        }
}

// The grey-ramp option: an 8-bit grey page goes without palette, as
// BlackIsZero, and its samples are the grey levels.
TEST_F(SaveFormats, GreyRampOptionWritesBlackIsZeroWithoutColorMap) {
    for (int32_t format : {3, 17, 87}) {
        SCOPED_TRACE(format);
        vxtest::NoLeaks leaks;
        SaveHost host;
        host.paletteKind = PaletteKind::Grey;
        host.setPicture(makePicture(40, 30, 5));
        const std::string path = dir.file("grey.tif");
        SaveOptions o;
        o.options = SAVE_GREY_WITHOUT_PALETTE;
        ASSERT_EQ(runSave(host, path, format, 8, o), 1);
        const PageFacts facts = readFacts(path);
        EXPECT_EQ(facts.warnings + facts.errors, 0) << facts.lastDiagnostic;
        EXPECT_EQ(facts.photometric, 1);
        EXPECT_TRUE(facts.colorMap.empty());
        EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);

        // Without the option the same page keeps its palette.
        ASSERT_EQ(runSave(host, path, format, 8), 1);
        EXPECT_EQ(readFacts(path).photometric, 3);
    }
    // The option leaves a colour palette alone.
    SaveHost host;
    host.setPicture(makePicture(9, 9, 5));
    SaveOptions o;
    o.options = SAVE_GREY_WITHOUT_PALETTE;
    ASSERT_EQ(runSave(host, dir.file("colour.tif"), 3, 8, o), 1);
    EXPECT_EQ(readFacts(dir.file("colour.tif")).photometric, 3);
}

// Row order and the Orientation tag follow the caller's view perspective.
TEST_F(SaveFormats, ViewPerspectiveChoosesRowOrderAndOrientation) {
    struct Case {
        int32_t format, bits, perspective;
        bool lastRowFirst;
        uint16_t orientation;
    };
    const Case cases[] = {
        {3, 24, 2, true, 1},  {87, 8, 2, true, 1},  {17, 1, 2, true, 1},  {25, 1, 2, true, 1},
        {25, 1, 3, true, 1},  {3, 24, 3, false, 1}, {3, 8, 4, false, 6},  {3, 8, 8, false, 8},
        {27, 1, 2, true, 1},  {29, 1, 0, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " perspective " << c.perspective);
        vxtest::NoLeaks leaks;
        SaveHost host;
        host.paletteKind = c.bits == 1 ? PaletteKind::WhiteFirst : PaletteKind::Colour;
        host.viewPerspective = c.perspective;
        host.setPicture(makePicture(21, 9, 11));
        const std::string path = dir.file("view.tif");
        ASSERT_EQ(runSave(host, path, c.format, c.bits), 1);
        std::vector<int32_t> order;
        for (int32_t i = 0; i < 9; ++i) order.push_back(c.lastRowFirst ? 8 - i : i);
        EXPECT_EQ(host.rowOrder, order);

        // The file holds the rows in the order they were fetched.
        std::vector<uint8_t> expected;
        const std::vector<uint8_t> rows = expectedScanlines(host.converted, 21, 9, c.format, host.paletteKind);
        const size_t rowBytes = rows.size() / 9;
        for (int32_t r : order) expected.insert(expected.end(), rows.begin() + r * rowBytes, rows.begin() + (r + 1) * rowBytes);
        EXPECT_EQ(vxtest::readScanlines(path), expected);

        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint16_t orientation = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
        TIFFClose(tif);
        EXPECT_EQ(orientation, c.orientation);
    }
}

// Host flags: blue-green-red rows are asked for exactly when a conversion
// needs them (16 bits, CMYK, YCbCr), and the 24-to-24 hint is set only then.
TEST_F(SaveFormats, HostFlagsAreSetAndClearedPerPage) {
    struct Case {
        int32_t format, bits, sourceBits;
        uint32_t initial;
        bool converting, direct;
    };
    const Case cases[] = {
        {3, 24, 24, 0, false, true},          {3, 24, 32, 0, false, false},
        {85, 24, 24, 0, true, true},          {93, 24, 24, 0, true, true},
        {3, 16, 24, 0, true, false},          {3, 24, 24, 0x1000 | 0x400, false, true},
        {17, 32, 24, 0x1000 | 0x400, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.bits);
        SaveHost host;
        host.sourceBits = c.sourceBits;
        host.setPicture(makePicture(5, 3, 1));
        SaveOptions o;
        o.flags = c.initial;
        ASSERT_EQ(runSave(host, dir.file("flags.tif"), c.format, c.bits, o), 1);
        ASSERT_FALSE(host.rowFlags.empty());
        EXPECT_EQ((host.rowFlags[0] & SAVE_FLAG_CONVERTING) != 0, c.converting);
        EXPECT_EQ((host.rowFlags[0] & SAVE_FLAG_24_TO_24) != 0, c.direct);
        // And the pixels come out right either way.
        EXPECT_EQ(vxtest::readScanlines(dir.file("flags.tif")),
                  expectedScanlines(host.converted, 5, 3, c.format, host.paletteKind));
    }
}

}  // namespace
