// A kernel bitmap owned by the host, and the conversions between kernel
// bitmaps and pictures.
#pragma once

#include <string>

#include "picture.h"
#include "vxkernel.h"

namespace vxhost {

// A BitmapDescriptor whose pixel memory and palette are given back at the end.
struct OwnedBitmap {
    BitmapDescriptor d{};
    OwnedBitmap() = default;
    ~OwnedBitmap() { kernelFreeBitmap(&d); }
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    // Frees what the bitmap holds and clears it.
    void reset() {
        kernelFreeBitmap(&d);
        d = BitmapDescriptor{};
    }
};

// The depths a kernel bitmap can have: 1 to 8, 16, 24 or 32 bits per pixel.
constexpr bool isBitmapDepth(int32_t bits) {
    return (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32;
}

// True when the bitmap's pixel memory covers height rows of bytesPerLine and
// a row covers width pixels at its depth.
bool bitmapReadable(const BitmapDescriptor& bitmap);

// Up to 256 palette entries of the bitmap, from its palette handle (a grey
// ramp of 2^bits entries when it has none), padded with black to 2^bits so
// that every index of the depth has a colour.
std::vector<PaletteColour> bitmapPalette(const BitmapDescriptor& bitmap);

// The bitmap's pixels as stored, rows top-down: depths up to 8 become Indexed
// (indices packed most significant bit first), 16 bits (little-endian 5-5-5,
// red in bits 10-14) and 24 bits become Rgb, 32 bits Rgba; colorOrder 1 means
// blue, green, red at 24 and 32 bits.
bool bitmapToPicture(const BitmapDescriptor& bitmap, Picture& picture, std::string& error);

// What a viewer shows: bitmapToPicture, then the bitmap's view perspective
// applied (vertical flip for 2, quarter turns for 4 and 8).
bool viewBitmap(const BitmapDescriptor& bitmap, Picture& picture, std::string& error);

// A kernel bitmap holding the picture at its own depth: Indexed at 1, 2, 4 or
// 8 bits with its palette, bilevel grey at 1 bit (entry 0 white, 1 black),
// other grey at 8 bits with a grey ramp, RGB at 24 and pictures with alpha at
// 32 bits (colorOrder 0, bytes red, green, blue, alpha); the picture's
// resolution, or 72 x 72 when it has none.
bool pictureToBitmap(const Picture& picture, OwnedBitmap& bitmap, std::string& error);

}  // namespace vxhost
