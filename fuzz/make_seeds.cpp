// Writes the seed corpora of the fuzz targets: small TIFF files of every kind
// the module reads (written by libtiff) and writes (written by fltSave), each
// behind the choice bytes of the target it seeds; raw Group 3/4 strips for the
// fax target; and, when a corpus folder is named, its files too.
//
//   fuzz_seeds <output folder> [<corpus folder>]
//
// Seeds go to <output folder>/corpus-<target>/.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "save_host.h"
#include "vxfax.h"
#include "vxtiff/vxtiff.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Set once by main from the first argument; emit reads it, so no seed may be written before that.
std::string g_out;
// Counts calls of emit, for the closing message of main.
int g_written = 0;

// Answers an empty vector when the file cannot be opened, because the iterator of a closed stream
// is already at its end. The callers that make files take an empty result as failure.
Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Joins prefix and body into one file, since a target takes its choices from the first bytes of
// its input and treats the rest as the file. A name used twice for one target replaces the earlier
// seed, so callers add suffixes such as -keep or -append.
void emit(const std::string& target, const std::string& name, const Bytes& prefix, const Bytes& body) {
    const fs::path folder = fs::path(g_out) / ("corpus-" + target);
    fs::create_directories(folder);
    // The folder must exist by now, because opening an ofstream does not create one.
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(prefix.data()), std::streamsize(prefix.size()));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    ++g_written;
}

// One page as libtiff writes it.
struct Kind {
    // Borrowed, not copied: the text must outlive the Kind, which holds for literals and for the
    // static strings in libtiffKinds. There is no default, so every kind must set it.
    const char* name;
    uint32_t width = 24, height = 16;
    // A kind that changes nothing is one uncompressed 8-bit grey page in a single strip, with
    // black as 0.
    uint16_t samples = 1, bits = 8, photometric = 1, compression = 1;
    // Zero in orientation, fillOrder, predictor or sampleFormat means that writePage leaves the
    // tag out, so the reader has to use its default.
    uint16_t planar = 1, orientation = 0, fillOrder = 0, predictor = 0, sampleFormat = 0;
    // A rowsPerStrip of 0 puts the whole page in one strip; a tile other than 0 is the side of
    // square tiles and makes writePage ignore rowsPerStrip.
    uint32_t group3 = 0, rowsPerStrip = 0, tile = 0;
    bool colorMap = false, alpha = false, motorola = false, ycbcr = false;
    uint16_t subH = 2, subV = 1;  // YCbCrSubSampling of ycbcr kinds
    int pages = 1;
    bool texts = false;
    bool bigTiff = false;  // 8-byte offsets and counts, 20-byte entries
    bool grain = false;    // pixels as grain(), not pattern()
};

// Pixel bytes with structure (a gradient, bands and some noise), so that the
// coders find runs and repeated strings.
Bytes pattern(size_t count, uint32_t seed) {
    vxfuzz::Random random(seed);
    Bytes out(count);
    // Without noise, byte 100 is 14 * 5 + 0xF0 = 310, stored as 54: the value climbs by 5 every
    // seven bytes, wraps at 256, and jumps by 0xF0 in every second band of 97 bytes.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t noise = (random.next() & 7) == 0 ? random.byte() : 0;
        out[i] = static_cast<uint8_t>((i / 7) * 5 + ((i / 97) & 1 ? 0xF0 : 0) + noise);
    }
    return out;
}

// Pixel bytes of a few values at random, as in a photograph's noise, so that
// LZW's strings stay short (its decoder has runs of their own for them).
Bytes grain(size_t count, uint32_t seed) {
    vxfuzz::Random random(seed);
    Bytes out(count);
    // The values stay within 96 to 103.
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(96 + (random.next() & 7));
    return out;
}

