// Damaged Group 3 rows against libtiff: a row whose codes stop early (an EOL
// too soon, a code that is none, a run past the edge, the data's end) shows
// what libtiff shows for it, and the rows after it decode again.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax/fax_helpers.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace faxtest;

namespace {

constexpr int32_t kWidth = 100;

// The strip as a one-strip Group 3 page, written raw through libtiff.
bool writeGroup3(const std::string& path, const std::vector<uint8_t>& strip, int32_t rows, bool twoD) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, twoD ? GROUP3OPT_2DENCODING : 0);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size())) > 0;
    TIFFClose(tif);
    return ok;
}

// libtiff's rows, one string a row ('X' black), damaged rows included.
std::vector<std::string> libtiffRows(const std::string& path) {
    vxtest::LibtiffDiagnostics quiet;  // its warnings about the damage are expected
    std::vector<std::string> rows;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return rows;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0) break;
        std::string s;
        for (int32_t x = 0; x < kWidth; ++x) s += (line[x / 8] >> (7 - x % 8)) & 1 ? 'X' : '.';
        rows.push_back(s);
    }
    TIFFClose(tif);
    return rows;
}

std::vector<std::string> decodedRows(const std::string& path) {
    FaxLayout layout;
    std::vector<std::string> rows;
    if (!layoutFromTiff(path, 0, &layout)) return rows;
    const DecodeRun run = decodeFile(path, layout);
    if (run.result != 1) return rows;
    for (const std::vector<uint8_t>& line : run.log.rows) {
        std::string s;
        for (int32_t x = 0; x < kWidth; ++x) s += (line[x / 8] >> (7 - x % 8)) & 1 ? 'X' : '.';
        rows.push_back(s);
    }
    return rows;
}

struct Damage {
    const char* name;
    bool twoDRow;                  // coded against row 0 (black from 12), in a two-dimensional file
    void (*put)(BitStream& bits);  // the damaged row's codes, after its EOL (and tag bit)
};

}  // namespace

TEST(FaxDamageLibtiff, DamagedRowsShowAsLibtiffShowsThem) {
    const Damage cases[] = {
        {"EOL after a black make-up code", false, [](BitStream& b) { b.putRun(false, 6); b.putBits("0000001111"); }},
        {"EOL after a black run", false, [](BitStream& b) { b.putRun(false, 6); b.putRun(true, 20); }},
        {"EOL after a white run", false, [](BitStream& b) { b.putRun(false, 6); b.putRun(true, 3); b.putRun(false, 9); }},
        {"no code in a black run", false, [](BitStream& b) { b.putRun(false, 10); b.putBits("0000000011"); }},
        {"black run past the edge", false, [](BitStream& b) { b.putRun(false, 30); b.putRun(true, 80); }},
        {"white run past the edge", false, [](BitStream& b) { b.putRun(false, 5); b.putRun(true, 5); b.putRun(false, 93); }},
        {"2D: EOL after a vertical code", true, [](BitStream& b) { b.putBits("011"); }},
        {"2D: extension code", true, [](BitStream& b) { b.putBits("011" "0000001111"); }},
        {"2D: vertical code past the edge", true, [](BitStream& b) { b.putBits("011" "0000011"); }},
        {"2D: horizontal black run past the edge", true, [](BitStream& b) {
             b.putBits("001");
             b.putRun(false, 20);
             b.putRun(true, 90);
         }},
        {"2D: no code in a horizontal black run", true, [](BitStream& b) {
             b.putBits("011" "001");
             b.putRun(true, 7);
             b.putBits("0000000011");
         }},
    };
    vxtest::TempDir dir;
    for (bool twoD : {false, true}) {
        for (const Damage& c : cases) {
            if (c.twoDRow && !twoD) continue;
            SCOPED_TRACE(std::string(c.name) + (twoD ? ", two-dimensional file" : ""));
            BitStream bits;
            // Row 0 exact, row 1 damaged, row 2 exact, each after an EOL.
            auto eol = [&](bool oneD) {
                bits.putEol();
                if (twoD) bits.putBits(oneD ? "1" : "0");
            };
            eol(true);
            bits.putRun(false, 12);
            bits.putRun(true, 88);
            eol(!c.twoDRow);
            c.put(bits);
            eol(true);
            bits.putRun(false, 2);
            bits.putRun(true, 30);
            bits.putRun(false, 68);
            for (int i = 0; i < 6; ++i) eol(true);  // RTC
            const std::string path = dir.file("damaged.tif");
            ASSERT_TRUE(writeGroup3(path, bits.bytes(), 3, twoD));
            const std::vector<std::string> expected = libtiffRows(path);
            ASSERT_EQ(expected.size(), 3u);
            vxtest::NoLeaks noLeaks;
            const std::vector<std::string> decoded = decodedRows(path);
            ASSERT_EQ(decoded.size(), 3u);
            for (int y = 0; y < 3; ++y) {
                EXPECT_EQ(decoded[y], expected[y]) << "row " << y;
            }
        }
    }
}
