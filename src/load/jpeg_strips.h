// JPEG (compression 7) pages: every strip or tile decoded as a JPEG stream,
// with the page's shared JPEGTables, rows converted and delivered through
// the shared traversal. YCbCr pages arrive as RGB (libjpeg's conversion).
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "directory/tiff_directory.h"

// The samples a JPEG page's rows come out in, or false for a page whose
// photometric and samples libjpeg cannot give (the driver refuses it).
bool jpegPageLoads(const TiffDirectory* directory);

// 1 when every row was delivered; the sink's value other than 1; -1 out of
// memory; -12 for a page jpegPageLoads refuses. A strip that cannot be
// decoded delivers blank rows. page is the page's directory in the file (for
// its JPEGTables). The file stays open.
int32_t loadJpegStrips(int32_t file, const IfdCursor& page, VxHostParam callbackParam,
                       BitmapDescriptor* target, RowCallback sink, TiffDirectory* directory,
                       uint32_t stripRowBytes, uint32_t maxStripBytes, VxHostParam userData);
