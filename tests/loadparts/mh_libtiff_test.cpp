// The Modified Huffman decoder against libtiff: libtiff writes CCITT RLE
// pages, and every raw strip it stored is decoded by the module's decoder,
// whole and streamed, and compared with libtiff's own scanlines.
#include <tiffio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/kernel_guard.h"
#include "codec/modified_huffman/mh_decoder.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace {

// Each page is drawn in memory, written by libtiff and read back both as scanlines and as raw
// strips. The scanlines must first equal the drawn pixels, so that a later mismatch points at the
// decoder and not at the reference. One decoder and one stream record then serve two passes: every
// strip from a memory buffer, and after that the first strip again from a file. The second pass
// sets up the stream fields anew, because the first leaves them pointing at a buffer that is gone.
struct PageShape {
    uint32_t width, height, rowsPerStrip;
    uint16_t fillOrder;
    const char* kind;  // "noise", "runs", "blank", "black"
};

// A failing case is named, not dumped as bytes.
void PrintTo(const PageShape& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " rows " << c.rowsPerStrip << " fill " << c.fillOrder << " " << c.kind;
}

// Draws each row as alternating white and black runs, one bit per pixel, leftmost pixel in the top
// bit and 1 for black. The same shape and seed give the same page, so a failure can be repeated.
// Outside the "black" kind a row starts with a white run of at least one pixel.
std::vector<uint8_t> pagePixels(const PageShape& s, uint32_t seed) {
    // Rows are padded to whole bytes: 100 pixels take (100 + 7) / 8 = 13 bytes. The padding bits
    // stay 0, which the byte comparison with libtiff's scanlines relies on.
    const size_t rowBytes = (s.width + 7) / 8;
    std::vector<uint8_t> bits(rowBytes * s.height, 0);
    const std::string kind = s.kind;
    for (uint32_t y = 0; y < s.height; ++y) {
        uint32_t x = 0;
        bool black = false;
        while (x < s.width) {
            // The seed is carried on from row to row, so the rows of a random page differ. The
            // unsigned arithmetic wraps by design.
            seed = seed * 1103515245u + 12345u;
            uint32_t run;
            // Noise has runs of 1 to 3 pixels. The "runs" kind has 1 to 90, or 1 to 4000 when the
            // top three bits of the seed are zero, so long runs turn up among short ones. The
            // other kinds fill the row with a single run.
            if (kind == "noise") run = 1 + (seed >> 16) % 3;
            else if (kind == "runs") run = 1 + (seed >> 8) % ((seed >> 29) == 0 ? 4000 : 90);
            else run = s.width;
            if (kind == "black") black = true;
            // The last run is cut to the pixels left. Without this x would pass the width and the
            // loop below would write into the next row or past the buffer.
            if (run > s.width - x) run = s.width - x;
            if (black)
                for (uint32_t i = x; i < x + run; ++i) bits[y * rowBytes + i / 8] |= uint8_t(0x80 >> (i % 8));
            x += run;
            black = !black;
        }
    }
    return bits;
}

// Returns false when the file cannot be created or a row is refused. The tags have to be set
// before the first scanline, since libtiff sizes its rows and strips from them.
bool writeRle(const std::string& path, const PageShape& s, const std::vector<uint8_t>& bits) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    // With white as 0, the bits from pagePixels go in unchanged, 1 meaning black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTRLE);
    TIFFSetField(tif, TIFFTAG_FILLORDER, s.fillOrder);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const size_t rowBytes = (s.width + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (uint32_t y = 0; y < s.height && ok; ++y) {
        // TIFFWriteScanline takes a non-const buffer, so each row is handed over as a copy and the
        // page stays intact for the later comparison.
        std::copy(bits.begin() + y * rowBytes, bits.begin() + (y + 1) * rowBytes, row.begin());
        ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
    }
    // Closing writes out the last strip and the directory, so the file can be read only after
    // this.
    TIFFClose(tif);
    return ok;
}

