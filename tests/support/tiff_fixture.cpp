/*
 * Writes TIFF files with libtiff from page descriptions and reads files back through it as raw
 * samples, palette colours or RGBA. writeTiff opens the file and runs writePage for each page
 * until one fails; the readers go through openPage, which selects a 1-based page, and return an
 * empty vector on failure. For separate planes, the raw data holds one whole plane after another,
 * both when writing and when reading. LibtiffDiagnostics installs process-wide handlers that count
 * libtiff's messages, and nested scopes share one set of counts.
 */
#include "support/tiff_fixture.h"
#include "support/tiff_fixture_fields.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

namespace vxtest {

namespace {
std::mutex diagMutex;
// diagDepth is the number of live LibtiffDiagnostics objects; the handlers are installed while it
// is above zero.
int diagErrors = 0, diagWarnings = 0, diagDepth = 0;
std::string diagLast;
TIFFErrorHandler savedError = nullptr, savedWarning = nullptr;

void onError(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    // Formatting happens before the lock is taken; vsnprintf cuts messages at 511 characters and
    // still terminates them.
    vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> lock(diagMutex);
    ++diagErrors;
    diagLast = std::string(module ? module : "") + ": " + buf;
}
void onWarning(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> lock(diagMutex);
    ++diagWarnings;
    // Errors and warnings share diagLast, so after an error the last text may come from a later
    // warning.
    diagLast = std::string(module ? module : "") + ": " + buf;
}
}  // namespace

LibtiffDiagnostics::LibtiffDiagnostics() {
    std::lock_guard<std::mutex> lock(diagMutex);
    // Only the outermost object resets the counts and saves the old handlers. A nested one would
    // otherwise save onError as the handler to restore, and it sees the totals gathered since the
    // outer scope began.
    if (diagDepth++ == 0) {
        diagErrors = diagWarnings = 0;
        diagLast.clear();
        savedError = TIFFSetErrorHandler(onError);
        savedWarning = TIFFSetWarningHandler(onWarning);
    }
}
LibtiffDiagnostics::~LibtiffDiagnostics() {
    std::lock_guard<std::mutex> lock(diagMutex);
    if (--diagDepth == 0) {
        TIFFSetErrorHandler(savedError);
        TIFFSetWarningHandler(savedWarning);
    }
}
int LibtiffDiagnostics::errors() const { return diagErrors; }
int LibtiffDiagnostics::warnings() const { return diagWarnings; }
std::string LibtiffDiagnostics::last() const { return diagLast; }

// Rounds a row up to whole bytes, counting one sample per pixel for separate planes. Five pixels
// of three 4-bit samples are 60 bits, so 67 / 8 = 8 bytes. The product is taken in 64 bits so that
// large widths do not overflow before the division.
uint32_t scanlineBytes(const TiffPage& p) {
    uint64_t samples = p.planar == 2 ? 1 : p.samplesPerPixel;
    return uint32_t((uint64_t(p.width) * samples * p.bitsPerSample + 7) / 8);
}

static bool writePage(TIFF* tif, const TiffPage& p, int pageIndex, int pageCount) {
    uint64_t exifOffset = 0, gpsOffset = 0;
    // The sub-directories come first because their offsets are values of fields in this page's
    // directory; an offset still 0 means there is none, and its field is left out.
    if (!writeSubDirectories(tif, p, &exifOffset, &gpsOffset)) return false;
    if (exifOffset) TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    if (gpsOffset) TIFFSetField(tif, TIFFTAG_GPSIFD, gpsOffset);
    if (!setPrivateTags(tif, p)) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, p.planar);
    // From here on, a zero or empty member leaves its field out of the file.
    if (p.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, p.orientation);
    if (p.fillOrder) TIFFSetField(tif, TIFFTAG_FILLORDER, p.fillOrder);
    if (p.sampleFormat) TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
    // The predictor and the Group 3 options are fields a codec adds when COMPRESSION is set, so
    // both have to follow it.
    if (p.predictor) TIFFSetField(tif, TIFFTAG_PREDICTOR, p.predictor);
    if (p.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, p.group3Options);
    if (!p.colorMap.empty()) {
        // The map is all reds, then all greens, then all blues: 768 values give n = 256. libtiff
        // takes no length but reads 2^bits entries from each pointer, so BITSPERSAMPLE must be set
        // before and n must match it.
        size_t n = p.colorMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, p.colorMap.data(), p.colorMap.data() + n,
                     p.colorMap.data() + 2 * n);
    }
    if (!p.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()),
                     p.extraSamples.data());
    if (p.ycbcrSubH) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, p.ycbcrSubH, p.ycbcrSubV);
    if (p.resolutionUnit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
    if (p.xResolution > 0) TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xResolution);
    if (p.yResolution > 0) TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yResolution);
    for (const auto& t : p.texts) TIFFSetField(tif, t.first, t.second.c_str());
    if (pageCount > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // The page index counts from 0, so the second of three pages is stored as 1, 3.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(pageIndex), uint16_t(pageCount));
    }

    const uint32_t line = scanlineBytes(p);
    const uint32_t planes = p.planar == 2 ? p.samplesPerPixel : 1;
    // Checked before any pixel is copied, as the loops below index p.data without bounds checks.
    // For 10 x 4 pixels of three 8-bit samples, interleaved data needs 30 * 4 * 1 = 120 bytes and
    // separate planes 10 * 4 * 3, also 120.
    if (p.data.size() < uint64_t(line) * p.height * planes) {
        ADD_FAILURE() << "fixture data too short";
        return false;
    }
    // Tiles need both sizes; if either is 0 the page is written in strips.
    if (p.tileWidth && p.tileLength) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, p.tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, p.tileLength);
        const uint32_t samples = p.planar == 2 ? 1 : p.samplesPerPixel;
        const uint32_t tileLine = uint32_t((uint64_t(p.tileWidth) * samples * p.bitsPerSample + 7) / 8);
        std::vector<uint8_t> tile(size_t(tileLine) * p.tileLength);
        const uint32_t pixelBits = samples * p.bitsPerSample;
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < p.height; ty += p.tileLength)
                for (uint32_t tx = 0; tx < p.width; tx += p.tileWidth) {
                    // Pixels are ORed in below, so bits of the previous tile must go. It also
                    // leaves zeros where a tile reaches past the right or bottom edge.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (uint32_t y = 0; y < p.tileLength && ty + y < p.height; ++y) {
                        const uint8_t* src = p.data.data() + (size_t(plane) * p.height + ty + y) * line;
                        uint8_t* dst = tile.data() + size_t(y) * tileLine;
                        for (uint32_t x = 0; x < p.tileWidth && tx + x < p.width; ++x)
                            for (uint32_t b = 0; b < pixelBits; ++b) {
                                // Copying bit by bit serves every sample depth with one loop,
                                // highest bit first. With 1-bit pixels, tx = 16 and x = 3, the
                                // source is bit 19 (byte 2, mask 0x10) and the target bit 3 (byte
                                // 0, mask 0x10).
                                uint64_t sbit = uint64_t(tx + x) * pixelBits + b;
                                uint64_t dbit = uint64_t(x) * pixelBits + b;
                                if (src[sbit / 8] & (0x80 >> (sbit % 8))) dst[dbit / 8] |= uint8_t(0x80 >> (dbit % 8));
                            }
                    }
                    if (TIFFWriteTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) return false;
                }
    } else {
        // With rowsPerStrip 0 the whole page becomes a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height);
        std::vector<uint8_t> row(line);
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < p.height; ++y) {
                // TIFFWriteScanline may swap bytes in the buffer it is given, so it gets a copy
                // and the page's data stays unchanged.
                std::memcpy(row.data(), p.data.data() + (size_t(plane) * p.height + y) * line, line);
                if (TIFFWriteScanline(tif, row.data(), y, uint16_t(plane)) < 0) return false;
            }
    }
    // Ends this page, so the fields set by the next writePage call go to a new directory.
    return TIFFWriteDirectory(tif) == 1;
}

