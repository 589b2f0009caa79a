// Conversion of a picture to the depth a save asks for, with the palette a
// depth of 8 bits or fewer gets.
#pragma once

#include <cstdint>
#include <vector>

#include "picture.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

// How a depth of 2 to 8 bits gets its palette (1 bit is always white, black).
enum class PaletteChoice { WhiteBlack, Exact, GreyRamp, FromPicture };

struct SavePalette {
    PaletteChoice choice = PaletteChoice::GreyRamp;
    std::vector<PaletteColour> colours;  // at most 2^bits entries
};

// The exact palette when the picture has no more colours than the depth
// holds (a grey picture whose levels all lie on the grey ramp keeps the ramp),
// else a grey ramp for grey pictures, else a palette built from the
// picture's own colours (palette_builder.h), each pixel taking the nearest.
SavePalette choosePalette(const Picture& rgb, int32_t bits);

// The picture converted to bits per pixel into a fresh kernel bitmap
// (initialised, pixels allocated): 1 bit a luminance threshold (bit 1 black),
// 2 to 8 bits indices into palette.colours, 16 bits little-endian 5-5-5 with
// red in bits 10-14, 24 and 32 bits red, green, blue (, alpha). The bitmap
// gets a palette handle for depths up to 8. False when memory runs out.
bool convertPicture(const Picture& picture, int32_t bits, BitmapDescriptor& converted,
                    SavePalette& palette);

// Gives the bitmap a kernel palette of these colours (blue, green, red
// order) and their count. False when the kernel cannot make it.
bool attachPalette(const SavePalette& palette, BitmapDescriptor& bitmap);

}  // namespace vxhost
