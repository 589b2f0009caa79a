/*
 * Makes pictures within the size bounds, converts them between pixel kinds, tests them for grey
 * and reorients them. Pixels are tightly packed, so the code here finds a pixel from its index,
 * the width and channelsOf alone. Conversion passes each pixel through a common RGBA value, while
 * flips and turns move whole pixels without looking at their channels. The orientation functions
 * change the picture in place; convertKind returns a new one.
 */
#include "picture.h"

#include <algorithm>
#include <cstring>

namespace vxhost {

// Also the bytes per pixel, since a channel is 8 bits; an Indexed pixel is one byte holding its
// palette index.
int channelsOf(PixelKind kind) {
    switch (kind) {
    case PixelKind::Grey: return 1;
    case PixelKind::GreyAlpha: return 2;
    case PixelKind::Rgb: return 3;
    case PixelKind::Rgba: return 4;
    case PixelKind::Indexed: return 1;
    }
    return 1;
}

// The sides are tested before the product, so the multiplication sees at most 2^20 * 2^20 = 2^40
// and cannot overflow int64_t. A picture of 2^20 by 256 is just allowed, at 2^28 pixels; 2^20 by
// 257 is refused.
bool pictureSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// A refused size leaves the picture untouched. On success sourceBits and the resolutions keep
// their earlier values, and an Indexed picture starts with an empty palette for the caller to
// fill.
bool makePicture(Picture& picture, int32_t width, int32_t height, PixelKind kind) {
    if (!pictureSizeAllowed(width, height)) return false;
    picture.width = width;
    picture.height = height;
    picture.kind = kind;
    picture.palette.clear();
    picture.pixels.assign(size_t(width) * size_t(height) * size_t(channelsOf(kind)), 0);
    return true;
}

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// Here i counts pixels, not bytes. Kinds without alpha come out opaque.
Rgba pixelAt(const Picture& p, size_t i) {
    const uint8_t* s = p.pixels.data();
    switch (p.kind) {
    case PixelKind::Grey: return {s[i], s[i], s[i], 255};
    case PixelKind::GreyAlpha: return {s[2 * i], s[2 * i], s[2 * i], s[2 * i + 1]};
    case PixelKind::Rgb: return {s[3 * i], s[3 * i + 1], s[3 * i + 2], 255};
    case PixelKind::Rgba: return {s[4 * i], s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]};
    case PixelKind::Indexed: {
        uint8_t index = s[i];
        // An index past the palette reads as opaque black rather than outside the vector.
        if (index >= p.palette.size()) return {0, 0, 0, 255};
        const PaletteColour& c = p.palette[index];
        return {c.red, c.green, c.blue, 255};
    }
    }
    return {0, 0, 0, 255};
}

}  // namespace

Picture convertKind(const Picture& picture, PixelKind kind) {
    // A request for Indexed returns an unchanged copy, so the result's kind may differ from the
    // one asked for.
    if (picture.kind == kind || kind == PixelKind::Indexed) return picture;
    Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.kind = kind;
    out.sourceBits = picture.sourceBits;
    out.xResolution = picture.xResolution;
    out.yResolution = picture.yResolution;
    size_t count = size_t(picture.width) * size_t(picture.height);
    int channels = channelsOf(kind);
    out.pixels.resize(count * size_t(channels));
    uint8_t* d = out.pixels.data();
    for (size_t i = 0; i < count; ++i, d += channels) {
        Rgba c = pixelAt(picture, i);
        switch (kind) {
        // Grey sources keep their exact value: the weights add up to 1000, so v gives (1000v +
        // 500) / 1000 = v.
        case PixelKind::Grey: d[0] = luminance(c.r, c.g, c.b); break;
        case PixelKind::GreyAlpha:
            d[0] = luminance(c.r, c.g, c.b);
            d[1] = c.a;
            break;
        case PixelKind::Rgb:
            d[0] = c.r, d[1] = c.g, d[2] = c.b;
            break;
        case PixelKind::Rgba:
            d[0] = c.r, d[1] = c.g, d[2] = c.b, d[3] = c.a;
            break;
        case PixelKind::Indexed: break;
        }
    }
    return out;
}

