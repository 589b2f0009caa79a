// PNG reading (libpng) into a picture, and writing a picture as PNG.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture.h"

namespace vxhost {

bool looksLikePng(const std::vector<uint8_t>& bytes);

// Palette images stay Indexed (unless they carry transparency, which makes
// them RGBA); 16-bit samples are scaled to 8 bits; grey below 8 bits is
// expanded (a 1-bit grey image keeps sourceBits 1).
bool readPng(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error);

// Indexed pictures become palette PNGs; every other kind keeps its channels.
bool writePng(const std::string& path, const Picture& picture, std::string& error);

// A PNG written row by row into an open file, with the settings writePng
// uses, so that the same pixels give the same bytes. Indexed rows come packed
// at depth (1, 2, 4 or 8 bits; the depth writePng picks for the palette's
// size), other kinds as 8-bit channels. Each call is false with a reason in
// error once libpng has failed.
struct PngRowWriter;
// xResolution and yResolution (pixels per inch) give the pHYs chunk when
// both are above 0.
PngRowWriter* startPngRows(std::FILE* file, int32_t width, int32_t height, PixelKind kind,
                           const std::vector<PaletteColour>& palette, int32_t depth, uint32_t xResolution,
                           uint32_t yResolution, std::string& error);
bool writePngRow(PngRowWriter* writer, const uint8_t* row, std::string& error);
bool finishPngRows(PngRowWriter* writer, std::string& error);
// Frees the writer (finished or not).
void freePngRows(PngRowWriter* writer);

}  // namespace vxhost
