// PNM (P1-P6) and PAM (P7) reading and writing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace vxhost {

// True when the bytes start like a PNM or PAM file ("P1" to "P7").
bool looksLikePnm(const std::vector<uint8_t>& bytes);

// Reads the first image of the file. maxval up to 255 is scaled to 8 bits and
// 65535 reduced to 8 bits; other maxvals, unknown tuple types, short rasters
// and out-of-range samples are refused with a one-line reason in error.
bool readPnm(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error);

enum class PnmFlavour { Ppm, Pgm, Pbm, Pam };

// Binary output: P6, P5, P4 (luminance below 128 is black) or P7 with the
// picture's own channels (palettes expanded to RGB).
std::vector<uint8_t> writePnm(const Picture& picture, PnmFlavour flavour);

}  // namespace vxhost
