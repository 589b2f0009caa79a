/*
 * Runs saves for the tests and works out independently what the resulting files should hold.
 * Format numbers are sorted into CMYK, YCbCr and bilevel groups, and those groups decide both the
 * accepted depths and how the converted host rows are turned into expected scanlines. Files are
 * read back along two routes: through libtiff for tags, page counts and diagnostics, and through
 * fltInfo followed by fltLoad for pixels. Page numbers passed to these readers start at 1.
 */
#include "save_checks.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include "codec/ycbcr/ycbcr_encoder.h"
#include "support/tiff_fixture.h"
#include "vxkernel.h"

namespace savetest {

// Each call builds a fresh request, so whatever fltSave changes in it does not reach the caller's
// options. Comments, extra tag and second bitmap are passed on as pointers and must stay alive
// during the call.
int32_t runSave(SaveHost& host, const std::string& path, int32_t format, int32_t bits, const SaveOptions& o) {
    SaveRequest r = makeRequest(host, path, format, bits);
    r.options.flags = o.options;
    r.flags = o.flags;
    r.options.pageNumber = o.pageNumber;
    r.comments = o.comments;
    r.extraTag = o.extraTag;
    r.secondBitmap = o.secondBitmap;
    return fltSave(&r);
}

bool isYcbcrFormat(int32_t f) { return f == 93 || f == 94 || f == 95 || f == 97; }
bool isCmykFormat(int32_t f) { return f == 85 || f == 86 || f == 88; }
bool isBilevelFormat(int32_t f) { return f == 25 || (f >= 27 && f <= 29); }

// A format outside the three groups is accepted at any depth.
bool accepts(int32_t format, int32_t bits) {
    if (isCmykFormat(format)) return bits == 24 || bits == 32;
    if (isYcbcrFormat(format)) return bits == 24;
    if (isBilevelFormat(format)) return bits == 1;
    return true;
}

// Gives the value expected in the TIFF Compression tag: 1 is none, 2 to 4 are the CCITT codings, 5
// is LZW and 32773 is PackBits. Any format not listed counts as PackBits.
uint16_t compressionOf(int32_t f) {
    switch (f) {
        case 3: case 85: case 93: case 96: case 97: return 1;
        case 17: case 86: case 94: return 5;
        case 25: return 2;
        case 27: case 28: return 3;
        case 29: return 4;
        default: return 32773;
    }
}

std::vector<uint8_t> expectedScanlines(const ConvertedPicture& c, int32_t width, int32_t height, int32_t format,
                                       PaletteKind kind) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = &c.rows[size_t(y) * c.rowBytes];
        if (isCmykFormat(format)) {
            const int32_t step = c.bits / 8;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = row + size_t(x) * step;
                // Black is what the brightest sample lacks to 255, so the three subtractions below
                // cannot go negative. For 200, 100, 50 it is 55, and the output is 0, 100, 150,
                // 55. A fourth source byte follows unchanged as a fifth sample.
                const int32_t k = 255 - std::max({p[0], p[1], p[2]});
                out.push_back(uint8_t(255 - p[0] - k));
                out.push_back(uint8_t(255 - p[1] - k));
                out.push_back(uint8_t(255 - p[2] - k));
                out.push_back(uint8_t(k));
                if (step == 4) out.push_back(p[3]);
            }
        } else if (isYcbcrFormat(format)) {
            // The row as the host hands it over for conversion: blue, green, red.
            std::vector<uint8_t> bgr(size_t(width) * 3 + 4);
            for (int32_t x = 0; x < width; ++x) {
                bgr[3 * x] = row[3 * x + 2];
                bgr[3 * x + 1] = row[3 * x + 1];
                bgr[3 * x + 2] = row[3 * x];
            }
            rgbToYcbcrRow(bgr.data(), width);
            // The conversion works in place and leaves 4 bytes for every two pixels, with an odd
            // width rounded up: 5 pixels give 12 bytes. At width 1 the 4 output bytes exceed the 3
            // input bytes, hence the spare room in the buffer.
            out.insert(out.end(), bgr.begin(), bgr.begin() + 4 * ((width + 1) / 2));
        } else if (isBilevelFormat(format) && kind == PaletteKind::BlackFirst) {
            // Index 0 is black: the coders invert so that 0 reads white.
            for (int32_t i = 0; i < c.rowBytes; ++i) {
                uint8_t v = uint8_t(~row[i]);
                // Inverting also sets the unused bits at the end of the row, and they must read as
                // zero. For a width of 10 the mask is 0xC0, which keeps the last two pixels.
                if (i == c.rowBytes - 1 && width % 8) v &= uint8_t(0xFF << (8 - width % 8));
                out.push_back(v);
            }
        } else {
            out.insert(out.end(), row, row + c.rowBytes);
        }
    }
    return out;
}

