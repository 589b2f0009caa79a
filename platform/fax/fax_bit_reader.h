// Reads a strip's coded bits, most significant bit of each byte first
// (FillOrder 2 data is bit-reversed in the buffer before reading).
//
// The window holds `count` valid bits at its top. Bits below them are either
// zero or the data's own next bits (a refill may load a byte's worth more
// than it counts), so a peek always sees the true next bits, zero-padded
// past the end of the data; callers compare a code's length with `count` to
// tell that the data has run out.
#pragma once

#include <stdint.h>
#include <string.h>

namespace fax {

struct BitReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t next;     // index of the next byte to load
    uint64_t window;
    int32_t count;     // valid bits in window, 0..64
};

inline BitReader makeBitReader(const uint8_t* data, uint32_t size) {
    return BitReader{data, size, 0, 0, 0};
}

inline uint64_t loadBigEndian64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One load and a byte swap (the loop below is not always recognised).
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
#else
    uint64_t v = 0;
    for (int32_t i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
#endif
}

// Tops the window up to more than 56 bits while bytes remain.
inline void refill(BitReader& r) {
    if (r.count > 56) return;
    if (r.size - r.next >= 8) {  // next <= size always
        r.window |= loadBigEndian64(r.data + r.next) >> r.count;
        const int32_t take = (64 - r.count) >> 3;
        r.next += static_cast<uint32_t>(take);
        r.count += take * 8;
        return;
    }
    while (r.count <= 56 && r.next < r.size) {
        r.window |= static_cast<uint64_t>(r.data[r.next++]) << (56 - r.count);
        r.count += 8;
    }
}

// The next n bits (1..32, never 0), zero-padded past the end of the data.
inline uint32_t peekBits(const BitReader& r, int32_t n) {
    return static_cast<uint32_t>(r.window >> (64 - n));
}

// Drops n bits, 0 <= n <= count.
inline void consumeBits(BitReader& r, int32_t n) {
    if (n >= 64) {
        r.window = 0;
    } else {
        r.window <<= n;
    }
    r.count -= n;
}

// Drops n bits, 0 <= n <= count and n < 64 (a code's length).
inline void consumeCode(BitReader& r, int32_t n) {
    r.window <<= n;
    r.count -= n;
}

inline bool atEnd(const BitReader& r) { return r.count == 0 && r.next >= r.size; }

// Bits from the read position to the next byte boundary (0 when aligned).
inline int32_t bitsToByteBoundary(const BitReader& r) { return r.count & 7; }

inline int32_t leadingZeros64(uint64_t v) {  // v != 0
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanReverse64(&index, v);
    return 63 - static_cast<int32_t>(index);
#else
    return __builtin_clzll(v);
#endif
}

// Consumes zero bits up to and including the next 1 bit; returns the number
// of zeros before it, or -1 when the data ends first (all of it consumed).
inline int64_t skipZerosAndOne(BitReader& r) {
    int64_t zeros = 0;
    for (;;) {
        refill(r);
        if (r.count == 0) return -1;
        const uint64_t counted = r.count >= 64 ? r.window : r.window & ~(~0ull >> r.count);
        if (counted == 0) {  // every valid bit is zero
            zeros += r.count;
            consumeBits(r, r.count);
            continue;
        }
        const int32_t z = leadingZeros64(counted);
        zeros += z;
        consumeBits(r, z + 1);
        return zeros;
    }
}

}  // namespace fax
