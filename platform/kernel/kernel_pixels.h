// Pixel addressing shared by the bitmap operations (internal to the kernel).
// Depths below 8 bits are packed most significant first; depths of 8 bits or
// more take whole bytes.
#pragma once

#include <stdint.h>

#include "vxtiff/vxtiff.h"

// Depths the kernel stores: 1 to 8 bits, or whole bytes up to 64 bits.
inline bool isKernelDepth(int32_t bits) {
    return (bits >= 1 && bits <= 8) || (bits > 8 && bits <= 64 && bits % 8 == 0);
}

// Bytes of one stored row, padded to 4 bytes; 0 when the geometry is invalid
// or the row does not fit in 32 bits.
inline uint32_t paddedRowBytes(int32_t width, int32_t bits) {
    if (width < 0 || !isKernelDepth(bits)) return 0;
    uint64_t row = (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 31) / 32 * 4;
    return row > UINT32_MAX ? 0 : static_cast<uint32_t>(row);
}

// Bytes that hold the pixels of one row, without padding.
inline uint64_t packedRowBytes(int32_t width, int32_t bits) {
    return (static_cast<uint64_t>(width) * static_cast<uint64_t>(bits) + 7) / 8;
}

// Value of pixel x of a packed row (depths 1 to 8 only).
inline uint32_t packedPixel(const uint8_t* row, uint64_t x, int32_t bits) {
    uint64_t bit = x * static_cast<uint64_t>(bits);
    if (bits == 8) return row[bit / 8];
    // Depths that do not divide 8 (3, 5, 6, 7) may straddle two bytes.
    uint32_t pair = static_cast<uint32_t>(row[bit / 8]) << 8;
    uint32_t within = static_cast<uint32_t>(bit % 8) + static_cast<uint32_t>(bits);
    if (within > 8) pair |= row[bit / 8 + 1];
    uint32_t mask = (1u << bits) - 1;
    return (pair >> (16 - within)) & mask;
}

inline void setPackedPixel(uint8_t* row, uint64_t x, int32_t bits, uint32_t value) {
    uint64_t bit = x * static_cast<uint64_t>(bits);
    if (bits == 8) {
        row[bit / 8] = static_cast<uint8_t>(value);
        return;
    }
    uint32_t within = static_cast<uint32_t>(bit % 8) + static_cast<uint32_t>(bits);
    uint32_t mask = ((1u << bits) - 1) << (16 - within);
    uint32_t pair = static_cast<uint32_t>(row[bit / 8]) << 8;
    if (within > 8) pair |= row[bit / 8 + 1];
    pair = (pair & ~mask) | ((value << (16 - within)) & mask);
    row[bit / 8] = static_cast<uint8_t>(pair >> 8);
    if (within > 8) row[bit / 8 + 1] = static_cast<uint8_t>(pair);
}

// True when the bitmap has pixel memory that covers height rows of
// bytesPerLine, and bytesPerLine covers width pixels.
inline bool hasPixels(const BitmapDescriptor* bitmap) {
    if (bitmap == nullptr || bitmap->pixels == nullptr) return false;
    if (bitmap->width < 0 || bitmap->height < 0 || !isKernelDepth(bitmap->bitsPerPixel)) return false;
    if (bitmap->bytesPerLine < packedRowBytes(bitmap->width, bitmap->bitsPerPixel)) return false;
    uint64_t need = static_cast<uint64_t>(bitmap->height) * bitmap->bytesPerLine;
    return need <= bitmap->pixelBytes;
}