bool writeTiff(const std::string& path, const std::vector<TiffPage>& pages, bool motorola, bool bigTiff) {
    // Declared before the file is opened, so that messages from opening are counted as well.
    LibtiffDiagnostics diag;
    // In libtiff's modes the b means big-endian, not binary; l is little-endian and 8 asks for
    // BigTIFF, as in "wl8".
    const std::string mode = std::string(motorola ? "wb" : "wl") + (bigTiff ? "8" : "");
    TIFF* tif = TIFFOpen(path.c_str(), mode.c_str());
    if (!tif) {
        ADD_FAILURE() << "libtiff cannot create " << path;
        return false;
    }
    bool ok = true;
    for (size_t i = 0; i < pages.size() && ok; ++i)
        ok = writePage(tif, pages[i], int(i), int(pages.size()));
    // Closing flushes what is still pending and can itself report errors, so the error count is
    // looked at only afterwards.
    TIFFClose(tif);
    if (!ok || diag.errors()) {
        ADD_FAILURE() << "libtiff failed writing " << path << ": " << diag.last();
        return false;
    }
    return true;
}

namespace {

// The file opened by libtiff and standing on page (1-based), or null.
TIFF* openPage(const std::string& path, int page) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // TIFFOpen already stands on the first directory, so page 1 or lower needs no move. After a
    // failed move the file is closed here, leaving the caller only a null to check.
    if (tif && page > 1 && !TIFFSetDirectory(tif, uint16_t(page - 1))) {
        TIFFClose(tif);
        return nullptr;
    }
    return tif;
}

}  // namespace

