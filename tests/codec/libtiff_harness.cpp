/*
 * Writes and reads TIFF strips through libtiff without coding or decoding them, so compressed
 * bytes made elsewhere go into a file, and come out of one, as they are. The compression value
 * passed in only labels the data.
 */
#include "libtiff_harness.h"

#include <tiffio.h>

namespace codectest {

bool writeRawStrips(const std::string& path, uint32_t width, uint32_t height,
                    uint16_t bitsPerSample, uint16_t photometric, uint16_t compression,
                    uint32_t rowsPerStrip, const std::vector<std::vector<uint8_t>>& strips) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    bool ok = true;
    for (size_t i = 0; ok && i < strips.size(); ++i) {
        // TIFFWriteRawStrip takes a pointer to non-const data, so it is given a copy.
        std::vector<uint8_t> copy = strips[i];
        ok = TIFFWriteRawStrip(tif, uint32_t(i), copy.data(), tmsize_t(copy.size())) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

std::vector<std::vector<uint8_t>> readRawStrips(const std::string& path) {
    std::vector<std::vector<uint8_t>> strips;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return strips;
    const uint32_t count = TIFFNumberOfStrips(tif);
    // libtiff owns this array, which must not be freed here or used after TIFFClose.
    uint64_t* sizes = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &sizes);
    for (uint32_t i = 0; sizes && i < count; ++i) {
        std::vector<uint8_t> strip(static_cast<size_t>(sizes[i]));
        if (TIFFReadRawStrip(tif, i, strip.data(), tmsize_t(strip.size())) < 0) {
            // One unreadable strip empties the whole result, so callers never get a partial list;
            // a file that cannot be opened also gives an empty one.
            strips.clear();
            break;
        }
        strips.push_back(std::move(strip));
    }
    TIFFClose(tif);
    return strips;
}

}  // namespace codectest
