/*
 * Stores a Picture as a TIFF file through libtiff and reads such files back as packed rows.
 * Writing sets all tags first and then encodes strip after strip; reading sizes the caller's
 * buffer from the tags and decodes each strip straight into its place. Each function opens and
 * closes its own handle, so no state passes between calls except libtiff's handlers, which hold
 * for the whole process.
 */
#include "bench_libtiff.h"

#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace vxbench {

void quietLibtiff() {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
}

bool writeWithLibtiff(const std::string& path, const Picture& picture, const PageLayout& layout) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    const bool bilevel = picture.bits == 1;
    const bool palette = !picture.colorMap.empty();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(picture.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(picture.height));
    const bool wide = !bilevel && layout.sampleBits == 16;
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bilevel ? 1 : wide ? 16 : 8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(picture.samples));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A set bit means black in a bilevel Picture, which is what MINISWHITE says, so the rows go
    // out unchanged.
    const uint16_t photometric = bilevel ? PHOTOMETRIC_MINISWHITE
                                 : palette ? PHOTOMETRIC_PALETTE
                                 : picture.samples < 3 ? PHOTOMETRIC_MINISBLACK
                                                       : PHOTOMETRIC_RGB;
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    if (picture.samples == 2 || picture.samples == 4) {
        const uint16_t alpha[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, alpha);
    }
    if (palette) {
        const uint16_t* map = picture.colorMap.data();
        TIFFSetField(tif, TIFFTAG_COLORMAP, map, map + 256, map + 512);
    }
    TIFFSetField(tif, TIFFTAG_COMPRESSION, layout.compression);
    // Predictor and Group 3 options are tags of their codecs. libtiff knows them only once the
    // compression is set, so they must follow it.
    const bool predicted = layout.compression == COMPRESSION_LZW || layout.compression == COMPRESSION_ADOBE_DEFLATE;
    if (predicted && layout.predictor != 1)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, layout.predictor);
    if (layout.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, layout.group3Options);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The default depends on the row size, so the tags for width, depth and samples have to be set
    // before this call.
    const uint32_t rowsPerStrip = layout.rowsPerStrip ? layout.rowsPerStrip : TIFFDefaultStripSize(tif, 0);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);

    const uint32_t rowBytes = picture.rowBytes();
    bool ok = true;
    uint32_t strip = 0;
    std::vector<uint16_t> wideRows;
    for (uint32_t row = 0; ok && row < static_cast<uint32_t>(picture.height); row += rowsPerStrip, ++strip) {
        // The last strip holds what is left: at 26 rows a strip, a page of 3508 rows ends with a
        // strip of 24.
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, picture.height - row);
        // libtiff takes a non-const buffer but leaves it alone for these codecs.
        void* data = const_cast<uint8_t*>(picture.row(static_cast<int32_t>(row)));
        tmsize_t bytes = static_cast<tmsize_t>(rows) * rowBytes;
        if (wide) {
            const uint8_t* narrow = picture.row(static_cast<int32_t>(row));
            // At 8 bits a byte is a sample, so bytes serves as the sample count here and is
            // doubled only afterwards. A sample of 0x12 becomes 0x1212.
            wideRows.resize(static_cast<size_t>(bytes));
            for (size_t i = 0; i < wideRows.size(); ++i) wideRows[i] = static_cast<uint16_t>(narrow[i] * 257);
            data = wideRows.data();
            bytes *= 2;
        }
        ok = TIFFWriteEncodedStrip(tif, strip, data, bytes) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

bool readWithLibtiff(const std::string& path, PageBuffer& rows, uint16_t* photometric) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t height = 0, rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // A file may lack the tag or give a huge value to mean a single strip. Both become the page
    // height, which keeps the row arithmetic below in range.
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) || rowsPerStrip > height) rowsPerStrip = height;
    if (photometric) {
        *photometric = 0;
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    }
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    const size_t total = static_cast<size_t>(rowBytes) * height;
    rows.resize(total);
    const uint32_t strips = TIFFNumberOfStrips(tif);
    bool ok = rowBytes > 0 && rowsPerStrip > 0;
    for (uint32_t s = 0; ok && s < strips; ++s) {
        const size_t first = static_cast<size_t>(s) * rowsPerStrip;
        // Strips that would start past the last row are left alone, so nothing is written beyond
        // the buffer.
        if (first >= height) break;
        const size_t count = std::min<size_t>(rowsPerStrip, height - first);
        ok = TIFFReadEncodedStrip(tif, s, rows.data + first * rowBytes, static_cast<tmsize_t>(count) * rowBytes) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

bool describeWithLibtiff(const std::string& path, uint32_t* rowsPerStrip, uint32_t* strips) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // Limits the value as the reader does, so it can go straight into PageLayout::rowsPerStrip to
    // write a file with the same strips.
    if (!TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) || *rowsPerStrip > height) *rowsPerStrip = height;
    *strips = TIFFNumberOfStrips(tif);
    TIFFClose(tif);
    return true;
}

}  // namespace vxbench