// A bilevel page: rectangles and a diagonal, so that fax rows hold runs of
// every length and both colours.
Bytes bilevel(uint32_t width, uint32_t height, uint32_t seed) {
    // Rows are rounded up to whole bytes: 61 pixels take 8 bytes, and the last 3 bits of each row
    // stay 0.
    const uint32_t line = (width + 7) / 8;
    Bytes out(size_t(line) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Columns of 3 to 7 pixels, depending on the seed, are black one time in three and
            // move by one column every four rows. The upper right part is solid, which gives long
            // runs, and the diagonal cuts runs at a different place in every row.
            const bool black = ((x / (3 + seed % 5)) + (y / 4)) % 3 == 0 || x == y || (x > width / 2 && y < height / 3);
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its row.
            if (black) out[size_t(y) * line + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return out;
}

// Sets the tags of one page, writes its pixels by one of four routes (planar YCbCr, packed YCbCr,
// tiles, strips) and closes the directory. Any failed pixel write returns false, and writeKind
// then drops the whole file. The page number counts from 0 and also seeds the pixels in most
// routes, so that the pages of one file differ.
bool writePage(TIFF* tif, const Kind& k, int page) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, k.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, k.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, k.samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, k.bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, k.photometric);
    // Must come before the predictor and the Group 3 options: libtiff knows those tags only once
    // the codec they belong to has been chosen.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, k.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, k.planar);
    if (k.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, k.orientation);
    if (k.fillOrder) TIFFSetField(tif, TIFFTAG_FILLORDER, k.fillOrder);
    if (k.sampleFormat) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, k.sampleFormat);
    if (k.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, k.predictor);
    if (k.compression == COMPRESSION_CCITTFAX3) TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, k.group3);
    if (k.alpha) {
        uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (k.colorMap) {
        // libtiff takes the length of each channel from BitsPerSample, which therefore has to be
        // set already. For 4 bits that is 16 entries per channel, 48 values in all, with red,
        // green and blue one after the other.
        const size_t n = size_t(1) << k.bits;
        std::vector<uint16_t> map(3 * n);
        for (size_t i = 0; i < n; ++i) {
            // The ramps wrap at 16 bits; each channel has its own step, so a mix-up of channels
            // changes the colours.
            map[i] = uint16_t(i * 0x1357);
            map[n + i] = uint16_t(0xFFFF - i * 0x0911);
            map[2 * n + i] = uint16_t(i * 0x2222);
        }
        // libtiff copies the three arrays, so map may go out of scope here.
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    if (k.ycbcr) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, k.subH, k.subV);
        TIFFSetField(tif, TIFFTAG_YCBCRPOSITIONING, 1);
    }
    if (k.texts) {
        TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "a seed page");
        TIFFSetField(tif, TIFFTAG_ARTIST, "vxfuzz");
        TIFFSetField(tif, TIFFTAG_DATETIME, "2024:01:02 03:04:05");
        // Per centimetre, 118 and 59 are about 300 and 150 dots per inch, so a reader has to
        // convert the unit, and the two axes differ.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 118.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 59.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    }
    if (k.pages > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(k.pages));
    }

    // With separate planes a row holds one sample per pixel and there are as many planes as
    // samples. A 24 pixel RGB row is 72 bytes in one plane when packed, or 24 bytes in each of
    // three planes.
    const uint32_t samplesInRow = k.planar == 2 ? 1 : k.samples;
    const uint32_t planes = k.planar == 2 ? k.samples : 1;
    const bool bw = k.bits == 1 && k.samples == 1;
    if (k.ycbcr && k.planar == 2) {
        // Planes of their own sizes: luma of the page, chroma of the blocks,
        // each plane in strips of the same page rows.
        const uint32_t rows = k.rowsPerStrip ? k.rowsPerStrip : k.height;
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
        // Rounded up, so a short last strip counts: 16 rows in strips of 6 make 3 strips, the last
        // with 4 rows.
        const uint32_t strips = (k.height + rows - 1) / rows;
        for (uint32_t plane = 0; plane < 3; ++plane)
            for (uint32_t s = 0; s < strips; ++s) {
                // Luma is not subsampled. Chroma sizes are rounded up to whole blocks: a 23 by 13
                // page with 2 by 2 blocks has 12 by 7 chroma samples. A rowsPerStrip given here
                // should be a multiple of subV, as in the table below (6 with 2, 8 with 4), so
                // that no block straddles two strips.
                const uint32_t h = plane ? k.subH : 1, v = plane ? k.subV : 1;
                const uint32_t stripRows = std::min(rows, k.height - s * rows);
                Bytes samples = pattern(size_t((k.width + h - 1) / h) * ((stripRows + v - 1) / v), 11 + plane + s);
                // Strips are numbered through one plane after the other: with 3 strips per plane,
                // the second plane starts at strip 3.
                if (TIFFWriteEncodedStrip(tif, plane * strips + s, samples.data(), tmsize_t(samples.size())) < 0)
                    return false;
            }
        return TIFFWriteDirectory(tif) == 1;
    }
    if (k.ycbcr) {
        // Raw data units: two Y, then Cb and Cr, for every pair of pixels.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.height);
        // The size is fixed to blocks of 2 by 1 and an even width, so a packed kind must keep the
        // default subH and subV. A 24 by 16 page gives 12 * 4 * 16 = 768 bytes, written as one
        // strip.
        Bytes units = pattern(size_t(k.width / 2) * 4 * k.height, 7 + page);
        return TIFFWriteEncodedStrip(tif, 0, units.data(), tmsize_t(units.size())) >= 0 && TIFFWriteDirectory(tif);
    }
    // Bits are rounded up to a byte for each row: 23 samples of 10 bits are 230 bits, which take
    // 29 bytes. The product is made in 64 bits so that it cannot overflow before the division.
    const uint32_t line = uint32_t((uint64_t(k.width) * samplesInRow * k.bits + 7) / 8);
    const size_t dataBytes = size_t(line) * k.height * planes;
    // All planes lie one behind the other in this buffer; both the tile and the strip route find a
    // row at (plane * height + y) * line.
    const Bytes data = bw ? bilevel(k.width, k.height, uint32_t(page))
                          : k.grain ? grain(dataBytes, 3 + page) : pattern(dataBytes, 3 + page);
    if (k.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, k.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, k.tile);
        const uint32_t tileLine = uint32_t((uint64_t(k.tile) * samplesInRow * k.bits + 7) / 8);
        Bytes tile(size_t(tileLine) * k.tile);
        // For samples narrower than a byte this division could give 0, and the copy below would
        // then leave the tiles blank.
        const uint32_t pixelBytes = samplesInRow * k.bits / 8;  // tiles are byte-aligned kinds only
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < k.height; ty += k.tile)
                for (uint32_t tx = 0; tx < k.width; tx += k.tile) {
                    // Tiles at the right and bottom edges are written in full size though the page
                    // fills only part of them. Clearing first keeps pixels of the previous tile
                    // out of that margin: at 40 by 20 with tiles of 16, the last column uses 8
                    // pixels and the last row of tiles 4 lines.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = 0; y < k.tile && ty + y < k.height; ++y)
                        for (uint32_t x = 0; x < k.tile && tx + x < k.width; ++x)
                            std::memcpy(&tile[size_t(y) * tileLine + size_t(x) * pixelBytes],
                                        &data[(size_t(plane) * k.height + ty + y) * line + size_t(tx + x) * pixelBytes],
                                        pixelBytes);
                    // libtiff finds the tile from the pixel position and the plane, so tx and ty
                    // are passed as pixels and not as tile numbers.
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) return false;
                }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip ? k.rowsPerStrip : k.height);
        // Each row goes through a copy because libtiff may swap the bytes of the buffer it is
        // given in place, as it does for 16-bit samples in a file of the other byte order, and
        // data is const.
        Bytes row(line);
        // Planes are the outer loop because each plane has its own strips, and a compressed strip
        // has to be filled row after row without going back.
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < k.height; ++y) {
                std::memcpy(row.data(), &data[(size_t(plane) * k.height + y) * line], line);
                if (TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)) < 0) return false;
            }
    }
    // This also starts a new, empty directory, which is why every page sets all of its tags again.
    return TIFFWriteDirectory(tif) == 1;
}

