// FillOrder 2: stored bytes whose bits run from least to most significant.
// Strip and tile bytes are reversed as they arrive from the file, before any
// decoder sees them, so every decoder reads most significant bit first.
#pragma once

#include <cstdint>

#include "tiff/tiff_codes.h"

namespace bit_order_detail {

struct ByteTable {
    uint8_t entries[256];
};

constexpr ByteTable makeReversedBytes() {
    ByteTable t{};
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t.entries[i] = static_cast<uint8_t>(r);
    }
    return t;
}

}  // namespace bit_order_detail

// Entry i is the byte i with its bits in reverse order.
inline constexpr bit_order_detail::ByteTable kReversedBytes = bit_order_detail::makeReversedBytes();

inline void reverseStoredBits(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = kReversedBytes.entries[bytes[i]];
}

// FillOrder values other than 1 and 2 are not valid; such pages read as 1.
inline bool storedLsbFirst(int32_t fillOrder) { return fillOrder == kFillLsbFirst; }
