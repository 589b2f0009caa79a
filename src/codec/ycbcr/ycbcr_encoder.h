// RGB to YCbCr 2x1 conversion of a save row, in place.
#pragma once

#include <cstdint>

// row: width pixels of blue, green, red; on return its first
// 4 * ((width + 1) / 2) bytes hold Y0, Y1, Cb, Cr units. The row must hold
// at least 4 bytes (a single pixel grows from 3 to 4).
void rgbToYcbcrRow(uint8_t* row, int32_t width);