int directoryCount(const std::string& path) {
    // Keeps libtiff's messages away from the previous handlers while the file is probed; one that
    // cannot be opened counts as 0 directories.
    LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) return 0;
    const int n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return n;
}

// Returns the decoded samples without colour conversion, rows packed to whole bytes. Tiled pages
// are reassembled into the same row layout, so callers need not know how the page was stored.
std::vector<uint8_t> readScanlines(const std::string& path, int page) {
    std::vector<uint8_t> out;
    TIFF* tif = openPage(path, page);
    if (!tif) return out;
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, planar = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    const uint32_t planes = planar == 2 ? spp : 1;
    if (TIFFIsTiled(tif)) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tl);
        const uint32_t samples = planar == 2 ? 1 : spp;
        const uint32_t pixelBits = samples * bps;
        const uint32_t line = uint32_t((uint64_t(w) * pixelBits + 7) / 8);
        const uint32_t tileLine = uint32_t((uint64_t(tw) * pixelBits + 7) / 8);
        out.assign(size_t(line) * h * planes, 0);
        std::vector<uint8_t> tile(TIFFTileSize(tif));
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t ty = 0; ty < h; ty += tl)
                for (uint32_t tx = 0; tx < w; tx += tw) {
                    // One bad tile discards everything read so far, so callers never get a partly
                    // filled page.
                    if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0) {
                        TIFFClose(tif);
                        return {};
                    }
                    // The limits on ty + y and tx + x drop the padding of edge tiles: with w = 20
                    // and 16-pixel tiles, the second tile gives only 4 columns.
                    for (uint32_t y = 0; y < tl && ty + y < h; ++y)
                        for (uint32_t x = 0; x < tw && tx + x < w; ++x)
                            for (uint32_t b = 0; b < pixelBits; ++b) {
                                // sbit counts from the start of the tile, rows included, but dbit
                                // only from the start of the row dst points to. For 16-pixel tiles
                                // of 1-bit pixels, y = 3 and x = 5 give 3 * 2 * 8 + 5 = 53: byte
                                // 6, mask 0x04.
                                uint64_t sbit = uint64_t(y) * tileLine * 8 + uint64_t(x) * pixelBits + b;
                                uint64_t dbit = uint64_t(tx + x) * pixelBits + b;
                                uint8_t* dst = out.data() + (size_t(plane) * h + ty + y) * line;
                                if (tile[sbit / 8] & (0x80 >> (sbit % 8))) dst[dbit / 8] |= uint8_t(0x80 >> (dbit % 8));
                            }
                }
    } else {
        // For separate planes this size covers one sample per pixel, so multiplying by planes
        // gives the full total.
        const tmsize_t line = TIFFScanlineSize(tif);
        out.resize(size_t(line) * h * planes);
        // Rows are read in rising order within each plane, as compressed data can only be decoded
        // forward.
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < h; ++y)
                if (TIFFReadScanline(tif, out.data() + (size_t(plane) * h + y) * line, y,
                                     uint16_t(plane)) < 0) {
                    TIFFClose(tif);
                    return {};
                }
    }
    TIFFClose(tif);
    return out;
}