struct Oracle {
    std::vector<uint8_t> scanlines;
    std::vector<std::vector<uint8_t>> strips;  // raw, as stored
};

// A failure shows up as missing data: no scanlines at all if the file does not open or a row
// cannot be read. The caller must therefore check the sizes before it uses the contents.
Oracle readOracle(const std::string& path, const PageShape& s) {
    Oracle o;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return o;
    const tmsize_t line = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(static_cast<size_t>(line));
    for (uint32_t y = 0; y < s.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) {
            o.scanlines.clear();
            break;
        }
        o.scanlines.insert(o.scanlines.end(), row.begin(), row.end());
    }
    const uint32_t strips = TIFFNumberOfStrips(tif);
    // libtiff owns this array and it is valid only until TIFFClose. It stays null when the tag is
    // absent, and then no strip is collected.
    uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (uint32_t i = 0; i < strips && counts; ++i) {
        std::vector<uint8_t> raw(static_cast<size_t>(counts[i]));
        // The raw read neither decompresses nor reverses bits, so with FillOrder 2 the bytes still
        // have their lowest bit first.
        const tmsize_t got = TIFFReadRawStrip(tif, i, raw.data(), tmsize_t(raw.size()));
        // A failed read leaves an empty strip in its place, which keeps strips[i] the i-th strip
        // of the file.
        raw.resize(got > 0 ? size_t(got) : 0);
        o.strips.push_back(raw);
    }
    TIFFClose(tif);
    return o;
}

class MhAgainstLibtiff : public ::testing::TestWithParam<PageShape> {
protected:
    MhStream stream_{};
};