// Writes the pages of a kind to path and returns the bytes, or nothing when a page failed. The
// file stays on disk, where main hands it to emitFaxSeed before the next kind overwrites it.
Bytes writeKind(const Kind& k, const std::string& path) {
    // In libtiff's mode string b means big-endian, not binary; l means little-endian and 8 asks
    // for BigTIFF, so a Motorola BigTIFF is opened with wb8.
    const std::string mode = std::string(k.motorola ? "wb" : "wl") + (k.bigTiff ? "8" : "");
    TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
    if (tif == nullptr) return {};
    bool ok = true;
    for (int page = 0; page < k.pages && ok; ++page) ok = writePage(tif, k, page);
    // Closing comes before reading back, since libtiff may hold data and directory until then; it
    // is needed on failure too, to release the handle.
    TIFFClose(tif);
    return ok ? readAll(path) : Bytes();
}

// The Group 3/4 strips of a file as a fuzz_fax input, when it has them.
void emitFaxSeed(const std::string& name, const std::string& path) {
    // The handlers belong to the whole process: after the first call libtiff's errors are silent
    // in the writing code too, and failures show only in return values.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return;
    uint16_t compression = 1, fillOrder = 1;
    // TIFFGetField leaves its variable alone when a tag is absent, so a missing width or height
    // stays 0 and is refused below.
    uint32_t width = 0, height = 0, rowsPerStrip = 0, group3 = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &group3);
    const bool fax = compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4;
    // Group 3 and Group 4 pages in strips go on; tiled pages, other codings and pages larger than
    // 2048 by 768 are left out without a message.
    if (!fax || TIFFIsTiled(tif) || width == 0 || width > 2048 || height == 0 || height > 768) {
        TIFFClose(tif);
        return;
    }
    const uint32_t strips = TIFFNumberOfStrips(tif);
    Bytes data;
    std::vector<size_t> ends;
    // At most four strips of up to 1 MiB each. An empty, too large or unreadable strip ends the
    // collection, and those gathered before it are still used.
    for (uint32_t s = 0; s < strips && s < 4; ++s) {
        const tmsize_t size = TIFFRawStripSize(tif, s);
        if (size <= 0 || size > (1 << 20)) break;
        Bytes strip(static_cast<size_t>(size));
        if (TIFFReadRawStrip(tif, s, strip.data(), size) < 0) break;
        data.insert(data.end(), strip.begin(), strip.end());
        // Ends are running totals: strips of 100, 50 and 30 bytes give 100, 150 and 180.
        ends.push_back(data.size());
    }
    TIFFClose(tif);
    if (ends.empty()) return;
    // 2 stands for Group 4, 1 for Group 3 with two-dimensional rows and 0 for Group 3 with
    // one-dimensional rows. Only bit 0 of the options decides: a value of 5, which also asks for
    // fill bits, still gives 1.
    const uint8_t coding = compression == COMPRESSION_CCITTFAX4 ? 2 : ((group3 & 1) ? 1 : 0);
    // Sizes are stored less one, low byte first: a width of 61 becomes 60, 0 and a width of 2048
    // becomes 0xFF, 0x07.
    const uint16_t widthChoice = uint16_t(width - 1);
    const uint16_t heightChoice = uint16_t(height - 1);
    Bytes prefix = {coding, uint8_t(fillOrder == 2 ? FAX_LSB_FIRST | FAX_TOP_DOWN : FAX_TOP_DOWN),
                    uint8_t(widthChoice), uint8_t(widthChoice >> 8), 0,
                    uint8_t(heightChoice), uint8_t(heightChoice >> 8),
                    uint8_t(rowsPerStrip >= height ? 0 : rowsPerStrip % 40), uint8_t(ends.size() - 1)};
    // The cuts between strips are given in 256ths of the data, rounded down: ends of 100, 200 and
    // 300 give 85, 170 and 0. The last end is not stored, being the end of the data; as a fraction
    // it would be 256 and not fit a byte. The division cannot fail, because every strip kept has
    // at least one byte.
    for (size_t i = 0; i < 3; ++i)
        prefix.push_back(i + 1 < ends.size() ? uint8_t(ends[i] * 256 / data.size()) : 0);
    prefix.push_back(0);  // extra
    prefix.push_back(0);  // no stop
    emit("fax", name, prefix, data);
}

