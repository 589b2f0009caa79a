// Group 3 and Group 4 pages in tiles: each tile is a fax-coded block of its
// own, tile width by tile length, decoded by the fax codec library into a
// band of page rows, which then goes to the sink a row at a time.
#include <cstring>

#include "frame/kernel_guard.h"
#include "load/fax_load.h"
#include "load/row_flags.h"

namespace {

// Where the rows of the tile being decoded go in the band.
struct TilePlacement {
    uint8_t* band;
    uint32_t lineBytes;  // of the band (the page's rows)
    int32_t x;           // first page column of the tile
    int32_t width;       // columns of the tile inside the page
};

// Copies width pixels from the start of source to pixel x of destination.
void placeBits(const uint8_t* source, uint8_t* destination, int32_t x, int32_t width) {
    if (x % 8 == 0) {
        uint8_t* to = destination + x / 8;
        const int32_t whole = width / 8, rest = width % 8;
        std::memcpy(to, source, static_cast<size_t>(whole));
        if (rest > 0) {
            const uint8_t keep = static_cast<uint8_t>(0xFF >> rest);
            to[whole] = static_cast<uint8_t>((to[whole] & keep) | (source[whole] & ~keep));
        }
        return;
    }
    // Tile widths are multiples of 16 in well-formed files; others take the
    // slow way.
    for (int32_t i = 0; i < width; ++i) {
        const int32_t bit = (source[i / 8] >> (7 - i % 8)) & 1;
        const int32_t at = x + i;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (at % 8));
        if (bit)
            destination[at / 8] |= mask;
        else
            destination[at / 8] &= static_cast<uint8_t>(~mask);
    }
}

int32_t VXAPI placeTileRow(VxHostParam, BitmapDescriptor*, uint8_t* row, uint32_t, int32_t index, int32_t,
                           VxHostParam data) {
    const TilePlacement* place = reinterpret_cast<const TilePlacement*>(data);
    placeBits(row, place->band + static_cast<size_t>(index) * place->lineBytes, place->x, place->width);
    return 1;
}

}  // namespace

int32_t loadFaxTiles(const PageLoad& load) {
    const TiffDirectory* d = load.directory;
    BitmapDescriptor* target = load.target;
    FaxPageRecord page{};
    FaxStripLayout unused{};
    const int32_t described = describeFaxPage(d, target, &page, &unused);
    if (described != 1) return described;

    const int32_t tileWidth = d->rowWidth;
    const int32_t tileLength = d->rowsPerStrip > 0 ? d->rowsPerStrip : target->height;
    if (tileWidth < 1 || tileWidth > FAX_MAX_WIDTH) return VX_ERR_LAYOUT;
    const int64_t tilesAcross = (static_cast<int64_t>(d->imageWidth) + tileWidth - 1) / tileWidth;

    // One band of page rows, no taller than the page.
    const int32_t bandRows = tileLength < target->height ? tileLength : target->height;
    const uint32_t lineBytes = target->bytesPerLine;
    const uint64_t bandBytes = static_cast<uint64_t>(lineBytes) * static_cast<uint64_t>(bandRows);
    if (lineBytes == 0 || bandBytes > 0x7FFFFFFFu) return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> band(static_cast<uint32_t>(bandBytes));
    if (!band) return VX_ERR_NO_MEMORY;
    // White the tiles do not cover (padding, missing tiles), as the page stores it.
    const uint8_t filler = (page.faxFlags & FAX_BLACK_IS_ZERO) ? 0xFF : 0x00;

    for (int32_t top = 0; top < target->height; top += bandRows) {
        const int32_t rows = target->height - top < bandRows ? target->height - top : bandRows;
        std::memset(band.get(), filler, static_cast<size_t>(lineBytes) * static_cast<size_t>(rows));
        const int64_t tileRow = top / tileLength;
        for (int64_t column = 0; column < tilesAcross; ++column) {
            const int64_t x = column * tileWidth;
            if (x >= target->width) break;
            const int64_t index = tileRow * tilesAcross + column;
            if (index >= d->stripCount) break;
            TilePlacement place{band.get(), lineBytes, static_cast<int32_t>(x),
                                static_cast<int32_t>(target->width - x < tileWidth ? target->width - x : tileWidth)};
            // The tile as a page of one strip: coded tileWidth wide, clipped
            // to the columns and rows the page has.
            FaxPageRecord tilePage = page;
            tilePage.width = place.width;
            tilePage.height = rows;
            FaxStripLayout strip{tileWidth, tileLength, d->stripOffsets + index, d->stripByteCounts + index};
            BitmapDescriptor tile{};
            tile.width = place.width;
            tile.height = rows;
            tile.bitsPerPixel = 1;
            tile.bytesPerLine = static_cast<uint32_t>((place.width + 7) / 8);
            const int32_t decoded = faxDecode(load.request, load.file, &tilePage, &strip, 0, &tile, placeTileRow, 1,
                                              reinterpret_cast<VxHostParam>(&place));
            if (decoded != 1) return decoded;
        }
        for (int32_t r = 0; r < rows; ++r) {
            const int32_t y = top + r;
            const int32_t result = load.sink(load.request->callbackParam, target,
                                             band.get() + static_cast<size_t>(r) * lineBytes,
                                             rowFlags(y, target->height), y, 1, load.sinkData);
            if (result != 1) return result;
        }
    }
    return 1;
}
