// Palette pages of 16-bit indices: their ColorMap of up to 65536 entries is
// too large for a bitmap palette, so the rows are looked up in it and
// delivered as 24-bit RGB.
#pragma once

#include <cstdint>

#include "directory/deep_samples.h"
#include "directory/tiff_directory.h"

// Bytes of the table readWideColorMap fills: red, green, blue per entry.
constexpr uint32_t kWidePaletteBytes = 3u * kWidePaletteEntries;

// Reads the page's ColorMap into table (kWidePaletteBytes, zeroed by the
// caller, so that entries the map does not hold stay black). Values are
// reduced to 8 bits as the 256-entry palettes' are. A map that is missing
// or that the file does not hold whole: -9.
int32_t readWideColorMap(int32_t file, const TiffDirectory* directory, uint8_t* table);

// The row's stored 16-bit indices become RGB pixels through
// directory->widePalette, in place; the buffer holds 3 bytes a pixel.
void expandWidePaletteRow(const TiffDirectory* directory, uint8_t* row, uint32_t storedRowBytes);
