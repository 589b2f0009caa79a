// Interleaving of a planar page decoded into a bitmap of planes.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// planeBitmap holds every plane one under another (plane k's row i at row
// k * target height + i). Delivers the interleaved rows to sink; returns the
// last sink result, -12 with fewer bit counts than planes, -1 out of memory.
int32_t deliverPlanarRows(TiffDirectory* directory, BitmapDescriptor* planeBitmap,
                          BitmapDescriptor* target, RowCallback sink, VxHostParam callbackParam,
                          VxHostParam sinkData);
