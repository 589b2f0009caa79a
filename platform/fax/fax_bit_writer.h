// Collects code bits, most significant first, into a buffer that is written
// to a kernel file whenever it fills up.
#pragma once

#include <stdint.h>

namespace fax {

struct BitWriter {
    int32_t file;
    uint8_t* buffer;
    uint32_t capacity;
    uint32_t used;
    uint64_t window;     // the low `count` bits are pending
    int32_t count;       // 0..7 between calls
    bool lsbFirst;       // reverse each byte's bits on the way out
    uint32_t written;    // bytes handed to the file so far
    int32_t error;       // first failure (VX_ERR_WRITE), 0 while all is well
};

BitWriter makeBitWriter(int32_t file, uint8_t* buffer, uint32_t capacity, bool lsbFirst);

// Writes the buffered bytes; after a failure nothing more is written.
void flushBytes(BitWriter& w);

// Appends the low `length` bits of code (length 1..24).
inline void putBits(BitWriter& w, uint32_t code, int32_t length) {
    w.window = (w.window << length) | code;
    w.count += length;
    while (w.count >= 8) {
        w.count -= 8;
        if (w.used == w.capacity) flushBytes(w);
        w.buffer[w.used++] = static_cast<uint8_t>(w.window >> w.count);
    }
}

// Pads the last byte with zero bits and writes everything out.
void finishBits(BitWriter& w);

}  // namespace fax
