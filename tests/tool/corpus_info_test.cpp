// `vxtiff info --json` against libtiff on every corpus file: the same pages,
// sizes and compressions for the module's formats, and a clean "not a
// supported TIFF" for the rest.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::Json;

struct LibtiffPage {
    uint32_t width = 0, height = 0;
    uint16_t compression = 1, orientation = 1, photometric = 0;
};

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
        pages.push_back(p);
    } while (TIFFReadDirectory(tif) == 1);
    TIFFClose(tif);
    return true;
}

// The compression name the module reports, or "" for one it does not read.
const char* moduleCompression(uint16_t compression, bool& supported) {
    supported = true;
    switch (compression) {
    case 1: return "";
    case 2: return "CCITT";
    case 3: return "CCITT Group 3 Fax";
    case 4: return "CCITT Group 4 Fax";
    case 5: return "LZW";
    case 32773: return "Run Length";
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
        if (run.exitCode == 1) {
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }

        std::vector<LibtiffPage> expected;
        if (!libtiffPages(path, expected)) continue;  // no oracle; the tool only had to stay sound
        // The module's pages are those before the first compression it does not read.
        size_t supportedPages = 0;
        bool supported = true;
        while (supportedPages < expected.size()) {
            moduleCompression(expected[supportedPages].compression, supported);
            if (!supported) break;
            ++supportedPages;
        }
        Json pages;
        if (!run.out.empty()) {
            ASSERT_TRUE(tooltest::parseJson(run.out, pages)) << run.out << run.err;
        }
        // A YCbCr page whose subsampling the parser refuses is turned down for
        // its layout (-11, -12) before its compression is looked at.
        size_t described = pages.items.size();
        bool layoutRefused = run.err.find("(-12)") != std::string::npos || run.err.find("(-11)") != std::string::npos;
        if (layoutRefused && described < supportedPages && expected[described].photometric == PHOTOMETRIC_YCBCR)
            supportedPages = described;
        if (supportedPages == 0) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(layoutRefused || run.err.find("not a supported TIFF (0)") != std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
            ++refused;
            continue;
        }
        ASSERT_EQ(described, supportedPages) << run.err;
        EXPECT_EQ(run.exitCode, supportedPages == expected.size() ? 0 : 1) << run.err;
        for (size_t i = 0; i < supportedPages; ++i) {
            const LibtiffPage& e = expected[i];
            const Json& page = pages.items[i];
            bool turned = e.orientation >= 5 && e.orientation <= 8;  // reported as the picture stands
            EXPECT_EQ(page.members.at("page").number, double(i + 1));
            EXPECT_EQ(page.members.at("width").number, double(turned ? e.height : e.width)) << "page " << i + 1;
            EXPECT_EQ(page.members.at("height").number, double(turned ? e.width : e.height)) << "page " << i + 1;
            const char* name = moduleCompression(e.compression, supported);
            const Json& compression = page.members.at("compression");
            if (*name) {
                EXPECT_EQ(compression.text, name) << "page " << i + 1;
            } else {
                EXPECT_EQ(compression.kind, Json::Null) << "page " << i + 1;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
