// Planar YCbCr pages (PlanarConfiguration 2): a luma plane of the page's
// size and Cb and Cr planes of the subsampled size, each decoded on its own
// and then converted pixel by pixel as the chunky rows of blocks are.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "load/page_source.h"

// Whether the page is planar YCbCr of three 8-bit planes in a compression
// whose planes decode as plain 8-bit rows (none, PackBits, LZW, Deflate).
bool isPlanarYccPage(const TiffDirectory* directory);

// A page source: decodes the three planes into temporary bitmaps and
// delivers RGB rows to the sink, one row a call, through the load's YCbCr
// tables. Returns 1, the sink's or a decoder's value other than 1, or -1 out
// of memory. The file stays open.
int32_t loadPlanarYccPage(const PageLoad& load);
