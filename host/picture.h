// The picture a viewer shows: 8-bit channels, rows top-down, no padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

enum class PixelKind { Grey, GreyAlpha, Rgb, Rgba, Indexed };

struct PaletteColour {
    uint8_t red = 0, green = 0, blue = 0;
};

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Rgb;
    std::vector<uint8_t> pixels;           // width * height * channelsOf(kind) bytes
    std::vector<PaletteColour> palette;    // Indexed only; every index is below its size
    // Depth the picture had in its file (1 for bilevel, 8 for grey, 24 for RGB, ...);
    // the depth a save keeps by default.
    int32_t sourceBits = 0;
    // Pixels per inch across and down; 0 when the file gave none.
    uint32_t xResolution = 0;
    uint32_t yResolution = 0;
};

// Bounds for every picture the host makes, whatever a file claims: a side of
// at most 2^20 pixels (the kernel's row words stay well inside 32 bits) and at
// most 2^28 pixels in all.
constexpr int64_t kMaxPictureSide = int64_t(1) << 20;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 28;

int channelsOf(PixelKind kind);
bool pictureSizeAllowed(int64_t width, int64_t height);

// An empty picture of the given geometry (pixels zero-filled); false when the
// geometry is out of bounds.
bool makePicture(Picture& picture, int32_t width, int32_t height, PixelKind kind);

// Integer luminance of an 8-bit RGB colour (ITU-R BT.601 weights).
inline uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>((red * 299u + green * 587u + blue * 114u + 500u) / 1000u);
}

// The picture with pixels of another kind: palettes expanded, colour reduced
// to luminance, alpha dropped or made opaque. Indexed cannot be a target.
Picture convertKind(const Picture& picture, PixelKind kind);

// True when every pixel is grey (red = green = blue); Grey pictures always are.
bool isGreyPicture(const Picture& picture);

// The orientation a loaded bitmap's view perspective asks for: 0 as it is,
// 2 flipped vertically (row 0 is the bottom row), 4 turned 90 degrees
// clockwise, 8 turned 90 degrees counter-clockwise. False for other values.
bool applyViewPerspective(Picture& picture, int32_t viewPerspective);

void flipVertically(Picture& picture);
void rotateClockwise(Picture& picture);
void rotateCounterClockwise(Picture& picture);

}  // namespace vxhost
