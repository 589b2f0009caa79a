/*
 * Turns a picture into a kernel bitmap of a requested depth. Up to 8 bits, choosePalette first
 * picks the colours from the whole picture, IndexMapper then turns each pixel into an index by the
 * rule that choice implies, and attachPalette stores the colours in the bitmap. Deeper bitmaps get
 * their colour values directly and no palette. The palette also goes back to the caller, in the
 * order the indices refer to.
 */
#include "save_convert.h"

#include <cstring>
#include <unordered_map>

#include "vxkernel.h"
#include "packed_pixels.h"
#include "palette_builder.h"

namespace vxhost {

namespace {


// Nearest ramp step: with 4 entries, 100 gives (300 + 127) / 255 = 1, whose rampValue is 85.
uint32_t rampIndex(uint8_t value, uint32_t entries) { return (uint32_t(value) * (entries - 1) + 127) / 255; }

// Entry i of an n-entry grey ramp, rounded as the kernel's grey test expects.
uint8_t rampValue(uint32_t index, uint32_t entries) {
    return uint8_t((index * 255 + (entries - 1) / 2) / (entries - 1));
}

uint32_t packRgb(const uint8_t* p) { return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

// Tries the lossless choices first: a grey ramp that holds every value, then a table of the
// picture's own colours. When neither fits, colours are approximated, by the ramp for a grey
// picture and by buildPalette otherwise. At 1 bit the palette is fixed, white at index 0 and black
// at 1.
SavePalette choosePalette(const Picture& rgb, int32_t bits) {
    SavePalette result;
    uint32_t entries = 1u << bits;
    if (bits == 1) {
        result.choice = PaletteChoice::WhiteBlack;
        result.colours = {{255, 255, 255}, {0, 0, 0}};
        return result;
    }
    Picture colour = convertKind(rgb, PixelKind::Rgb);
    size_t count = size_t(colour.width) * size_t(colour.height);
    bool grey = isGreyPicture(colour);
    if (grey) {
        bool onRamp = true;
        for (size_t i = 0; i < count && onRamp; ++i) {
            uint8_t v = colour.pixels[3 * i];
            // A value is on the ramp when it survives the round trip: with 4 entries 85 comes back
            // as 85, but 100 also comes back as 85 and rules the lossless ramp out.
            onRamp = rampValue(rampIndex(v, entries), entries) == v;
        }
        if (onRamp) {
            result.choice = PaletteChoice::GreyRamp;
            for (uint32_t i = 0; i < entries; ++i) {
                uint8_t v = rampValue(i, entries);
                result.colours.push_back({v, v, v});
            }
            return result;
        }
    }
    std::unordered_map<uint32_t, uint32_t> seen;
    std::vector<PaletteColour> exact;
    bool fits = true;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = colour.pixels.data() + 3 * i;
        // emplace succeeds only for a colour not met before, and exact.size() is then the index
        // that colour takes; one new colour beyond entries ends the scan.
        if (seen.emplace(packRgb(p), uint32_t(exact.size())).second) {
            if (exact.size() == entries) {
                fits = false;
                break;
            }
            exact.push_back({p[0], p[1], p[2]});
        }
    }
    if (fits) {
        result.choice = PaletteChoice::Exact;
        result.colours = exact;
        return result;
    }
    if (grey) {
        result.choice = PaletteChoice::GreyRamp;
        for (uint32_t i = 0; i < entries; ++i) {
            uint8_t v = rampValue(i, entries);
            result.colours.push_back({v, v, v});
        }
        return result;
    }
    result.choice = PaletteChoice::FromPicture;
    result.colours = buildPalette(colour, entries);
    return result;
}

namespace {

// The palette index of an RGB colour under the chosen palette.
struct IndexMapper {
    const SavePalette& palette;
    uint32_t entries;
    std::unordered_map<uint32_t, uint32_t> exact;
    // Keeps the result of nearestColour so that a repeated colour is not searched for again;
    // mutable because the call operator is const.
    mutable std::unordered_map<uint32_t, uint32_t> nearest;  // colours met so far

