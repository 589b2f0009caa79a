/*
 * Drives the module's load and save exports the way a host program does and exposes the results to
 * the benchmarks. A load passes the HostBitmap through the request's callback parameter, and
 * storeRows copies each band of rows into it, sampling the heap as it goes. A save passes a
 * SaveSource on the stack through userParam1; prepareRows sets up the buffers, fetchRow fills one
 * row per call and releaseRows gives the buffers back. Both paths check first that the weakly
 * linked export exists.
 */
#include "bench_module.h"

#include <malloc.h>

#include <cstring>

#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

// Exports that are still being written are looked up weakly, so that the
// benchmarks build against whatever the module exports today and skip the
// cases whose export is missing.
#pragma weak fltLoad
#pragma weak fltSave

namespace vxbench {

namespace {

// Eight bytes ahead of 256 entries of four bytes, 1032 in total.
constexpr uint32_t kPaletteBlockBytes = 8 + 256 * 4;

int32_t VXAPI storeRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t,
                        int32_t firstRow, int32_t rowCount, VxHostParam) {
    // loadWithModule put the HostBitmap's address in callbackParam, so this cast must match the
    // type used there.
    HostBitmap* host = reinterpret_cast<HostBitmap*>(callbackParam);
    if (host->bytesPerLine != bitmap->bytesPerLine || host->height != bitmap->height) {
        host->width = bitmap->width;
        host->height = bitmap->height;
        host->bytesPerLine = bitmap->bytesPerLine;
        host->pixels.resize(static_cast<size_t>(bitmap->bytesPerLine) * bitmap->height);
        // The page buffer belongs to the host, so the baseline rises by its size to keep it out of
        // heapPeak. When the geometry is unchanged there is no resize, and the buffer was already
        // counted when the load read heapBase.
        if (host->measureHeap) host->heapBase += static_cast<size_t>(bitmap->bytesPerLine) * bitmap->height;
    }
    if (firstRow < 0 || rowCount < 1 || firstRow >= host->height) return 0;
    // Clamps by subtraction, so firstRow + rowCount can't overflow. With height 100, firstRow 96
    // and rowCount 8, four rows are copied.
    if (rowCount > host->height - firstRow) rowCount = host->height - firstRow;
    std::memcpy(host->pixels.data + static_cast<size_t>(firstRow) * host->bytesPerLine, rows,
                static_cast<size_t>(rowCount) * host->bytesPerLine);
    host->rowsStored += rowCount;
    if (host->measureHeap) {
        // Sampled inside the callback, while the load is still running and its working memory is
        // still allocated. The comparison with heapBase comes first because the subtraction is
        // unsigned and would wrap.
        const size_t now = heapInUse();
        if (now > host->heapBase && now - host->heapBase > host->heapPeak) host->heapPeak = now - host->heapBase;
    }
    return 1;
}

// What the save callbacks work from.
struct SaveSource {
    const Picture* picture;
    BitmapDescriptor bitmap;
    BitmapDescriptor converted;
};

int32_t VXAPI prepareRows(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap, int32_t bitsPerPixel,
                          uint32_t*, uint8_t** rowBuffer, int32_t, VxHostParam userParam1, VxHostParam,
                          uint8_t** paletteBlock) {
    SaveSource* source = reinterpret_cast<SaveSource*>(userParam1);
    // fetchRow copies the picture's bytes as they are, with no depth conversion, so any other
    // depth is refused here.
    if (bitsPerPixel != source->picture->bits) return VX_ERR_BITS;
    // The converted descriptor lives in the SaveSource, so nothing is allocated for it and
    // releaseRows only clears the pointer.
    source->converted = *bitmap;
    *convertedBitmap = &source->converted;
    // Both from the kernel: the Modified Huffman path frees the row buffer itself.
    *rowBuffer = static_cast<uint8_t*>(kernelAllocZeroed(bitmap->bytesPerLine + 16, 1));
    *paletteBlock = static_cast<uint8_t*>(kernelAllocZeroed(kPaletteBlockBytes, 1));
    if (!*rowBuffer || !*paletteBlock) return VX_ERR_NO_MEMORY;
    // Bilevel pages: index 0 white, 1 black.
    std::memset(*paletteBlock + 8, 255, 3);
    return 1;
}

int32_t VXAPI fetchRow(BitmapDescriptor*, BitmapDescriptor*, uint8_t* destination, int32_t row, int32_t,
                       uint32_t, VxHostParam userParam1, VxHostParam, uint8_t*) {
    const SaveSource* source = reinterpret_cast<const SaveSource*>(userParam1);
    if (row < 0 || row >= source->picture->height) return VX_ERR_PARAMETER;
    // Copies only the picture's own row bytes; anything beyond them in the destination is left as
    // it was.
    std::memcpy(destination, source->picture->row(row), source->picture->rowBytes());
    return 1;
}

void VXAPI releaseRows(BitmapDescriptor*, BitmapDescriptor** convertedBitmap, uint32_t*, uint8_t** rowBuffer,
                       uint8_t** paletteBlock) {
    if (convertedBitmap) *convertedBitmap = nullptr;
    // Tolerates null at both levels and clears each pointer after freeing, so a second call frees
    // nothing twice.
    if (rowBuffer && *rowBuffer) {
        kernelFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (paletteBlock && *paletteBlock) {
        kernelFree(*paletteBlock);
        *paletteBlock = nullptr;
    }
}

}  // namespace

// An undefined weak symbol has a null address, so this test must come before any call through it.
bool moduleHasLoad() { return &fltLoad != nullptr; }
bool moduleHasSave() { return &fltSave != nullptr; }

size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps directly are counted in hblkhd, not uordblks; page-sized
    // buffers could go unnoticed without the sum.
    return info.uordblks + info.hblkhd;
}

