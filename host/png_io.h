// PNG reading (libpng) into a picture, and writing a picture as PNG.
#pragma once

#include <cstdint>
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

}  // namespace vxhost
