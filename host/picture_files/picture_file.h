// Picture files by content (reading) and by name (writing).
#pragma once

#include <string>

#include "picture.h"

namespace vxhost {

enum class PictureFormat { Unknown, Png, Ppm, Pgm, Pbm, Pam };

// By the name's ending (.png, .ppm, .pgm, .pbm, .pam, any letter case).
PictureFormat pictureFormatForName(const std::string& path);

// Reads a PNG or PNM/PAM file, whatever its name says.
bool readPictureFile(const std::string& path, Picture& picture, std::string& error);

// Writes in the format the name gives; palettes are kept only in PNG. The
// file is written under a temporary name beside path, under a lock on path,
// and renamed over it only once complete and on disk.
bool writePictureFile(const std::string& path, const Picture& picture, std::string& error);

// Writes the picture straight into path (no temporary name, no lock) in the
// given format.
bool writePictureAs(const std::string& path, PictureFormat format, const Picture& picture, std::string& error);

}  // namespace vxhost