// A file as a seed of the reading targets, with a few sets of choices each.
void emitReadSeeds(const std::string& name, const Bytes& file) {
    emit("info", name, {1, 0}, file);
    emit("info", name + "-p3-stamp", {3, 2}, file);
    emit("info", name + "-keep", {1, 1}, file);
    emit("load", name, {7, 0, 1, 0, 0, 0, 0, 7, 0}, file);
    emit("load", name + "-keep24", {9, 2, 2, 0, 0, 0, 0, 9, 0}, file);
    emit("load", name + "-init", {7, 1, 1, 16, 0, 8, 0, 7, 0}, file);
    // The tag selector is low byte first, and its top bit picks from the target's table: 0x8005 is
    // entry 5, tag 266. The rest ask for page 1, comment 3, the first format and a buffer of 1 +
    // 40 bytes. If kTags is reordered, these seeds ask for other tags.
    emit("tag_comment", name, {1, 0x05, 0x80, 3, 0, 40}, file);
    // Entry 34 of the table, tag 530, and comment index 22, which lies in the second valid range
    // of 21 to 67.
    emit("tag_comment", name + "-exif", {1, 0x22, 0x80, 22, 0, 20}, file);
    // Entry 27 of the table, tag 320, on page 2, with the largest buffer the target can choose, 64
    // bytes.
    emit("tag_comment", name + "-p2", {2, 0x1b, 0x80, 45, 0, 63}, file);
}

