// faxDecode on the real Group 3 and Group 4 files of the shared corpus,
// against libtiff's decoding of the same pages.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>

#include "fax/fax_helpers.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace faxtest;

namespace {

// Every directory of the corpus that is a stripped bilevel fax page.
struct CorpusPage {
    std::string path;
    int dir;
};

std::vector<CorpusPage> corpusFaxPages() {
    std::vector<CorpusPage> pages;
    for (const std::string& path : vxtest::corpusFiles()) {
        vxtest::LibtiffDiagnostics quiet;
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (!tif) continue;
        const int count = TIFFNumberOfDirectories(tif);
        TIFFClose(tif);
        for (int dir = 0; dir < count && dir < 16; ++dir) {
            FaxLayout layout;
            if (layoutFromTiff(path, dir, &layout)) pages.push_back({path, dir});
        }
    }
    return pages;
}

// A copy of path whose first directory says Compression 2. libtiff reads
// Compression 2 rows bit after bit when told FAXMODE_CLASSIC, which is how a
// one-dimensional Group 3 page without EOLs is laid out. Empty when the
// entry is not found.
std::string relabelAsCompression2(const std::string& path, const vxtest::TempDir& dir) {
    std::vector<uint8_t> bytes = vxtest::readFile(path);
    if (bytes.size() < 8) return "";
    const bool motorola = bytes[0] == 'M';
    auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint32_t(bytes[at + i]) << (motorola ? 8 * (n - 1 - i) : 8 * i);
        return v;
    };
    const uint32_t ifd = get(4, 4);
    if (ifd + 2 > bytes.size()) return "";
    const uint32_t count = get(ifd, 2);
    for (uint32_t e = 0; e < count && ifd + 2 + 12 * (e + 1) <= bytes.size(); ++e) {
        const size_t entry = ifd + 2 + 12 * e;
        if (get(entry, 2) != 259) continue;
        bytes[entry + 8] = motorola ? 0 : 2;
        bytes[entry + 9] = motorola ? 2 : 0;
        const std::string copy = dir.file("relabelled.tif");
        vxtest::writeFile(copy, bytes);
        return copy;
    }
    return "";
}

std::vector<uint8_t> readPackedRows(const std::string& path, bool* clean) {
    vxtest::LibtiffDiagnostics diag;
    std::vector<uint8_t> rows;
    *clean = false;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return rows;
    TIFFSetField(tif, TIFFTAG_FAXMODE, FAXMODE_CLASSIC);
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const tmsize_t line = TIFFScanlineSize(tif);
    rows.resize(size_t(line) * height);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y) ok = TIFFReadScanline(tif, rows.data() + size_t(line) * y, y, 0) >= 0;
    TIFFClose(tif);
    *clean = ok && diag.errors() == 0;
    return rows;
}

std::vector<uint8_t> libtiffRows(const std::string& path, int dir, bool* clean) {
    vxtest::LibtiffDiagnostics diag;
    std::vector<uint8_t> rows = vxtest::readScanlines(path, dir + 1);
    *clean = diag.errors() == 0 && !rows.empty();
    return rows;
}

TEST(FaxCorpus, DecodesEveryFaxPageLikeLibtiff) {
    VXTEST_REQUIRE_CORPUS();
    const std::vector<CorpusPage> pages = corpusFaxPages();
    // The files named in the corpus notes must be among them when present.
    for (const char* name : {"testfax3_bug54_1dnoEOL.tif", "testfax4.tiff", "fax2d.tif", "g3test.tif",
                             "big_g4.tif"}) {
        const bool found = std::any_of(pages.begin(), pages.end(), [&](const CorpusPage& p) {
            return p.path.size() >= strlen(name) && p.path.compare(p.path.size() - strlen(name), strlen(name), name) == 0;
        });
        EXPECT_TRUE(found) << name << " not found as a fax page";
    }
    int compared = 0;
    for (const CorpusPage& p : pages) {
        SCOPED_TRACE(p.path + " directory " + std::to_string(p.dir));
        FaxLayout layout;
        ASSERT_TRUE(layoutFromTiff(p.path, p.dir, &layout));
        bool clean = false;
        const std::vector<uint8_t> reference = libtiffRows(p.path, p.dir, &clean);
        vxtest::NoLeaks noLeaks;
        const DecodeRun run = decodeFile(p.path, layout);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(int32_t(run.log.rows.size()), layout.page.height);
        EXPECT_TRUE(run.log.argumentsOk);
        if (p.path.find("1dnoEOL") != std::string::npos) {
            // One-dimensional rows without EOLs, which libtiff reads only as
            // Compression 2 rows that follow one another bit after bit.
            ASSERT_FALSE(clean) << "libtiff now reads this file as it stands";
            vxtest::TempDir temp;
            const std::string copy = relabelAsCompression2(p.path, temp);
            ASSERT_FALSE(copy.empty());
            const std::vector<uint8_t> rows = readPackedRows(copy, &clean);
            ASSERT_TRUE(clean) << "libtiff cannot read the relabelled copy";
            EXPECT_EQ(packRows(run.log, layout.page.width), clearPadding(rows, layout.page.width));
            ++compared;
            continue;
        }
        if (!clean) {
            // libtiff itself reports the page damaged: only the bounded,
            // complete delivery above is checked.
            std::cout << "[   NOTE   ] libtiff reports errors on " << p.path << "\n";
            continue;
        }
        EXPECT_EQ(packRows(run.log, layout.page.width), clearPadding(reference, layout.page.width));
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

}  // namespace