    IndexMapper(const SavePalette& p, int32_t bits) : palette(p), entries(1u << bits) {
        if (p.choice == PaletteChoice::Exact)
            for (size_t i = 0; i < p.colours.size(); ++i) {
                const PaletteColour& c = p.colours[i];
                exact.emplace((uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue, uint32_t(i));
            }
    }

    uint32_t operator()(const uint8_t* p) const {
        switch (palette.choice) {
        case PaletteChoice::WhiteBlack: return luminance(p[0], p[1], p[2]) < 128 ? 1 : 0;
        case PaletteChoice::Exact: {
            auto it = exact.find(packRgb(p));
            return it == exact.end() ? 0 : it->second;
        }
        case PaletteChoice::GreyRamp: return rampIndex(luminance(p[0], p[1], p[2]), entries);
        case PaletteChoice::FromPicture: {
            auto it = nearest.find(packRgb(p));
            if (it != nearest.end()) return it->second;
            const uint32_t index = nearestColour(palette.colours, p[0], p[1], p[2]);
            nearest.emplace(packRgb(p), index);
            return index;
        }
        }
        return 0;
    }
};

}  // namespace

bool convertPicture(const Picture& picture, int32_t bits, BitmapDescriptor& converted, SavePalette& palette) {
    converted = BitmapDescriptor{};
    if (kernelInitBitmap(&converted, picture.width, picture.height, bits) != 1 ||
        kernelAllocBitmap(&converted, 1) != 1) {
        kernelFreeBitmap(&converted);
        return false;
    }
    Picture rgba = convertKind(picture, PixelKind::Rgba);
    palette = SavePalette{};
    if (bits <= 8) palette = choosePalette(picture, bits);
    // Above 8 bits the mapper is built but not called; passing 1 keeps its constructor's shift in
    // range, which 32 would exceed.
    IndexMapper mapIndex(palette, bits <= 8 ? bits : 1);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* d = converted.pixels + size_t(y) * converted.bytesPerLine;
        const uint8_t* s = rgba.pixels.data() + size_t(y) * size_t(picture.width) * 4;
        for (int32_t x = 0; x < picture.width; ++x, s += 4) {
            if (bits <= 8) {
                setPackedIndex(d, x, bits, mapIndex(s));
            } else if (bits == 16) {
                // Five bits per channel, red highest, low byte stored first: pure red gives 31 <<
                // 10 = 0x7C00, stored as 00 7C.
                uint32_t v = (uint32_t(s[0] >> 3) << 10) | (uint32_t(s[1] >> 3) << 5) | uint32_t(s[2] >> 3);
                d[2 * x] = uint8_t(v);
                d[2 * x + 1] = uint8_t(v >> 8);
            } else {
                size_t channels = size_t(bits / 8);
                // At 24 bits this copies red, green and blue and leaves alpha behind; at 32 it
                // copies all four.
                std::memcpy(d + size_t(x) * channels, s, channels);
            }
        }
    }
    converted.colorOrder = bits <= 16 ? 1 : 0;
    if (bits <= 8) {
        if (!attachPalette(palette, converted)) {
            kernelFreeBitmap(&converted);
            return false;
        }
    }
    return true;
}

// Packs up to 256 colours as blue, green, red and a zero byte. The handle is stored in the bitmap
// even when null, and the false answer makes convertPicture free the bitmap.
bool attachPalette(const SavePalette& palette, BitmapDescriptor& bitmap) {
    uint8_t entries[256 * 4] = {0};
    const size_t n = palette.colours.size() < 256 ? palette.colours.size() : 256;
    for (size_t i = 0; i < n; ++i) {
        entries[4 * i] = palette.colours[i].blue;
        entries[4 * i + 1] = palette.colours[i].green;
        entries[4 * i + 2] = palette.colours[i].red;
    }
    bitmap.paletteHandle = kernelCreatePalette(entries, int32_t(n));
    bitmap.colorCount = int32_t(n);
    return bitmap.paletteHandle != nullptr;
}

}  // namespace vxhost
