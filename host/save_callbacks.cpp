#include "save_callbacks.h"

#include <cstring>
#include <string>

#include "kernel_bitmap.h"
#include "save_convert.h"
#include "vxkernel.h"

namespace vxhost {

namespace {

constexpr uint32_t kPaletteBlockBytes = 8 + 256 * 4;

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
    if (bitmap->bitsPerPixel == 24 && bitsPerPixel == 24) {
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
                           int32_t row, int32_t, uint32_t flags, VxHostParam, VxHostParam, uint8_t*) {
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
