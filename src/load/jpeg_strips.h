// JPEG (compression 7) pages: every strip or tile decoded as a JPEG stream,
// with the page's shared JPEGTables, rows converted and delivered through
// the shared traversal. YCbCr pages arrive as RGB (libjpeg's conversion).
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "load/page_source.h"

// The samples a JPEG page's rows come out in, or false for a page whose
// photometric and samples libjpeg cannot give (the driver refuses it).
bool jpegPageLoads(const TiffDirectory* directory);

// 1 when every row was delivered; the sink's value other than 1; -1 out of
// memory; -12 for a page jpegPageLoads refuses. A strip that cannot be
// decoded delivers blank rows. The JPEGTables are read from the page's
// directory in the file. The file stays open.
int32_t loadJpegStrips(const PageLoad& load);
