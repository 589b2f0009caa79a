// A palette made from a picture's own colours (median cut), and the nearest
// entry of a palette to a colour. Integer arithmetic only, so that every
// platform builds the same palette from the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"

namespace vxhost {

// At most entries colours (1 to 256) for an RGB picture: the colours,
// counted on a 5-bit-a-channel grid, are cut at the median of the longest
// side of the most populous box until there are entries boxes (or no box
// holds two grid cells); each box gives the mean of its pixels.
std::vector<PaletteColour> buildPalette(const Picture& rgb, uint32_t entries);

// The index of the palette colour nearest (in RGB distance) to the colour;
// the lowest index on a tie.
uint32_t nearestColour(const std::vector<PaletteColour>& palette, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace vxhost