// The table of pages written by libtiff. Names become file names, so they must be unique; a new
// kind has to keep to what writePage supports for tiles and YCbCr.
std::vector<Kind> libtiffKinds() {
    std::vector<Kind> kinds;
    auto add = [&](Kind k) { kinds.push_back(k); };
    // Base of the bilevel kinds: 0 is white, and a width of 61 leaves 3 unused bits at the end of
    // each row.
    Kind bw;
    bw.bits = 1;
    bw.photometric = 0;
    bw.width = 61;
    bw.height = 23;
    { Kind k = bw; k.name = "bw-none"; k.rowsPerStrip = 4; add(k); }
    { Kind k = bw; k.name = "bw-packbits"; k.photometric = 1; k.compression = COMPRESSION_PACKBITS; add(k); }
    { Kind k = bw; k.name = "bw-lzw"; k.compression = COMPRESSION_LZW; k.rowsPerStrip = 7; add(k); }
    { Kind k = bw; k.name = "bw-mh"; k.compression = COMPRESSION_CCITTRLE; add(k); }
    { Kind k = bw; k.name = "bw-mh-strips"; k.compression = COMPRESSION_CCITTRLE; k.rowsPerStrip = 5; k.fillOrder = 2; add(k); }
    { Kind k = bw; k.name = "bw-g3-1d"; k.compression = COMPRESSION_CCITTFAX3; add(k); }
    { Kind k = bw; k.name = "bw-g3-2d"; k.compression = COMPRESSION_CCITTFAX3; k.group3 = 1; add(k); }
    { Kind k = bw; k.name = "bw-g3-fill"; k.compression = COMPRESSION_CCITTFAX3; k.group3 = 5; k.rowsPerStrip = 9; add(k); }
    { Kind k = bw; k.name = "bw-g4"; k.compression = COMPRESSION_CCITTFAX4; add(k); }
    { Kind k = bw; k.name = "bw-g4-lsb"; k.compression = COMPRESSION_CCITTFAX4; k.fillOrder = 2; k.rowsPerStrip = 6; add(k); }
    { Kind k = bw; k.name = "bw-g4-motorola"; k.compression = COMPRESSION_CCITTFAX4; k.motorola = true; k.orientation = 8; add(k); }
    { Kind k; k.name = "grey2"; k.bits = 2; add(k); }
    { Kind k; k.name = "grey4-lzw"; k.bits = 4; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "grey8"; k.rowsPerStrip = 3; k.texts = true; add(k); }
    { Kind k; k.name = "grey8-lzw-pred"; k.compression = COMPRESSION_LZW; k.predictor = 2; add(k); }
    { Kind k; k.name = "grey8-packbits"; k.compression = COMPRESSION_PACKBITS; k.rowsPerStrip = 5; add(k); }
    { Kind k; k.name = "grey8-white"; k.photometric = 0; k.motorola = true; add(k); }
    { Kind k; k.name = "grey16"; k.bits = 16; add(k); }
    // Wide and floating-point samples, reduced to bytes on load; pattern
    // bytes make floats of every kind (NaN, infinities, subnormals).
    { Kind k; k.name = "grey16-lzw-pred-motorola"; k.bits = 16; k.compression = COMPRESSION_LZW; k.predictor = 2; k.motorola = true; add(k); }
    { Kind k; k.name = "grey10"; k.bits = 10; k.width = 23; add(k); }
    { Kind k; k.name = "rgb16-planar-deflate-pred"; k.bits = 16; k.samples = 3; k.photometric = 2; k.planar = 2; k.compression = COMPRESSION_ADOBE_DEFLATE; k.predictor = 2; add(k); }
    { Kind k; k.name = "rgba16-tiles-lzw"; k.bits = 16; k.samples = 4; k.photometric = 2; k.alpha = true; k.tile = 16; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "cmyk16-packbits"; k.bits = 16; k.samples = 4; k.photometric = 5; k.compression = COMPRESSION_PACKBITS; add(k); }
    { Kind k; k.name = "grey32-signed"; k.bits = 32; k.sampleFormat = SAMPLEFORMAT_INT; add(k); }
    { Kind k; k.name = "float16-lzw-fpred"; k.bits = 16; k.sampleFormat = SAMPLEFORMAT_IEEEFP; k.compression = COMPRESSION_LZW; k.predictor = 3; add(k); }
    { Kind k; k.name = "float32-rgb-deflate-fpred"; k.bits = 32; k.samples = 3; k.photometric = 2; k.sampleFormat = SAMPLEFORMAT_IEEEFP; k.compression = COMPRESSION_ADOBE_DEFLATE; k.predictor = 3; add(k); }
    { Kind k; k.name = "float64-motorola"; k.bits = 64; k.sampleFormat = SAMPLEFORMAT_IEEEFP; k.motorola = true; add(k); }
    { Kind k; k.name = "pal4"; k.bits = 4; k.photometric = 3; k.colorMap = true; add(k); }
    { Kind k; k.name = "pal8-lzw"; k.photometric = 3; k.colorMap = true; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "pal8-motorola"; k.photometric = 3; k.colorMap = true; k.motorola = true; add(k); }
    { Kind k; k.name = "rgb"; k.samples = 3; k.photometric = 2; k.rowsPerStrip = 4; add(k); }
    { Kind k; k.name = "rgb-lzw-pred"; k.samples = 3; k.photometric = 2; k.compression = COMPRESSION_LZW; k.predictor = 2; add(k); }
    // One strip of grain: tables that grow to 12-bit codes and clear.
    { Kind k; k.name = "rgb-lzw-grain"; k.samples = 3; k.photometric = 2; k.width = 128; k.height = 96; k.rowsPerStrip = 96; k.grain = true; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "rgb-packbits"; k.samples = 3; k.photometric = 2; k.compression = COMPRESSION_PACKBITS; add(k); }
    { Kind k; k.name = "rgb-planar"; k.samples = 3; k.photometric = 2; k.planar = 2; k.rowsPerStrip = 8; add(k); }
    { Kind k; k.name = "rgb-planar-lzw"; k.samples = 3; k.photometric = 2; k.planar = 2; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "rgba"; k.samples = 4; k.photometric = 2; k.alpha = true; add(k); }
    { Kind k; k.name = "rgb-tiles"; k.samples = 3; k.photometric = 2; k.tile = 16; k.width = 40; k.height = 20; add(k); }
    { Kind k; k.name = "rgb-tiles-lzw"; k.samples = 3; k.photometric = 2; k.tile = 16; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "grey-tiles-motorola"; k.tile = 16; k.width = 33; k.motorola = true; add(k); }
    { Kind k; k.name = "rgb-motorola-lzw"; k.samples = 3; k.photometric = 2; k.compression = COMPRESSION_LZW; k.motorola = true; add(k); }
    { Kind k; k.name = "cmyk"; k.samples = 4; k.photometric = 5; add(k); }
    { Kind k; k.name = "cmyk-lzw"; k.samples = 4; k.photometric = 5; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "cmyk1"; k.samples = 4; k.bits = 1; k.photometric = 5; add(k); }
    { Kind k; k.name = "ycbcr"; k.samples = 3; k.photometric = 6; k.ycbcr = true; add(k); }
    { Kind k; k.name = "cielab"; k.samples = 3; k.photometric = 8; add(k); }
    { Kind k; k.name = "ycbcr22-planar"; k.samples = 3; k.photometric = 6; k.ycbcr = true; k.planar = 2; k.subV = 2; k.width = 23; k.height = 13; add(k); }
    { Kind k; k.name = "ycbcr42-planar-lzw"; k.samples = 3; k.photometric = 6; k.ycbcr = true; k.planar = 2; k.subH = 4; k.subV = 2; k.rowsPerStrip = 6; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "ycbcr11-planar-packbits-motorola"; k.samples = 3; k.photometric = 6; k.ycbcr = true; k.planar = 2; k.subH = 1; k.compression = COMPRESSION_PACKBITS; k.motorola = true; add(k); }
    { Kind k; k.name = "ycbcr44-planar-deflate"; k.samples = 3; k.photometric = 6; k.ycbcr = true; k.planar = 2; k.subH = 4; k.subV = 4; k.rowsPerStrip = 8; k.compression = COMPRESSION_ADOBE_DEFLATE; add(k); }
    { Kind k; k.name = "pages3"; k.pages = 3; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "grey8-jpeg"; k.compression = COMPRESSION_JPEG; k.rowsPerStrip = 8; add(k); }
    { Kind k; k.name = "rgb-jpeg"; k.samples = 3; k.photometric = 2; k.compression = COMPRESSION_JPEG; add(k); }
    { Kind k; k.name = "rgb-tiles-jpeg"; k.samples = 3; k.photometric = 2; k.tile = 16; k.compression = COMPRESSION_JPEG; add(k); }
    { Kind k; k.name = "grey8-deflate"; k.compression = COMPRESSION_ADOBE_DEFLATE; k.rowsPerStrip = 5; add(k); }
    { Kind k; k.name = "rgb-deflate-pred"; k.samples = 3; k.photometric = 2; k.compression = COMPRESSION_DEFLATE; k.predictor = 2; add(k); }
    { Kind k; k.name = "rgb-tiles-deflate"; k.samples = 3; k.photometric = 2; k.tile = 16; k.compression = COMPRESSION_ADOBE_DEFLATE; add(k); }
    { Kind k = bw; k.name = "bw-pages3-g4"; k.pages = 3; k.compression = COMPRESSION_CCITTFAX4; k.motorola = true; add(k); }
    { Kind k; k.name = "bigtiff-pages3-texts"; k.bigTiff = true; k.pages = 3; k.texts = true; k.rowsPerStrip = 5; k.compression = COMPRESSION_LZW; add(k); }
    { Kind k; k.name = "bigtiff-rgb-tiles-motorola"; k.bigTiff = true; k.motorola = true; k.samples = 3; k.photometric = 2; k.tile = 16; k.width = 40; k.height = 20; add(k); }
    { Kind k; k.name = "bigtiff-pal4"; k.bigTiff = true; k.bits = 4; k.photometric = 3; k.colorMap = true; add(k); }
    // Orientation 1 is the normal one; 2 to 8 are the mirrored and turned ones. Sides of 13 and 7
    // make a swap of rows and columns change the shape of the page.
    for (uint16_t o = 2; o <= 8; ++o) {
        // Kind keeps only a pointer to its name, so the strings have to live on after the return.
        // Arrays of fixed size never move them, which a growing vector could do; o serves directly
        // as the index, up to 8.
        static std::string names[9];
        names[o] = "rgb-orientation" + std::to_string(o);
        Kind k;
        k.name = names[o].c_str();
        k.samples = 3;
        k.photometric = 2;
        k.orientation = o;
        k.width = 13;
        k.height = 7;
        add(k);
        static std::string bwNames[9];
        bwNames[o] = "bw-g3-orientation" + std::to_string(o);
        Kind b = bw;
        b.name = bwNames[o].c_str();
        b.compression = COMPRESSION_CCITTFAX3;
        b.orientation = o;
        add(b);
    }
    return kinds;
}