// Alpha plays no part. An Indexed picture is judged by its whole palette, so one coloured entry
// makes it false even if no pixel uses it.
bool isGreyPicture(const Picture& picture) {
    size_t count = size_t(picture.width) * size_t(picture.height);
    switch (picture.kind) {
    case PixelKind::Grey:
    case PixelKind::GreyAlpha: return true;
    case PixelKind::Indexed:
        for (const PaletteColour& c : picture.palette)
            if (c.red != c.green || c.green != c.blue) return false;
        return true;
    case PixelKind::Rgb:
    case PixelKind::Rgba: {
        int channels = channelsOf(picture.kind);
        const uint8_t* s = picture.pixels.data();
        for (size_t i = 0; i < count; ++i, s += channels)
            if (s[0] != s[1] || s[1] != s[2]) return false;
        return true;
    }
    }
    return false;
}

void flipVertically(Picture& picture) {
    size_t rowBytes = size_t(picture.width) * size_t(channelsOf(picture.kind));
    std::vector<uint8_t> spare(rowBytes);
    // With an odd height the middle row stays put: for 3 rows, only 0 and 2 are swapped.
    for (int32_t top = 0, bottom = picture.height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = picture.pixels.data() + size_t(top) * rowBytes;
        uint8_t* b = picture.pixels.data() + size_t(bottom) * rowBytes;
        std::memcpy(spare.data(), a, rowBytes);
        std::memcpy(a, b, rowBytes);
        std::memcpy(b, spare.data(), rowBytes);
    }
}

namespace {

// Turns the picture a quarter; the new pixel (x, y) comes from the old pixel
// that source(x, y) names.
template <typename Source>
void turn(Picture& picture, Source source) {
    size_t channels = size_t(channelsOf(picture.kind));
    int32_t newWidth = picture.height, newHeight = picture.width;
    // A turn keeps the pixel count, so the size is the same, but the new rows overlap old ones not
    // yet read, hence a second buffer.
    std::vector<uint8_t> out(picture.pixels.size());
    for (int32_t y = 0; y < newHeight; ++y) {
        for (int32_t x = 0; x < newWidth; ++x) {
            int32_t oldX = 0, oldY = 0;
            source(x, y, oldX, oldY);
            const uint8_t* s =
                picture.pixels.data() + (size_t(oldY) * size_t(picture.width) + size_t(oldX)) * channels;
            std::memcpy(out.data() + (size_t(y) * size_t(newWidth) + size_t(x)) * channels, s, channels);
        }
    }
    // Width and height change only now, because the loop still needs the old width to find source
    // pixels.
    picture.pixels.swap(out);
    picture.width = newWidth;
    picture.height = newHeight;
    // What ran across now runs down, so the two resolutions trade places as well.
    std::swap(picture.xResolution, picture.yResolution);
}

}  // namespace

// The old height is captured by value before the turn. In a picture 3 wide and 2 high, the new
// top-left pixel comes from old (0, 1), the bottom-left corner.
void rotateClockwise(Picture& picture) {
    int32_t oldHeight = picture.height;
    turn(picture, [oldHeight](int32_t x, int32_t y, int32_t& ox, int32_t& oy) {
        ox = y;
        oy = oldHeight - 1 - x;
    });
}

// The mirror case: in a picture 3 wide, the new top-left pixel comes from old (2, 0), the
// top-right corner.
void rotateCounterClockwise(Picture& picture) {
    int32_t oldWidth = picture.width;
    turn(picture, [oldWidth](int32_t x, int32_t y, int32_t& ox, int32_t& oy) {
        ox = oldWidth - 1 - y;
        oy = x;
    });
}

// An unlisted value returns false with the picture unchanged.
bool applyViewPerspective(Picture& picture, int32_t viewPerspective) {
    switch (viewPerspective) {
    case 0: return true;
    case 2: flipVertically(picture); return true;
    case 4: rotateClockwise(picture); return true;
    case 8: rotateCounterClockwise(picture); return true;
    default: return false;
    }
}

}  // namespace vxhost
