// Fax-coded rows: a 32-bit run count n, then n 16-bit runs alternating white
// and black (white first); rows follow one another directly. The counts and
// runs need not be aligned, so they are read and written through memcpy.
//
// The coded blocks come from the fax codec library, not from a file; their
// counts are trusted for walking the block, and every store into a bitmap is
// clipped to the bitmap.
#include <stdint.h>
#include <string.h>

#include "kernel_pixels.h"
#include "vxkernel.h"

namespace {

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}
uint16_t load16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}
void store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
void store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }

uint64_t codedRowSize(const uint8_t* row) { return 4 + 2 * static_cast<uint64_t>(load32(row)); }

// Sets pixels [from, from + count) of a row to "all bits set" (black).
void paintBlack(uint8_t* row, uint64_t from, uint64_t count, int32_t bits) {
    if (bits > 8) {
        uint32_t size = static_cast<uint32_t>(bits / 8);
        memset(row + from * size, 0xFF, count * size);
        return;
    }
    uint32_t black = (1u << bits) - 1;
    for (uint64_t x = from; x < from + count; x++) setPackedPixel(row, x, bits, black);
}

// Expands one coded row into a cleared row of the bitmap's width; runs past
// the width are clipped.
void expandRow(const uint8_t* coded, uint8_t* out, uint32_t outBytes, int32_t width, int32_t bits) {
    memset(out, 0, outBytes);
    uint32_t runs = load32(coded);
    uint64_t x = 0;
    for (uint32_t i = 0; i < runs && x < static_cast<uint64_t>(width); i++) {
        uint64_t run = load16(coded + 4 + 2 * static_cast<uint64_t>(i));
        if (run > static_cast<uint64_t>(width) - x) run = static_cast<uint64_t>(width) - x;
        if (i % 2 == 1) paintBlack(out, x, run, bits);
        x += run;
    }
}

}  // namespace

extern "C" {

uint32_t VXAPI kernelCodedRowsSize(const void* codedRows, int32_t rowCount) {
    if (codedRows == nullptr || rowCount <= 0) return 0;
    const uint8_t* rows = static_cast<const uint8_t*>(codedRows);
    uint64_t total = 0;
    for (int32_t i = 0; i < rowCount; i++) {
        total += codedRowSize(rows + total);
        if (total > UINT32_MAX) return 0;  // no such block can exist
    }
    return static_cast<uint32_t>(total);
}

// workBuffer must hold bytesPerLine bytes; without one, rows are expanded in
// place in the bitmap.
int32_t VXAPI kernelPutCodedRows(BitmapDescriptor* bitmap, void* workBuffer, const void* codedRows,
                                 int32_t firstRow, int32_t rowCount) {
    if (!hasPixels(bitmap) || codedRows == nullptr || rowCount <= 0) return 0;
    if (firstRow < 0 || firstRow >= bitmap->height) return 0;
    const uint8_t* coded = static_cast<const uint8_t*>(codedRows);
    int32_t stored = 0;
    for (int32_t i = 0; i < rowCount && firstRow + i < bitmap->height; i++) {
        uint8_t* target = bitmap->pixels + static_cast<uint64_t>(firstRow + i) * bitmap->bytesPerLine;
        uint8_t* out = workBuffer ? static_cast<uint8_t*>(workBuffer) : target;
        expandRow(coded, out, bitmap->bytesPerLine, bitmap->width, bitmap->bitsPerPixel);
        if (out != target) memcpy(target, out, bitmap->bytesPerLine);
        coded += codedRowSize(coded);
        stored++;
    }
    return stored;
}

// Writes the rows to workBuffer last row first; workBuffer holds the block's size.
int32_t VXAPI kernelFlipCodedRows(const void* codedRows, void* workBuffer, int32_t rowCount) {
    if (codedRows == nullptr || workBuffer == nullptr || rowCount < 0) return 0;
    const uint8_t* rows = static_cast<const uint8_t*>(codedRows);
    uint8_t* out = static_cast<uint8_t*>(workBuffer);
    uint64_t total = kernelCodedRowsSize(codedRows, rowCount);
    if (total == 0 && rowCount > 0) return 0;  // beyond 32 bits: no such block
    uint64_t offset = 0;
    // Row i, which starts at offset, ends (total - offset) bytes from the end
    // of the flipped block.
    for (int32_t i = 0; i < rowCount; i++) {
        uint64_t size = codedRowSize(rows + offset);
        memcpy(out + (total - offset - size), rows + offset, size);
        offset += size;
    }
    return 1;
}

// Writes each row mirrored: the runs in reverse order, behind a white run of
// 0 when the reversed list would start with black. workBuffer holds the
// block's size plus 2 bytes per row.
int32_t VXAPI kernelMirrorCodedRows(const void* codedRows, void* workBuffer, int32_t rowCount) {
    if (codedRows == nullptr || workBuffer == nullptr || rowCount < 0) return 0;
    const uint8_t* in = static_cast<const uint8_t*>(codedRows);
    uint8_t* out = static_cast<uint8_t*>(workBuffer);
    for (int32_t row = 0; row < rowCount; row++) {
        uint32_t runs = load32(in);
        // With an even count the last run is black, so it cannot lead.
        uint32_t lead = (runs % 2 == 0 && runs > 0) ? 1 : 0;
        store32(out, runs + lead);
        uint8_t* runOut = out + 4;
        if (lead) {
            store16(runOut, 0);
            runOut += 2;
        }
        for (uint32_t i = runs; i > 0; i--) {
            store16(runOut, load16(in + 4 + 2 * static_cast<uint64_t>(i - 1)));
            runOut += 2;
        }
        in += codedRowSize(in);
        out = runOut;
    }
    return 1;
}

}  // extern "C"