// Old-style JPEG pages whose JPEGInterchangeFormat holds a whole stream:
// the stream is the strip of a JPEG page libtiff writes with its tables in
// the strip, put into a little-endian page of compression 6 by hand.
Bytes oldJpegFile(uint16_t photometric, uint16_t samples, uint16_t subV, const std::string& scratch) {
    const uint32_t width = 24, height = 16;
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    if (tif == nullptr) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    // Known to libtiff only after the JPEG codec is set. With 0 the tables stay inside the strip,
    // so the strip is a complete stream that can stand alone.
    TIFFSetField(tif, TIFFTAG_JPEGTABLESMODE, 0);
    // One strip for the page, so that strip 0 holds the whole picture.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    if (photometric == PHOTOMETRIC_YCBCR) {
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, subV);
        // Lets the rows below be plain RGB; libtiff converts and subsamples them itself. Otherwise
        // it would expect subsampled YCbCr data.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const uint16_t inSamples = photometric == PHOTOMETRIC_YCBCR ? 3 : samples;
    Bytes pixels = pattern(size_t(width) * height * inSamples, 21);
    bool ok = true;
    for (uint32_t y = 0; y < height && ok; ++y)
        ok = TIFFWriteScanline(tif, pixels.data() + size_t(y) * width * inSamples, y, 0) == 1;
    TIFFClose(tif);
    if (!ok || (tif = TIFFOpen(scratch.c_str(), "r")) == nullptr) return {};
    // A negative size, libtiff's answer on error, becomes 0 here and not a huge allocation; the
    // empty stream is then refused on the next line.
    Bytes stream(size_t(std::max<tmsize_t>(TIFFRawStripSize(tif, 0), 0)));
    ok = !stream.empty() && TIFFReadRawStrip(tif, 0, stream.data(), tmsize_t(stream.size())) == tmsize_t(stream.size());
    TIFFClose(tif);
    if (!ok) return {};

    // The header: little-endian mark, 42, and four bytes for the directory offset, filled in once
    // it is known.
    Bytes file = {'I', 'I', 42, 0, 0, 0, 0, 0};
    // Overwrites n bytes, low byte first, and never grows the file, so the space must exist before
    // it is called.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) file[at + i] = uint8_t(v >> (8 * i));
    };
    const uint32_t at = uint32_t(file.size());
    file.insert(file.end(), stream.begin(), stream.end());
    // TIFF wants directories at even offsets; the three 16-bit values that follow keep the length
    // even.
    if (file.size() % 2) file.push_back(0);
    const uint32_t bits = uint32_t(file.size());
    for (int i = 0; i < 3; ++i) file.insert(file.end(), {8, 0});
    struct Entry { uint16_t tag, type; uint32_t count, value; };
    // Entries must stand in ascending tag order, which the later 530 keeps. Three bit depths need
    // 6 bytes and do not fit the 4-byte value field, so that entry holds their offset, while a
    // single one is stored directly. Tags 273 and 513 both point at the same stream, and 279 and
    // 514 both give its length.
    std::vector<Entry> entries = {
        {256, 3, 1, width}, {257, 3, 1, height}, {258, 3, samples, samples == 1 ? 8 : bits}, {259, 3, 1, 6},
        {262, 3, 1, photometric}, {273, 4, 1, at}, {277, 3, 1, samples}, {278, 3, 1, height},
        {279, 4, 1, uint32_t(stream.size())}, {284, 3, 1, 1}, {513, 4, 1, at}, {514, 4, 1, uint32_t(stream.size())},
    };
    // Two 16-bit values packed in one field, the horizontal factor first: with subV 2 the bytes
    // are 2, 0, 2, 0.
    if (photometric == PHOTOMETRIC_YCBCR) entries.push_back({530, 3, 2, 2u | uint32_t(subV) << 16});
    const uint32_t ifd = uint32_t(file.size());
    put(4, ifd, 4);
    // Room for the entry count, 12 bytes per entry and the offset of the next directory, whose
    // four bytes stay 0 to end the chain. With 13 entries that is 162 bytes.
    file.resize(file.size() + 2 + 12 * entries.size() + 4, 0);
    put(ifd, uint32_t(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        put(e, entries[i].tag, 2);
        put(e + 2, entries[i].type, 2);
        put(e + 4, entries[i].count, 4);
        put(e + 8, entries[i].value, 4);
    }
    return file;
}

