// EXIF and GPS sub-directories and private tags for the libtiff fixture writer.
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "support/tiff_fixture.h"

namespace vxtest {

// Writes the page's EXIF and GPS sub-directories (those it has) ahead of its
// own directory and leaves a fresh main directory current; the offsets are 0
// for the sub-directories the page does not have.
bool writeSubDirectories(TIFF* tif, const TiffPage& page, uint64_t* exifOffset,
                         uint64_t* gpsOffset);
// Registers and sets the page's private tags on the current directory.
bool setPrivateTags(TIFF* tif, const TiffPage& page);

}  // namespace vxtest
