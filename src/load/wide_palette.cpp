#include "load/wide_palette.h"

#include <cstddef>

#include "directory/ifd.h"
#include "frame/file_seek.h"
#include "vxkernel.h"

namespace {

// Values read a time: the map is read twice in chunks rather than kept whole.
constexpr int32_t kChunkValues = 2048;

// Calls take(colour, index, value) for every value of the map, red entries
// first, then green, then blue.
template <typename Take>
int32_t forEachMapValue(int32_t file, const TiffDirectory* d, int32_t entries, Take take) {
    const char byteOrder = d->storedMotorola ? 'M' : 'I';
    uint8_t chunk[2 * kChunkValues];
    for (int32_t colour = 0; colour < 3; ++colour) {
        for (int32_t first = 0; first < entries; first += kChunkValues) {
            const int32_t n = entries - first < kChunkValues ? entries - first : kChunkValues;
            const int64_t at = int64_t(d->colorMapOffset) + 2 * (int64_t(colour) * entries + first);
            if (!seekTo(file, at)) return VX_ERR_SEEK;
            if (kernelRead(file, chunk, uint32_t(2 * n)) != 2 * n) return VX_ERR_READ;
            for (int32_t i = 0; i < n; ++i) take(colour, first + i, decode16(chunk + 2 * i, byteOrder));
        }
    }
    return 1;
}

}  // namespace

int32_t readWideColorMap(int32_t file, const TiffDirectory* d, uint8_t* table) {
    // A map of more entries than indices keeps its first 3 x 65536 values,
    // as a 256-entry palette keeps its first 768.
    int32_t entries = d->colorMapValues / 3;
    if (entries > kWidePaletteEntries) entries = kWidePaletteEntries;
    if (entries <= 0 || d->colorMapOffset <= 0) return VX_ERR_NOT_TIFF;
    if (int64_t(d->colorMapOffset) + 6 * int64_t(entries) > d->fileSize) return VX_ERR_NOT_TIFF;

    // Maps whose values all lie below 256 are 8-bit maps; the others keep
    // their high bytes.
    bool wide = false;
    int32_t result = forEachMapValue(file, d, entries, [&](int32_t, int32_t, uint16_t v) {
        if (v > 255) wide = true;
    });
    if (result != 1) return result;
    return forEachMapValue(file, d, entries, [&](int32_t colour, int32_t index, uint16_t v) {
        table[3 * index + colour] = uint8_t(wide ? v >> 8 : v);
    });
}

void expandWidePaletteRow(const TiffDirectory* d, uint8_t* row, uint32_t storedRowBytes) {
    uint32_t pixels = d->rowWidth > 0 ? uint32_t(d->rowWidth) : 0;
    if (pixels > storedRowBytes / 2) pixels = storedRowBytes / 2;
    const char byteOrder = d->storedMotorola ? 'M' : 'I';
    // From the last pixel back: pixel i's three bytes land at or after its
    // own two, past every pixel still to be read.
    for (uint32_t i = pixels; i-- > 0;) {
        const uint8_t* entry = d->widePalette + 3 * size_t(decode16(row + 2 * size_t(i), byteOrder));
        uint8_t* to = row + 3 * size_t(i);
        to[0] = entry[0];
        to[1] = entry[1];
        to[2] = entry[2];
    }
}
