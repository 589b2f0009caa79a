/*
 * Drains the bit buffer to a kernel file and keeps the first failure in the writer.
 */
#include "fax_bit_writer.h"

#include "fax_code_tables.h"
#include "vxkernel.h"

namespace fax {

BitWriter makeBitWriter(int32_t file, uint8_t* buffer, uint32_t capacity, bool lsbFirst) {
    return BitWriter{file, buffer, capacity, 0, 0, 0, lsbFirst, 0, 0};
}

void flushBytes(BitWriter& w) {
    if (w.used == 0) return;
    if (w.error == 0) {
        if (w.lsbFirst) reverseBitOrder(w.buffer, w.used);
        const int32_t n = kernelWrite(w.file, w.buffer, w.used);
        if (n == static_cast<int32_t>(w.used)) {
            w.written += w.used;
        } else {
            if (n > 0) w.written += static_cast<uint32_t>(n);
            w.error = VX_ERR_WRITE;
        }
    }
    // Emptied even after an error, so putBits still has room to store its next byte.
    w.used = 0;
}

void finishBits(BitWriter& w) {
    // With 3 bits pending, 5 zeros complete the byte.
    if (w.count > 0) putBits(w, 0, 8 - w.count);
    flushBytes(w);
}

}  // namespace fax
