// One row of a loaded kernel bitmap converted to a row of a picture file, as
// the module delivers it: what bitmapToPicture and the picture writers do to
// a whole picture, done to one row, so that a load can be written to its file
// as it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

// The sample layout of a picture file's rows.
enum class FileRowLayout {
    Rgb,        // PPM, and PAM of a bitmap without alpha: red, green, blue
    Grey,       // PGM: the luminance
    Bilevel,    // PBM: 1 bit per pixel, most significant first, 1 black
    PamPixels,  // PAM: RGB, or RGB and alpha for a 32-bit bitmap
    PngPixels,  // PNG: palette indices packed at the PNG's depth, or RGB / RGBA
};

// The conversion of one bitmap's rows, with its tables made once.
struct RowConverter {
    FileRowLayout layout = FileRowLayout::Rgb;
    int32_t width = 0;
    int32_t bits = 0;          // of the bitmap
    bool blueFirst = false;    // colorOrder 1 at 24 and 32 bits
    PixelKind kind = PixelKind::Rgb;   // what bitmapToPicture makes of the bitmap
    int32_t outChannels = 3;   // bytes per pixel out (0 for packed rows)
    int32_t pngDepth = 8;      // bits per palette index in a PNG
    std::vector<PaletteColour> palette;  // 2^bits entries at 8 bits or fewer
    // At 8 bits or fewer: the output bytes of each index (outChannels each).
    std::vector<uint8_t> indexBytes;
    // At 1 bit: the output bytes of each byte of 8 pixels (8 x outChannels
    // each; for Bilevel one byte each).
    std::vector<uint8_t> byteBytes;
    std::vector<uint8_t> indices;  // one row of 8-bit indices (PNG repacking)
};

// Sets the converter up for bitmap (geometry, depth, colour order, palette).
void makeRowConverter(const BitmapDescriptor& bitmap, FileRowLayout layout, RowConverter& converter);

// Bytes of one output row.
size_t fileRowBytes(const RowConverter& converter);

// Converts one row of bitmap pixels into out (fileRowBytes long).
void convertRow(RowConverter& converter, const uint8_t* row, uint8_t* out);

}  // namespace vxhost
