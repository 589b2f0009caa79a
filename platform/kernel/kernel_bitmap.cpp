// Bitmaps: geometry, pixel memory, access bracketing and row copies.
#include <stdint.h>
#include <string.h>

#include "kernel_pixels.h"
#include "vxkernel.h"

extern "C" {

// Sets the geometry and clears the kernel's words. Invalid geometry answers 0
// and leaves an empty bitmap of depth 0, which kernelAllocBitmap refuses, so
// no later operation can overrun it.
int32_t VXAPI kernelInitBitmap(BitmapDescriptor* bitmap, int32_t width, int32_t height,
                               int32_t bitsPerPixel) {
    if (bitmap == nullptr) return 0;
    bitmap->structSize = sizeof(BitmapDescriptor);
    bitmap->pixels = nullptr;
    bitmap->accessCount = 0;
    bitmap->pixelBytes = 0;
    bitmap->paletteHandle = nullptr;
    uint32_t rowBytes = paddedRowBytes(width, bitsPerPixel);
    bool valid = height >= 0 && isKernelDepth(bitsPerPixel) && (rowBytes > 0 || width == 0);
    if (!valid) {
        bitmap->structSize = 0;
        bitmap->width = 0;
        bitmap->height = 0;
        bitmap->bitsPerPixel = 0;
        bitmap->bytesPerLine = 0;
        bitmap->colorCount = 0;
        return 0;
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bitsPerPixel = bitsPerPixel;
    bitmap->bytesPerLine = rowBytes;
    bitmap->colorCount = bitsPerPixel <= 8 ? (1 << bitsPerPixel) : 0;
    return 1;
}

// Pixel memory is always zero-filled, whatever zeroFill says, so that rows
// never delivered read back as 0 rather than as stale heap contents.
// Besides bitmaps from kernelInitBitmap, a zeroed record whose geometry the
// caller filled in by hand is accepted; any other record might hold a stale
// pixel pointer, and is refused.
int32_t VXAPI kernelAllocBitmap(BitmapDescriptor* bitmap, int32_t zeroFill) {
    if (bitmap == nullptr) return 0;
    bool initialised = bitmap->structSize == sizeof(BitmapDescriptor);
    bool zeroed = bitmap->structSize == 0 && bitmap->pixels == nullptr;
    if (!initialised && !zeroed) return 0;
    if (bitmap->width < 0 || bitmap->height < 0 || !isKernelDepth(bitmap->bitsPerPixel)) return 0;
    if (bitmap->bytesPerLine < packedRowBytes(bitmap->width, bitmap->bitsPerPixel)) return 0;
    uint64_t bytes = static_cast<uint64_t>(bitmap->height) * bitmap->bytesPerLine;
    if (bytes > UINT32_MAX) return 0;
    uint8_t* pixels = static_cast<uint8_t*>(kernelAllocZeroed(static_cast<uint32_t>(bytes), 1));
    if (pixels == nullptr) return 0;
    kernelFree(bitmap->pixels);
    bitmap->structSize = sizeof(BitmapDescriptor);
    bitmap->pixels = pixels;
    bitmap->pixelBytes = static_cast<uint32_t>(bytes);
    return 1;
}

void VXAPI kernelFreeBitmap(BitmapDescriptor* bitmap) {
    if (bitmap == nullptr) return;
    kernelFree(bitmap->pixels);
    bitmap->pixels = nullptr;
    bitmap->pixelBytes = 0;
    bitmap->accessCount = 0;
    kernelFreePalette(bitmap->paletteHandle);
    bitmap->paletteHandle = nullptr;
}

int32_t VXAPI kernelAccessBitmap(BitmapDescriptor* bitmap) {
    if (bitmap == nullptr) return 0;
    bitmap->accessCount++;
    return 1;
}

int32_t VXAPI kernelReleaseBitmap(BitmapDescriptor* bitmap) {
    if (bitmap == nullptr) return 0;
    if (bitmap->accessCount > 0) bitmap->accessCount--;
    return 1;
}

int32_t VXAPI kernelGetRow(BitmapDescriptor* bitmap, void* buffer, int32_t row, uint32_t bytes) {
    if (!hasPixels(bitmap) || buffer == nullptr) return 0;
    if (row < 0 || row >= bitmap->height) return 0;
    uint32_t count = bytes < bitmap->bytesPerLine ? bytes : bitmap->bytesPerLine;
    memcpy(buffer, bitmap->pixels + static_cast<uint64_t>(row) * bitmap->bytesPerLine, count);
    return 1;
}

// Rows past the bitmap's end are dropped; a trailing partial row is stored as
// far as it goes and counts as a row.
int32_t VXAPI kernelPutRows(BitmapDescriptor* bitmap, const void* rows, int32_t firstRow,
                            uint32_t bytes) {
    if (!hasPixels(bitmap) || rows == nullptr || bytes == 0) return 0;
    if (firstRow < 0 || firstRow >= bitmap->height || bitmap->bytesPerLine == 0) return 0;
    uint64_t room = static_cast<uint64_t>(bitmap->height - firstRow) * bitmap->bytesPerLine;
    uint64_t count = bytes < room ? bytes : room;
    memcpy(bitmap->pixels + static_cast<uint64_t>(firstRow) * bitmap->bytesPerLine, rows, count);
    return static_cast<int32_t>((count + bitmap->bytesPerLine - 1) / bitmap->bytesPerLine);
}

}  // extern "C"
