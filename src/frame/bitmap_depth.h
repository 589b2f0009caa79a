// The depths a host bitmap can have.
#pragma once

#include <cstdint>

// 1 to 8, 16, 24 or 32 bits per pixel.
constexpr bool isBitmapDepth(int32_t bits) {
    return (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32;
}
