// Mirroring and quarter turns of bitmaps, at every stored depth.
#include <stdint.h>
#include <string.h>

#include "kernel_pixels.h"
#include "vxkernel.h"

namespace {

// Copies pixel (sx of source row) to pixel (dx of destination row).
void copyPixel(const uint8_t* source, uint64_t sx, uint8_t* dest, uint64_t dx, int32_t bits) {
    if (bits <= 8) {
        setPackedPixel(dest, dx, bits, packedPixel(source, sx, bits));
        return;
    }
    uint32_t size = static_cast<uint32_t>(bits / 8);
    memcpy(dest + dx * size, source + sx * size, size);
}

}  // namespace

extern "C" {

void VXAPI kernelMirrorRow(void* row, int32_t pixels, int32_t bitsPerPixel) {
    if (row == nullptr || pixels <= 1 || !isKernelDepth(bitsPerPixel)) return;
    uint8_t* data = static_cast<uint8_t*>(row);
    uint64_t left = 0, right = static_cast<uint64_t>(pixels) - 1;
    if (bitsPerPixel <= 8) {
        for (; left < right; left++, right--) {
            uint32_t a = packedPixel(data, left, bitsPerPixel);
            setPackedPixel(data, left, bitsPerPixel, packedPixel(data, right, bitsPerPixel));
            setPackedPixel(data, right, bitsPerPixel, a);
        }
        return;
    }
    uint32_t size = static_cast<uint32_t>(bitsPerPixel / 8);
    uint8_t swap[8];
    for (; left < right; left++, right--) {
        memcpy(swap, data + left * size, size);
        memcpy(data + left * size, data + right * size, size);
        memcpy(data + right * size, swap, size);
    }
}

int32_t VXAPI kernelMirrorBitmap(BitmapDescriptor* bitmap) {
    if (!hasPixels(bitmap)) return 0;
    for (int32_t y = 0; y < bitmap->height; y++)
        kernelMirrorRow(bitmap->pixels + static_cast<uint64_t>(y) * bitmap->bytesPerLine,
                        bitmap->width, bitmap->bitsPerPixel);
    return 1;
}

// angle 90 turns clockwise (the top row becomes the right column), -90
// counter-clockwise. The pixels move to a new block; on failure the bitmap is
// left as it was. keep is accepted for the interface and not needed here.
int32_t VXAPI kernelRotateBitmap(BitmapDescriptor* bitmap, int32_t angle, int32_t keep) {
    if (!hasPixels(bitmap) || (angle != 90 && angle != -90)) return 0;
    const int32_t width = bitmap->width, height = bitmap->height, bits = bitmap->bitsPerPixel;
    // The new geometry: height pixels per row, width rows.
    uint32_t newRowBytes = paddedRowBytes(height, bits);
    if (newRowBytes == 0 && height > 0) return 0;
    uint64_t newBytes = static_cast<uint64_t>(width) * newRowBytes;
    if (newBytes > UINT32_MAX) return 0;
    uint8_t* turned = static_cast<uint8_t*>(kernelAllocZeroed(static_cast<uint32_t>(newBytes), 1));
    if (turned == nullptr) return 0;

    // Source row by source row: each source row becomes one column of the
    // turned block. Clockwise, old (sx, sy) goes to new (height-1-sy, sx);
    // counter-clockwise to new (sy, width-1-sx).
    for (int32_t sy = 0; sy < height; sy++) {
        const uint8_t* source = bitmap->pixels + static_cast<uint64_t>(sy) * bitmap->bytesPerLine;
        const uint64_t nx = static_cast<uint64_t>(angle == 90 ? height - 1 - sy : sy);
        if (bits == 1) {
            // The block is zero-filled: only set pixels are written, a whole
            // column bit at a time; blank bytes (most of a page) are skipped.
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (nx % 8));
            const uint64_t rowBytes = packedRowBytes(width, 1);
            for (uint64_t b = 0; b < rowBytes; b++) {
                if (source[b] == 0) continue;
                for (uint32_t i = 0; i < 8; i++) {
                    const uint64_t sx = b * 8 + i;
                    if (sx >= static_cast<uint64_t>(width) || !(source[b] & (0x80u >> i))) continue;
                    const uint64_t ny = angle == 90 ? sx : static_cast<uint64_t>(width) - 1 - sx;
                    turned[ny * newRowBytes + nx / 8] |= mask;
                }
            }
            continue;
        }
        for (int32_t sx = 0; sx < width; sx++) {
            const int32_t ny = angle == 90 ? sx : width - 1 - sx;
            copyPixel(source, static_cast<uint64_t>(sx), turned + static_cast<uint64_t>(ny) * newRowBytes, nx, bits);
        }
    }

    kernelFree(bitmap->pixels);
    bitmap->pixels = turned;
    bitmap->pixelBytes = static_cast<uint32_t>(newBytes);
    bitmap->width = height;
    bitmap->height = width;
    bitmap->bytesPerLine = newRowBytes;
    return 1;
}

}  // extern "C"