int32_t loadWithModule(const std::string& path, int32_t bits, HostBitmap& host) {
    if (!moduleHasLoad()) return VX_ERR_PARAMETER;
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = bits;
    host.rowsStored = 0;
    if (host.measureHeap) {
        // Read just before the load, so whatever the process already holds is not charged to the
        // module.
        host.heapBase = heapInUse();
        host.heapPeak = 0;
    }
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = storeRows;
    request.options.pageNumber = 1;
    request.callbackParam = reinterpret_cast<VxHostParam>(&host);
    const int32_t result = fltLoad(&request);
    kernelFreeBitmap(&bitmap);  // the palette the load made
    return result;
}

int32_t saveWithModule(const std::string& path, const Picture& picture, int32_t format) {
    if (!moduleHasSave()) return VX_ERR_PARAMETER;
    // The request points into this local and into path, so both must outlive the fltSave call.
    SaveSource source{&picture, {}, {}};
    BitmapDescriptor& bitmap = source.bitmap;
    if (kernelInitBitmap(&bitmap, picture.width, picture.height, picture.bits) != 1) return VX_ERR_PARAMETER;
    bitmap.colorOrder = 0;
    bitmap.xResolution = 300;
    bitmap.yResolution = 300;
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = picture.bits;
    request.format = format;
    request.userParam1 = reinterpret_cast<VxHostParam>(&source);
    request.options.pageNumber = 1;
    request.prepareCallback = prepareRows;
    request.releaseCallback = releaseRows;
    request.rowCallback = fetchRow;
    return fltSave(&request);
}

std::vector<uint8_t> packedRows(const HostBitmap& bitmap, uint32_t rowBytes) {
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * bitmap.height);
    // A row wider than the stored stride would read past the source row, so the result stays
    // zero-filled at the requested size.
    if (rowBytes > bitmap.bytesPerLine) return rows;
    // Drops the padding at each row's end: with 13 packed bytes and a stride of 16, row 2 moves
    // from offset 32 to 26.
    for (int32_t y = 0; y < bitmap.height; ++y)
        std::memcpy(rows.data() + static_cast<size_t>(y) * rowBytes,
                    bitmap.pixels.data + static_cast<size_t>(y) * bitmap.bytesPerLine, rowBytes);
    return rows;
}

}  // namespace vxbench
