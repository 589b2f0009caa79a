// Error diffusion (Floyd-Steinberg) onto the palette a save at 1 to 8 bits
// would use, so that a colour page at few bits keeps its tones as patterns
// instead of flat thresholds.
#pragma once

#include <cstdint>

#include "picture.h"

namespace vxhost {

// The picture as an RGB picture whose every pixel is a colour of the palette
// choosePalette gives it at bits (1 to 8): white and black at 1 bit, the grey
// ramp, or the picture's own colours. With diffuse, each pixel's error is
// spread to its right and lower neighbours (7, 3, 5, 1 sixteenths); without,
// each pixel takes the nearest colour (at 1 bit: the luminance threshold the
// save applies). A picture the palette holds exactly comes back unchanged.
// Saving the result at bits then finds its exact palette. False when bits is
// outside 1 to 8.
bool reduceColours(const Picture& picture, int32_t bits, bool diffuse, Picture& reduced);

}  // namespace vxhost