// The choice bytes of fuzz_save (see its body) before the comments.
Bytes saveChoices(uint8_t width, uint8_t height, size_t depthIndex, size_t formatIndex, uint8_t options,
                  uint8_t mode, uint8_t palette, uint32_t seed) {
    // Always 16 bytes. Width and height are stored less one, so a page 9 wide gives 8 and neither
    // may be 0; the seed goes low byte first.
    return {uint8_t(width - 1), uint8_t(height - 1), uint8_t(depthIndex), uint8_t(formatIndex), options, mode,
            palette, 5, 4, uint8_t(seed), uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24),
            0, 72, 0};
}

// Three comments: a text, an EXIF rational and a GPS reference.
void appendComments(Bytes& choices) {
    // The leading 3 is the number of comments; a seed without comments has a single 0 in this
    // place.
    const Bytes comments = {3, 3, 0x85, 's', 'e', 'e', 'd', 's', 0,      // ImageDescription, 6 bytes
                            33, 0x80, 1, 0, 0, 0, 10, 0, 0, 0,            // FocalLength 1/10
                            42, 0x80, 'N', 0};                            // GPSLatitudeRef
    choices.insert(choices.end(), comments.begin(), comments.end());
}

// Saves one page through the fuzz host and returns the file.
Bytes savedFile(const std::string& path, int32_t width, int32_t height, int32_t bits, int32_t format,
                vxfuzz::PaletteKind palette, CommentTable* comments) {
    // Seeded from depth and format alone, not from a clock, so that a rerun starts from the same
    // values.
    vxfuzz::Random random(uint32_t(bits * 131 + format));
    vxfuzz::SourceBitmap source;
    if (!source.make(width, height, bits, palette, random)) return {};
    source.bitmap.xResolution = 300;
    source.bitmap.yResolution = 150;
    vxfuzz::SaveHost host;
    host.pages[0] = &source;
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &source.bitmap;
    request.bitsPerPixel = bits;
    request.format = format;
    request.options.pageNumber = 1;
    request.comments = comments;
    vxfuzz::attachSaveHost(request, host);
    const int32_t result = fltSave(&request);
    // The host lives on this stack frame, so the global pointer has to be cleared before the
    // function returns.
    vxfuzz::currentSaveHost() = nullptr;
    return result == 1 ? readAll(path) : Bytes();
}