TEST_P(MhAgainstLibtiff, RawStripsDecodeToLibtiffsScanlines) {
    const PageShape s = GetParam();
    vxtest::TempDir dir;
    const std::string path = dir.file("rle.tif");
    const std::vector<uint8_t> bits = pagePixels(s, s.width * 31 + s.height);
    ASSERT_TRUE(writeRle(path, s, bits));
    const Oracle oracle = readOracle(path, s);
    const size_t rowBytes = (s.width + 7) / 8;
    ASSERT_EQ(oracle.scanlines.size(), rowBytes * s.height);
    // The two sides are compared before the decoder is involved at all.
    ASSERT_EQ(oracle.scanlines, bits) << "libtiff does not read back what it wrote";
    // A strip cannot hold more rows than the page: 333x7 with 100 rows per strip gives one strip
    // of 7.
    const uint32_t rowsPerStrip = s.rowsPerStrip < s.height ? s.rowsPerStrip : s.height;
    // The division rounds up: 40 rows in strips of 13 make (40 + 12) / 13 = 4 strips, the last
    // with a single row.
    ASSERT_EQ(oracle.strips.size(), size_t((s.height + rowsPerStrip - 1) / rowsPerStrip));

    // Declared before the KernelFile below, so it is destroyed after the file has been closed.
    vxtest::NoLeaks noLeaks;
    MhDecoder decoder{};
    ASSERT_EQ(initMhDecoder(&decoder), 1);
    decoder.rowBytes = int32_t(rowBytes);
    decoder.rowPixels = int32_t(s.width);

    // Whole strips, as the driver reads several: bit-reversed first for FillOrder 2.
    std::vector<uint8_t> output(rowBytes * rowsPerStrip);
    for (size_t strip = 0; strip < oracle.strips.size(); ++strip) {
        // A copy, because the first strip is needed again as stored for the streamed pass.
        std::vector<uint8_t> input = oracle.strips[strip];
        if (s.fillOrder == 2) reverseBits(input.data(), int32_t(input.size()));
        // Four zero bytes follow the coded data. The stream's size includes them and its count
        // does not. The resize may move the vector, so its address is taken only afterwards.
        input.resize(input.size() + 4, 0);
        const uint32_t first = uint32_t(strip) * rowsPerStrip;
        // The last strip may be short: for 100x40 strip 3 starts at row 39 and has one row.
        const uint32_t rows = std::min(rowsPerStrip, s.height - first);
        decoder.rows = output.data();
        decoder.input = input.data();
        stream_.buffer = input.data();
        stream_.size = int32_t(input.size());
        stream_.count = int32_t(oracle.strips[strip].size());
        stream_.streaming = false;
        ASSERT_EQ(decodeMhRows(&decoder, &stream_, int32_t(rows)), int32_t(rows)) << "strip " << strip;
        for (uint32_t r = 0; r < rows; ++r)
            ASSERT_TRUE(std::equal(output.begin() + r * rowBytes, output.begin() + (r + 1) * rowBytes,
                                   oracle.scanlines.begin() + (first + r) * rowBytes))
                << "row " << first + r;
    }

    // The first strip streamed from a file through a small buffer, a row at a time.
    const std::string rawPath = dir.file("strip.bin");
    vxtest::writeFile(rawPath, oracle.strips[0]);
    KernelFile file(rawPath.c_str(), kOpenReadMode, kOpenReadPermission);
    ASSERT_TRUE(file.isOpen());
    // A strip may be longer or shorter than these 61 bytes, so count is taken from what the read
    // returned.
    std::vector<uint8_t> buffer(61, 0);
    const int32_t got = kernelRead(file.get(), buffer.data(), uint32_t(buffer.size()));
    // The first fill is reversed here, as it does not go through the decoder. lsbFirst is set
    // below for this pass only, since whole strips were handed over already reversed.
    if (s.fillOrder == 2) reverseBits(buffer.data(), got);
    stream_.file = file.get();
    stream_.buffer = buffer.data();
    stream_.size = int32_t(buffer.size());
    stream_.count = got;
    stream_.streaming = true;
    decoder.input = buffer.data();
    decoder.lsbFirst = s.fillOrder == 2;
    decoder.rows = output.data();
    for (uint32_t r = 0; r < std::min(rowsPerStrip, s.height); ++r) {
        // The position in the stream carries over from call to call, while each row is expected at
        // the start of output again.
        ASSERT_EQ(decodeMhRows(&decoder, &stream_, 1), 1) << "streamed row " << r;
        ASSERT_TRUE(std::equal(output.begin(), output.begin() + rowBytes, oracle.scanlines.begin() + r * rowBytes))
            << "streamed row " << r;
    }
    freeMhDecoder(&decoder);
}

// The widths cover rows shorter than a byte, exact bytes and partial last bytes. The black page of
// 2623 pixels has runs of 2560 + 63, the longest that one make-up code and a terminating code can
// express. The wider pages can hold runs that need more than one make-up code.
INSTANTIATE_TEST_SUITE_P(
    Pages, MhAgainstLibtiff,
    ::testing::Values(PageShape{1, 5, 5, 1, "noise"}, PageShape{7, 9, 4, 1, "noise"}, PageShape{8, 3, 3, 1, "black"},
                      PageShape{100, 40, 13, 1, "noise"}, PageShape{1728, 20, 8, 1, "runs"},
                      PageShape{1728, 12, 12, 2, "runs"}, PageShape{2623, 6, 2, 1, "black"},
                      PageShape{5000, 10, 3, 1, "runs"}, PageShape{9001, 4, 4, 2, "runs"},
                      PageShape{333, 7, 100, 1, "blank"}, PageShape{64, 30, 7, 2, "noise"}),
    [](const ::testing::TestParamInfo<PageShape>& info) {
        // Test names must be unique and may hold only letters, digits and underscores, as in
        // noise_100x40_fill1. Rows per strip are not part of the name, so two shapes that differ
        // only in that would collide.
        return std::string(info.param.kind) + "_" + std::to_string(info.param.width) + "x" +
               std::to_string(info.param.height) + "_fill" + std::to_string(info.param.fillOrder);
    });

}  // namespace
