// How much of a page its file can fill. A page may declare any size; the
// buffers the module makes for a whole page (a turned copy, the planes of a
// planar page, a band of tiles) are only made as large as the stored data
// could fill, so that a small file cannot make the module take gigabytes.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// Temporary buffers up to this size are made for any page.
constexpr uint64_t kUnboundedTemporaryBytes = 16u << 20;

// The most pixels the page's strips can fill: the strip bytes that lie in
// the file, times the most one stored byte can decode to under the page's
// compression, in pixels of the stored depth.
uint64_t fillablePixels(const TiffDirectory* directory);

// Whether a temporary buffer of bytes, holding pixels of the page, may be made.
bool temporaryFitsFill(const TiffDirectory* directory, uint64_t bytes, uint64_t pixels);
