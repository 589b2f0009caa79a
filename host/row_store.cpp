#include "row_store.h"

#include "vxkernel.h"

namespace vxhost {

int32_t VXAPI storeRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                        uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam) {
    RowStore* store = reinterpret_cast<RowStore*>(callbackParam);
    if (store == nullptr || store->bitmap == nullptr || rows == nullptr) return 0;
    // Rows always go into the bitmap of the request, whatever the module names.
    BitmapDescriptor* target = store->bitmap;
    (void)bitmap;
    store->calls++;
    if ((rowFlags & ROW_ALWAYS) != ROW_ALWAYS || rowCount < 1) return 0;
    if (firstRow < 0 || firstRow >= target->height) return 0;
    if (target->pixels == nullptr) {
        // Whatever size a file claims, the host holds at most kMaxBitmapBytes.
        if (uint64_t(target->height) * target->bytesPerLine > kMaxBitmapBytes) return VX_ERR_NO_MEMORY;
        if (kernelAllocBitmap(target, 1) != 1) return VX_ERR_NO_MEMORY;
    }
    if (rowFlags & ROW_FIRST) store->sawFirst = true;
    if (rowFlags & ROW_LAST) store->sawLast = true;

    int32_t count = rowCount;
    if (count > target->height - firstRow) count = target->height - firstRow;
    int32_t stored = 0;
    if (rowFlags & ROW_COMPRESSED) {
        // The kernel expands each coded row in place, in the bitmap's row.
        stored = kernelPutCodedRows(target, nullptr, rows, firstRow, count);
    } else {
        // The last row of a delivery need only hold its pixels, not the padding.
        uint64_t rowPixels = (uint64_t(target->width) * uint64_t(target->bitsPerPixel) + 7) / 8;
        uint64_t bytes = uint64_t(count - 1) * target->bytesPerLine + rowPixels;
        if (bytes > UINT32_MAX) return 0;
        stored = kernelPutRows(target, rows, firstRow, uint32_t(bytes));
    }
    if (stored < 1) return 0;
    store->rowsStored += count;
    return 1;
}

}  // namespace vxhost
