// Old-style JPEG pages that hold a whole JPEG stream load as JPEG pages of
// one strip, the stream, through the JPEG strip loader.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// For an old-style JPEG page whose JPEGInterchangeFormat holds a whole
// stream: makes the directory that of a JPEG page of one strip covering the
// page (the stream; its strip tables keep room for it) and returns true.
// False, the directory untouched, for any other page.
bool loadAsJpegStream(int32_t file, TiffDirectory* directory);
