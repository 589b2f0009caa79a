// Rows of samples wider than 8 bits, or of floating-point samples, reduced to
// one byte a sample (see directory/deep_samples.h for which pages).
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// The stored samples of one row (rowWidth pixels of storedSamples samples of
// storedSampleBits, in the file's byte order) become bytes from the row's
// start, in place; the rest of the stored row is cleared. Grey integers keep
// their high 8 bits; other integers are scaled to 0..255, rounded; floats map
// 0..1 to 0..255, rounded and clamped.
void reduceDeepRow(const TiffDirectory* directory, uint8_t* row, uint32_t rowBytes);
