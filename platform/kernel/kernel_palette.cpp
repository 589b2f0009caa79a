// Palettes: a kernel block holding a tag, the entry count and the 4-byte
// entries (blue, green, red, reserved). The handle is the block itself.
#include <stdint.h>
#include <string.h>

#include "vxkernel.h"

namespace {

constexpr uint32_t kPaletteTag = 0x4C415056;  // marks a live palette block
constexpr int32_t kMaxPaletteEntries = 256;

// Every block has room for 256 entries whatever its count, so its size is fixed; only the first
// count entries belong to the palette.
struct PaletteBlock {
    uint32_t tag;
    int32_t count;
    uint8_t entries[kMaxPaletteEntries * 4];
};

// Turns a handle into its block, or null when the handle is null, the tag differs or the count is
// outside 1 to 256. Callers can then use count as a copy length or loop bound without checking it
// again.
const PaletteBlock* paletteOf(VxPalette palette) {
    const PaletteBlock* block = static_cast<const PaletteBlock*>(palette);
    if (block == nullptr || block->tag != kPaletteTag) return nullptr;
    if (block->count < 1 || block->count > kMaxPaletteEntries) return nullptr;
    return block;
}

}  // namespace

extern "C" {

VxPalette VXAPI kernelCreatePalette(const uint8_t* entries, int32_t count) {
    if (entries == nullptr || count < 1 || count > kMaxPaletteEntries) return nullptr;
    // Zero-filled, so entries past count read as zero.
    PaletteBlock* block = static_cast<PaletteBlock*>(kernelAllocZeroed(1, sizeof(PaletteBlock)));
    if (block == nullptr) return nullptr;
    block->tag = kPaletteTag;
    block->count = count;
    memcpy(block->entries, entries, static_cast<size_t>(count) * 4);
    return block;
}

void VXAPI kernelFreePalette(VxPalette palette) {
    if (palette == nullptr) return;
    PaletteBlock* block = static_cast<PaletteBlock*>(palette);
    block->tag = 0;  // a second free of the same handle is then visibly wrong
    kernelFree(block);
}

// Copies the smaller of the stored count and maxCount, and returns that number; entries needs room
// for 4 bytes each. 0 means nothing was copied.
int32_t VXAPI kernelPaletteEntries(VxPalette palette, uint8_t* entries, int32_t maxCount) {
    const PaletteBlock* block = paletteOf(palette);
    if (block == nullptr || entries == nullptr || maxCount <= 0) return 0;
    int32_t count = block->count < maxCount ? block->count : maxCount;
    memcpy(entries, block->entries, static_cast<size_t>(count) * 4);
    return count;
}

// True only for an even ramp from black at entry 0 to white at the last; a reversed ramp fails.
// The reserved byte is not compared.
int32_t VXAPI kernelIsGreyscale(const BitmapDescriptor* bitmap) {
    if (bitmap == nullptr || bitmap->bitsPerPixel < 1 || bitmap->bitsPerPixel > 8) return 0;
    const PaletteBlock* block = paletteOf(bitmap->paletteHandle);
    // A single entry would make last 0, the divisor below.
    if (block == nullptr || block->count < 2) return 0;
    const int32_t last = block->count - 1;
    for (int32_t i = 0; i <= last; i++) {
        const uint8_t* entry = block->entries + 4 * i;
        // Adding last / 2 rounds to the nearest level: with 8 entries, entry 2 gives (510 + 3) / 7
        // = 73, where plain division gives 72.
        int32_t grey = (i * 255 + last / 2) / last;
        if (entry[0] != grey || entry[1] != grey || entry[2] != grey) return 0;
    }
    return 1;
}

}  // extern "C"
