// What fltLoad should deliver for a page, worked out from libtiff's own
// decoding of the file and the module's documented row conversions (CMYK and
// CIELab conversions, dropped extra samples, 12-bit reduction, planar
// interleave), independently of the module's code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loadtest {

struct ExpectedPage {
    bool modelled = false;     // false: pixels are not predicted here (see why)
    std::string why;
    int32_t result = 1;        // the result code fltLoad must give
    uint32_t width = 0, height = 0;  // as stored
    int32_t bits = 0;          // bits per delivered pixel
    uint16_t orientation = 1;
    uint16_t photometric = 1;
    bool oldJpeg = false;      // an old-style JPEG page, which libtiff upsamples its own way
    std::vector<uint8_t> rows; // packed rows, stored order, top row first
};

ExpectedPage expectedPage(const std::string& path, int page = 1);

// Rows of a packed image of bits per pixel: one pixel's value (bits <= 8) or
// its bytes.
uint32_t packedRowSize(uint32_t width, int32_t bits);

// The stored image as displayed for an orientation (what rotation mode
// delivers); width and height become the displayed ones.
std::vector<uint8_t> orientForDisplay(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                                      int32_t bits, int orientation, uint32_t* outWidth,
                                      uint32_t* outHeight);

// What LOAD_KEEP_ORIENTATION delivers: rows mirrored (2, 3) or in reverse
// order (5, 7), otherwise as stored.
std::vector<uint8_t> orientForCallback(const std::vector<uint8_t>& rows, uint32_t width, uint32_t height,
                                       int32_t bits, int orientation);

// CIELab (L unsigned, a and b signed) for the D65 white to sRGB R, G, B.
void labReference(uint8_t lightness, int8_t a, int8_t b, uint8_t rgb[3]);

// Clears the bits after the last pixel of each packed row (their value is
// whatever the file held).
void clearPadding(std::vector<uint8_t>& rows, uint32_t width, int32_t bits);

// Largest difference between two equally long byte vectors (or 256 when the
// lengths differ).
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace loadtest