PageFacts readFacts(const std::string& path, int page) {
    PageFacts f;
    vxtest::LibtiffDiagnostics diagnostics;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // libtiff counts directories from 0 and opens on the first, so only later pages need a switch.
    // If the page is not there, opened keeps its initial value.
    if (tif && (page == 1 || TIFFSetDirectory(tif, uint16_t(page - 1)))) {
        f.opened = true;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bitsPerSample);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.samplesPerPixel);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
        f.strips = TIFFNumberOfStrips(tif);
        uint64_t* counts = nullptr;
        if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts)
            f.stripByteCounts.assign(counts, counts + f.strips);
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (f.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
            // Each channel has one entry per index, so 8 bits give 256 and the combined map 768:
            // all reds, then all greens, then all blues.
            const size_t n = size_t(1) << f.bitsPerSample;
            f.colorMap.insert(f.colorMap.end(), r, r + n);
            f.colorMap.insert(f.colorMap.end(), g, g + n);
            f.colorMap.insert(f.colorMap.end(), b, b + n);
        }
    }
    if (tif) TIFFClose(tif);
    // Collected after closing, so messages from opening to closing are all counted.
    f.errors = diagnostics.errors();
    f.warnings = diagnostics.warnings();
    f.lastDiagnostic = diagnostics.last();
    return f;
}

int libtiffPageCount(const std::string& path) {
    vxtest::LibtiffDiagnostics diagnostics;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // -1 tells a file that does not open from one with a page count.
    if (!tif) return -1;
    const int n = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    return n;
}

namespace {
struct LoadSink {
    LoadedPage* page;
    int32_t rowBytes;
};
// Blocks are placed by firstRow, so their order does not matter. Source lines are bytesPerLine
// apart while the stored rows are packed. A row outside the page ends the copy with -99 before
// anything is written past the buffer.
int32_t VXAPI collectRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t,
                          int32_t firstRow, int32_t rowCount, VxHostParam) {
    LoadSink& sink = *reinterpret_cast<LoadSink*>(callbackParam);
    for (int32_t i = 0; i < rowCount; ++i) {
        const int32_t y = firstRow + i;
        if (y < 0 || y >= sink.page->height) return -99;
        std::memcpy(&sink.page->rows[size_t(y) * sink.rowBytes], rows + size_t(i) * bitmap->bytesPerLine,
                    size_t(sink.rowBytes));
    }
    return 1;
}
}  // namespace

// Two passes: fltInfo gives the size so that the buffer can be allocated, then fltLoad fills it
// through collectRows.
LoadedPage loadPage(const std::string& path, int32_t bits, int32_t page) {
    LoadedPage out;
    BitmapDescriptor bitmap;
    std::memset(&bitmap, 0, sizeof bitmap);
    bitmap.bitsPerPixel = bits;
    InfoRequest infoRequest;
    std::memset(&infoRequest, 0, sizeof infoRequest);
    FileInfoRecord info;
    std::memset(&info, 0, sizeof info);
    // Size the rows from the file first.
    const int32_t handle = kernelOpen(path.c_str(), 0x8000, 0x100);
    if (handle < 0) return out;
    infoRequest.fileHandle = handle;
    infoRequest.info = &info;
    infoRequest.options.pageNumber = page;
    const int32_t described = fltInfo(&infoRequest);
    // Closed before the result is checked, so the handle is released on both paths.
    kernelClose(handle);
    if (described != 1) {
        out.result = described;
        return out;
    }
    out.width = info.width;
    out.height = info.height;
    out.bits = info.bitsPerPixel;
    // Rounded up to whole bytes without further alignment: 10 pixels at 1 bit take 2 bytes. The
    // product is formed in 64 bits so that it cannot overflow.
    const int32_t rowBytes = int32_t((int64_t(out.width) * out.bits + 7) / 8);
    out.rows.assign(size_t(rowBytes) * out.height, 0);
    LoadSink sink{&out, rowBytes};
    LoadRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = collectRows;
    request.options.pageNumber = page;
    request.callbackParam = reinterpret_cast<VxHostParam>(&sink);
    out.result = fltLoad(&request);
    // Done whatever the load returned; the cleared descriptor makes zero mean that there is no
    // palette to free.
    if (bitmap.paletteHandle) kernelFreePalette(bitmap.paletteHandle);
    return out;
}

}  // namespace savetest