// Looks 16-bit palette indices up in the page's colour map and returns 3 bytes per pixel. The
// samples come from readScanlines, and the file is then opened again for the map; a page of
// another kind, or too few samples, gives an empty result.
std::vector<uint8_t> readWidePaletteRgb(const std::string& path, int page) {
    const std::vector<uint8_t> scan = readScanlines(path, page);
    std::vector<uint8_t> out;
    TIFF* tif = openPage(path, page);
    if (!tif) return out;
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0;
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool usable = photometric == PHOTOMETRIC_PALETTE && bps == 16 && spp == 1 &&
                        TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) &&
                        scan.size() >= size_t(w) * h * 2;
    if (usable) {
        const size_t entries = size_t(1) << bps;  // libtiff keeps maps of 2^bits entries only
        bool wide = false;
        // One value above 255 marks the whole map as 16-bit, and the high bytes are used: 0xFF00
        // becomes 255. If none is larger, the values are taken as 8-bit already, so 200 stays 200.
        for (size_t i = 0; i < entries; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        auto byte = [wide](uint16_t v) { return uint8_t(wide ? v >> 8 : v); };
        out.resize(size_t(w) * h * 3);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            uint16_t index;
            std::memcpy(&index, scan.data() + 2 * i, 2);  // libtiff's samples are in host order
            out[3 * i] = byte(red[index]);
            out[3 * i + 1] = byte(green[index]);
            out[3 * i + 2] = byte(blue[index]);
        }
    }
    // The three map pointers refer to memory owned by libtiff, so the file may be closed only
    // after the lookups.
    TIFFClose(tif);
    return out;
}

std::vector<uint8_t> readRgba(const std::string& path, int page, uint32_t* width,
                              uint32_t* height) {
    std::vector<uint8_t> out;
    TIFF* tif = openPage(path, page);
    if (!tif) return out;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    char emsg[1024];
    TIFFRGBAImage img;
    if (!TIFFRGBAImageOK(tif, emsg) || !TIFFRGBAImageBegin(&img, tif, 0, emsg)) {
        TIFFClose(tif);
        return out;
    }
    // Has to be set between Begin and Get; by default libtiff delivers the bottom row first.
    img.req_orientation = ORIENTATION_TOPLEFT;
    const uint32_t ow = img.width, oh = img.height;
    raster.assign(size_t(ow) * oh, 0);
    const int ok = TIFFRGBAImageGet(&img, raster.data(), ow, oh);
    TIFFRGBAImageEnd(&img);
    TIFFClose(tif);
    if (!ok) return out;
    out.resize(raster.size() * 4);
    for (size_t i = 0; i < raster.size(); ++i) {
        // libtiff packs each pixel into a 32-bit integer. Taking it apart with the macros gives
        // red, green, blue, alpha on hosts of either byte order.
        out[i * 4 + 0] = uint8_t(TIFFGetR(raster[i]));
        out[i * 4 + 1] = uint8_t(TIFFGetG(raster[i]));
        out[i * 4 + 2] = uint8_t(TIFFGetB(raster[i]));
        out[i * 4 + 3] = uint8_t(TIFFGetA(raster[i]));
    }
    // Reached only on success, so after a failure the caller's sizes keep their old values; either
    // pointer may be null.
    if (width) *width = ow;
    if (height) *height = oh;
    return out;
}

// Tells whether an old-style JPEG page points at a stream with both a start-of-image and a
// start-of-scan marker. The handle must be an open TIFF and stays open; the bytes are read from
// path separately.
bool holdsWholeJpegStream(void* handle, const std::string& path) {
    TIFF* tif = static_cast<TIFF*>(handle);
    uint16_t compression = 1;
    uint64_t offset = 0, bytes = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_OJPEG || !TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &offset) ||
        !TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &bytes))
        return false;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::vector<uint8_t> file;
    uint8_t chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) file.insert(file.end(), chunk, chunk + got);
    std::fclose(f);
    // Makes sure the two marker bytes at offset exist before they are read.
    if (offset == 0 || bytes < 4 || offset + 4 > file.size()) return false;
    // A byte count running past the end is cut to the file: offset 8 with 100 bytes in a 60-byte
    // file ends at 60, so the last pair compared starts at 58.
    const uint64_t end = std::min<uint64_t>(file.size(), offset + bytes);
    if (file[offset] != 0xFF || file[offset + 1] != 0xD8) return false;
    for (uint64_t i = offset + 2; i + 1 < end; ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xDA) return true;
    return false;
}

}  // namespace vxtest
