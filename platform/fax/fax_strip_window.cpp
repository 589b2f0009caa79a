/*
 * Serves coded strips out of one buffer that mirrors a stretch of the file, so a strip already
 * inside it costs no read. windowStrip checks the requested range against that stretch and, when
 * it does not fit, has fill start a new one at the strip's offset.
 */
#include "fax_strip_window.h"

#include "fax_code_tables.h"
#include "vxkernel.h"

namespace fax {

uint32_t windowSize(uint32_t largest, uint64_t stripPixelBytes, int32_t fileSize) {
    uint64_t ahead = stripPixelBytes < kMaxReadAhead ? stripPixelBytes : kMaxReadAhead;
    if (fileSize >= 0 && ahead > static_cast<uint64_t>(fileSize)) ahead = static_cast<uint64_t>(fileSize);
    // A largest strip of 500 bytes with 200000 pixel bytes in a big file gives 65536; one of
    // 100000 bytes gives 100000.
    const uint32_t size = largest > ahead ? largest : static_cast<uint32_t>(ahead);
    return size > 0 ? size : 1;
}

namespace {

// Reads from offset as far as the window and the file reach.
int32_t fill(StripWindow& w, int32_t file, int32_t fileSize, uint32_t offset) {
    w.start = offset;
    w.filled = 0;
    if (kernelSeek(file, static_cast<int32_t>(offset), 0) < 0) return VX_ERR_SEEK;
    const uint32_t left = static_cast<uint32_t>(fileSize) - offset;  // offset < fileSize
    const uint32_t wanted = left < w.size ? left : w.size;
    while (w.filled < wanted) {
        const int32_t n = kernelRead(file, w.buffer + w.filled, wanted - w.filled);
        if (n < 0) return VX_ERR_READ;
        if (n == 0) break;
        w.filled += static_cast<uint32_t>(n);
    }
    // Done once per fill, so strips served later from the same window are already in order.
    if (w.lsbFirst) reverseBitOrder(w.buffer, w.filled);
    return VX_SUCCESS;
}

}  // namespace

int32_t windowStrip(StripWindow& w, int32_t file, int32_t fileSize, uint32_t offset, uint32_t bytes,
                    const uint8_t** data, uint32_t* got) {
    *data = w.buffer;
    *got = 0;
    if (bytes == 0) return VX_SUCCESS;
    // Subtracting avoids the overflow that offset + bytes could have. With start 1000 and filled
    // 500, offset 1400 fits 100 bytes but not 101.
    const bool inside = offset >= w.start && offset - w.start <= w.filled &&
                        bytes <= w.filled - (offset - w.start);
    if (!inside) {
        const int32_t result = fill(w, file, fileSize, offset);
        if (result != VX_SUCCESS) {
            // Drops what a failed read left, which has not been through reverseBitOrder, so the
            // next call reads afresh.
            w.filled = 0;
            return result;
        }
    }
    const uint32_t at = offset - w.start;
    *data = w.buffer + at;
    *got = bytes < w.filled - at ? bytes : w.filled - at;
    return VX_SUCCESS;
}

}  // namespace fax
