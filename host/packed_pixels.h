// Pixels of 1 to 8 bits packed most significant bit first, as kernel bitmaps
// store palette indices. Depths that do not divide 8 may straddle two bytes.
#pragma once

#include <cstdint>

namespace vxhost {

inline uint32_t packedIndex(const uint8_t* row, int32_t x, int32_t bits) {
    uint64_t bit = uint64_t(x) * uint64_t(bits);
    uint32_t pair = uint32_t(row[bit / 8]) << 8;
    uint32_t within = uint32_t(bit % 8) + uint32_t(bits);
    if (within > 8) pair |= row[bit / 8 + 1];
    return (pair >> (16 - within)) & ((1u << bits) - 1);
}

inline void setPackedIndex(uint8_t* row, int32_t x, int32_t bits, uint32_t value) {
    uint64_t bit = uint64_t(x) * uint64_t(bits);
    uint32_t within = uint32_t(bit % 8) + uint32_t(bits);
    uint32_t mask = ((1u << bits) - 1) << (16 - within);
    uint32_t pair = uint32_t(row[bit / 8]) << 8;
    if (within > 8) pair |= row[bit / 8 + 1];
    pair = (pair & ~mask) | ((value << (16 - within)) & mask);
    row[bit / 8] = uint8_t(pair >> 8);
    if (within > 8) row[bit / 8 + 1] = uint8_t(pair);
}

}  // namespace vxhost
