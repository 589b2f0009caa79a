#include "save_callbacks.h"

#include <cstring>
#include <string>

#include "kernel_bitmap.h"
#include "save_convert.h"
#include "vxkernel.h"

namespace vxhost {

namespace {

constexpr uint32_t kPaletteBlockBytes = 8 + 256 * 4;

// The module reads the palette block from byte 8 on; its first bytes tell
// fetchSaveRow where rows come from. Byte 0: the converted bitmap's pixels,
// or the caller's bitmap through a bit mask (byte 1 kept, byte 2 flipped),
// when its depth and palette need no other conversion.
constexpr size_t kRowSourceByte = 0, kKeepByte = 1, kFlipByte = 2;
constexpr uint8_t kRowsConverted = 0, kRowsFromSource = 1;

uint8_t rampValue(uint32_t index, uint32_t entries) {
    return uint8_t((index * 255 + (entries - 1) / 2) / (entries - 1));
}

// The palette that convertPicture would give the caller's bitmap at its own
// depth, and the masks that make its indices from the bitmap's, when the
// bitmap's rows can be used as they are: at 1 bit always (each of the two
// colours is white or black by its luminance), at 2 to 8 bits when the
// bitmap's palette is the grey ramp of its depth (its indices stay).
bool sameDepthRows(const BitmapDescriptor& bitmap, SavePalette& palette, uint8_t& keep, uint8_t& flip) {
    const int32_t bits = bitmap.bitsPerPixel;
    if (bits < 1 || bits > 8 || !bitmapReadable(bitmap)) return false;
    const std::vector<PaletteColour> colours = bitmapPalette(bitmap);
    const uint32_t entries = 1u << bits;
    if (bits == 1) {
        auto black = [](const PaletteColour& c) { return luminance(c.red, c.green, c.blue) < 128; };
        const bool zero = black(colours[0]), one = black(colours[1]);
        keep = zero == one ? 0x00 : 0xFF;  // both alike: every pixel the same
        flip = zero ? 0xFF : 0x00;
        palette.choice = PaletteChoice::WhiteBlack;
        palette.colours = {{255, 255, 255}, {0, 0, 0}};
        return true;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t v = rampValue(i, entries);
        if (colours[i].red != v || colours[i].green != v || colours[i].blue != v) return false;
    }
    keep = 0xFF;
    flip = 0x00;
    palette.choice = PaletteChoice::GreyRamp;
    palette.colours = colours;
    return true;
}

// A converted bitmap without pixels: the geometry and the palette handle
// that convertPicture gives.
bool describeConverted(const BitmapDescriptor& bitmap, const SavePalette& palette, BitmapDescriptor& converted) {
    if (kernelInitBitmap(&converted, bitmap.width, bitmap.height, bitmap.bitsPerPixel) != 1) return false;
    converted.colorOrder = 1;
    return attachPalette(palette, converted);
}

}  // namespace

int32_t VXAPI prepareSaveBitmap(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap,
                                int32_t bitsPerPixel, uint32_t* flags, uint8_t** rowBuffer, int32_t,
                                VxHostParam, VxHostParam, uint8_t** paletteBlock) {
    if (convertedBitmap == nullptr || rowBuffer == nullptr || paletteBlock == nullptr) return VX_ERR_PARAMETER;
    *convertedBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    if (bitmap == nullptr || !isBitmapDepth(bitsPerPixel)) return VX_ERR_BITS;

    BitmapDescriptor* converted = static_cast<BitmapDescriptor*>(kernelAlloc(sizeof(BitmapDescriptor)));
    if (converted == nullptr) return VX_ERR_NO_MEMORY;
    *converted = BitmapDescriptor{};
    *convertedBitmap = converted;

    SavePalette palette;
    uint8_t rowSource = kRowsConverted, keep = 0xFF, flip = 0x00;
    if (bitmap->bitsPerPixel == bitsPerPixel && sameDepthRows(*bitmap, palette, keep, flip)) {
        // Rows straight from the caller's bitmap, masked.
        if (!describeConverted(*bitmap, palette, *converted)) return VX_ERR_NO_MEMORY;
        rowSource = kRowsFromSource;
    } else if (bitmap->bitsPerPixel == 24 && bitsPerPixel == 24) {
        // Straight copy later, from the caller's bitmap.
        if (!bitmapReadable(*bitmap) || kernelInitBitmap(converted, bitmap->width, bitmap->height, 24) != 1)
            return VX_ERR_PARAMETER;
        converted->colorOrder = 0;
    } else {
        Picture source;
        std::string error;
        if (!bitmapToPicture(*bitmap, source, error)) return VX_ERR_PARAMETER;
        if (!convertPicture(source, bitsPerPixel, *converted, palette)) return VX_ERR_NO_MEMORY;
    }
    converted->xResolution = bitmap->xResolution;
    converted->yResolution = bitmap->yResolution;
    converted->viewPerspective = bitmap->viewPerspective;

    // Slack beyond the padded row: the module converts rows in place (YCbCr
    // can need a few bytes more than the row itself at odd widths).
    *rowBuffer = static_cast<uint8_t*>(kernelAllocZeroed(converted->bytesPerLine + 16, 1));
    *paletteBlock = static_cast<uint8_t*>(kernelAllocZeroed(kPaletteBlockBytes, 1));
    if (*rowBuffer == nullptr || *paletteBlock == nullptr) return VX_ERR_NO_MEMORY;
    (*paletteBlock)[kRowSourceByte] = rowSource;
    (*paletteBlock)[kKeepByte] = keep;
    (*paletteBlock)[kFlipByte] = flip;
    uint8_t* entries = *paletteBlock + 8;
    for (size_t i = 0; i < palette.colours.size() && i < 256; ++i) {
        entries[4 * i] = palette.colours[i].blue;
        entries[4 * i + 1] = palette.colours[i].green;
        entries[4 * i + 2] = palette.colours[i].red;
    }
    (void)flags;
    return 1;
}

int32_t VXAPI fetchSaveRow(BitmapDescriptor* bitmap, BitmapDescriptor* convertedBitmap, uint8_t* destination,
                           int32_t row, int32_t, uint32_t flags, VxHostParam, VxHostParam,
                           uint8_t* paletteBlock) {
    BitmapDescriptor* converted = convertedBitmap;
    if (converted == nullptr || destination == nullptr) return VX_ERR_PARAMETER;
    if (row < 0 || row >= converted->height) return VX_ERR_PARAMETER;
    int32_t bits = converted->bitsPerPixel;
    size_t width = size_t(converted->width);
    size_t packed = (width * size_t(bits) + 7) / 8;
    bool blueFirst = (flags & SAVE_FLAG_CONVERTING) != 0;

    // 0x400: the module saves the caller's 24-bit bitmap at 24, so rows come
    // from that bitmap itself (prepare made no copy); otherwise from the
    // converted picture.
    const uint8_t* source = nullptr;
    bool sourceBlueFirst = false;
    if (paletteBlock != nullptr && paletteBlock[kRowSourceByte] == kRowsFromSource) {
        if (bitmap == nullptr || !bitmapReadable(*bitmap) || bitmap->bitsPerPixel != bits ||
            bitmap->width != converted->width || bitmap->height != converted->height)
            return VX_ERR_PARAMETER;
        const uint8_t* s = bitmap->pixels + size_t(row) * bitmap->bytesPerLine;
        const uint8_t keep = paletteBlock[kKeepByte], flip = paletteBlock[kFlipByte];
        if (keep == 0xFF && flip == 0x00) {
            std::memcpy(destination, s, packed);
        } else {
            for (size_t i = 0; i < packed; ++i) destination[i] = uint8_t((s[i] & keep) ^ flip);
        }
        // Bits past the last pixel are 0, as in a converted bitmap.
        const uint32_t used = uint32_t((width * size_t(bits)) % 8);
        if (used != 0) destination[packed - 1] &= uint8_t(0xFF << (8 - used));
        return 1;
    }
    if (flags & SAVE_FLAG_24_TO_24) {
        if (bitmap == nullptr || !bitmapReadable(*bitmap) || bitmap->bitsPerPixel != 24 ||
            bitmap->width != converted->width || bitmap->height != converted->height)
            return VX_ERR_PARAMETER;
        source = bitmap->pixels + size_t(row) * bitmap->bytesPerLine;
        sourceBlueFirst = bitmap->colorOrder == 1;
    } else {
        if (converted->pixels == nullptr || !bitmapReadable(*converted)) return VX_ERR_PARAMETER;
        source = converted->pixels + size_t(row) * converted->bytesPerLine;
    }
    if (bits < 24 || blueFirst == sourceBlueFirst) {
        std::memcpy(destination, source, packed);
        return 1;
    }
    size_t channels = size_t(bits / 8);
    for (size_t x = 0; x < width; ++x) {
        const uint8_t* s = source + x * channels;
        uint8_t* d = destination + x * channels;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (channels == 4) d[3] = s[3];
    }
    return 1;
}

void VXAPI releaseSaveBitmap(BitmapDescriptor*, BitmapDescriptor** convertedBitmap, uint32_t*,
                             uint8_t** rowBuffer, uint8_t** paletteBlock) {
    if (convertedBitmap && *convertedBitmap) {
        kernelFreeBitmap(*convertedBitmap);
        kernelFree(*convertedBitmap);
        *convertedBitmap = nullptr;
    }
    if (rowBuffer && *rowBuffer) {
        kernelFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (paletteBlock && *paletteBlock) {
        kernelFree(*paletteBlock);
        *paletteBlock = nullptr;
    }
}

}  // namespace vxhost