void saveSeeds(const std::string& scratch) {
    CommentTable table{};
    static const char description[] = "written by fltSave";
    static const uint32_t exposure[2] = {1, 250};
    static const char latitudeRef[2] = {'S', 0};
    table.values[3] = description;
    // The length includes the closing zero: 18 letters and spaces and one more make 19.
    table.lengths[3] = sizeof description;
    table.values[34] = exposure;
    // A rational is two 32-bit numbers, here 1/250, hence 8 bytes.
    table.lengths[34] = 8;
    table.values[42] = latitudeRef;
    table.lengths[42] = 2;
    for (size_t f = 0; f < vxfuzz::kFormatCount; ++f) {
        const int32_t format = vxfuzz::kFormats[f];
        for (size_t d = 0; d < vxfuzz::kDepthCount; ++d) {
            const int32_t bits = vxfuzz::kDepths[d];
            // The range test counts on the identifiers from FMT_CCITT_G3_1D to FMT_CCITT_G4 being
            // consecutive.
            const bool bilevel = format == FMT_CCITT || (format >= FMT_CCITT_G3_1D && format <= FMT_CCITT_G4);
            const bool cmyk = format == FMT_TIF_CMYK || format == FMT_TIF_LZW_CMYK || format == FMT_TIF_PACKBITS_CMYK;
            const bool ycc = format == FMT_TIF_YCC || format == FMT_TIF_LZW_YCC || format == FMT_TIF_PACKBITS_YCC ||
                             format == FMT_TIF_EXIF_YCC;
            // Skips pairs of format and depth: fax formats keep depth 1, CMYK formats 24 and 32,
            // YCC formats 24. FMT_TIF_EXIF is in none of the three groups and goes through all
            // eleven depths.
            if ((bilevel && bits != 1) || (cmyk && bits < 24) || (ycc && bits != 24)) continue;
            const std::string name = "save-f" + std::to_string(format) + "-d" + std::to_string(bits);
            // The save target's own seeds: the same request as choice bytes.
            Bytes choices = saveChoices(uint8_t(7 + d), uint8_t(5 + f % 7), d, f, 0, 0, bits == 1 ? 2 : 0,
                                        uint32_t(f * 17 + d));
            appendComments(choices);
            // Written before the save is tried, so this seed exists even when fltSave refuses the
            // request; only the seeds that need a finished file are skipped then.
            emit("save", name, choices, {});
            // Files for the reading targets.
            const Bytes file = savedFile(scratch, 19, 11, bits, format,
                                         bits == 1 ? vxfuzz::PaletteKind::BlackWhite : vxfuzz::PaletteKind::Random,
                                         &table);
            if (file.empty()) continue;
            emitReadSeeds(name, file);
            // Append a further page to it.
            Bytes append = saveChoices(9, 4, d, f, 0, 1, 0, 99);
            append.push_back(0);  // no comments
            // Here the saved file is the body behind the choices, while the seed above has no
            // body.
            emit("save", name + "-append", append, file);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [<corpus folder>]\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // One file used in turn by all the writers below. The process id keeps two runs at the same
    // time apart.
    const std::string scratch = (fs::temp_directory_path() / ("vxfuzz-seed-" + std::to_string(getpid()) + ".tif")).string();
    TIFFSetWarningHandler(nullptr);

    for (const Kind& k : libtiffKinds()) {
        const Bytes file = writeKind(k, scratch);
        // A kind that libtiff cannot write, for example because a codec was not built in, costs
        // only its own seeds; the run goes on and still ends with 0.
        if (file.empty()) {
            std::fprintf(stderr, "fuzz_seeds: libtiff could not write %s\n", k.name);
            continue;
        }
        emitReadSeeds(std::string("libtiff-") + k.name, file);
        // Reads the scratch file itself and not the bytes in memory, so it has to follow writeKind
        // before anything else is written there.
        emitFaxSeed(std::string("libtiff-") + k.name, scratch);
    }
    const struct { const char* name; uint16_t photometric, samples, subV; } oldJpegs[] = {
        {"ojpeg-ycbcr22", PHOTOMETRIC_YCBCR, 3, 2}, {"ojpeg-ycbcr21", PHOTOMETRIC_YCBCR, 3, 1},
        {"ojpeg-grey", PHOTOMETRIC_MINISBLACK, 1, 1}};
    for (const auto& o : oldJpegs) {
        const Bytes file = oldJpegFile(o.photometric, o.samples, o.subV, scratch);
        if (file.empty()) {
            std::fprintf(stderr, "fuzz_seeds: libtiff could not write %s\n", o.name);
            continue;
        }
        emitReadSeeds(o.name, file);
    }
    saveSeeds(scratch);

    if (argc > 2 && fs::is_directory(argv[2])) {
        for (const auto& entry : fs::recursive_directory_iterator(argv[2])) {
            // Files over 64 KiB are left out, which keeps the seeds small.
            if (!entry.is_regular_file() || entry.file_size() > (64u << 10)) continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".tif" && ext != ".tiff" && ext != ".TIF" && ext != ".TIFF") continue;
            // The name of the containing folder goes into the seed's name, so that files of the
            // same name from different folders do not replace each other: a/b/x.tif becomes
            // corpus-b-x.tif.
            const std::string name = "corpus-" + entry.path().parent_path().filename().string() + "-" +
                                     entry.path().filename().string();
            emitReadSeeds(name, readAll(entry.path().string()));
            emitFaxSeed(name, entry.path().string());
        }
    }
    std::remove(scratch.c_str());
    std::printf("fuzz_seeds: %d seeds written under %s\n", g_written, g_out.c_str());
    return 0;
}
