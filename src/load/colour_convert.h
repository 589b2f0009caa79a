// Palettes and per-row colour conversions on load.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// Palette tables are 256 entries of blue, green, red, reserved.
void buildGreyPalette(TiffDirectory* directory, uint8_t* table);
int32_t readColorMap(int32_t file, TiffDirectory* directory, uint8_t* table, bool motorola);
void buildCmykPalette(uint8_t* table);
// RGB pages of 1 or 2 bits a sample (3 or 6 bits a pixel) are shown through
// a palette of every colour their pixels can hold.
bool rgbPaletteFits(const TiffDirectory* directory);
void buildRgbPalette(TiffDirectory* directory, uint8_t* table);

// Keeps the first totalBits - extraBits bits of each of the row's pixels (at
// most as many as rowBytes holds), packed from the row's start.
void dropExtraSamples(uint8_t* row, int32_t pixels, int32_t rowBytes, int32_t totalBits, int32_t extraBits);
void cmykToRgb(uint8_t* row, int32_t pixels, bool withAlpha, int32_t skip);
// CIELab (L unsigned, a and b signed bytes) to sRGB for the D65 white, in
// place: a row's pixels are stride bytes apart; palette entries take L, a, b
// from their red, green and blue bytes.
void labToRgb(uint8_t* row, int32_t pixels, int32_t stride);
void labToRgbPalette(uint8_t* table, int32_t entries);
