// A picture file read into a kernel bitmap for a save.
#pragma once

#include <string>

#include "kernel_bitmap.h"

namespace vxhost {

// Reads a PNG, PNM or PAM file into bitmap as pictureToBitmap makes it. A
// binary PBM, PGM or PPM of maxval 255 is read once, its raster straight
// into the bitmap's pixel memory (rows as packed as the file has them);
// every other file goes through a picture first. False with a one-line
// reason in error.
bool readPictureBitmap(const std::string& path, OwnedBitmap& bitmap, std::string& error);

}  // namespace vxhost
