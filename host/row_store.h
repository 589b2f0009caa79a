// The row callback of a load: stores the rows fltLoad delivers into the
// caller's kernel bitmap.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

namespace vxhost {

// The largest pixel memory a load may take (1 GiB): a page that needs more
// fails with VX_ERR_NO_MEMORY before anything is allocated.
constexpr uint64_t kMaxBitmapBytes = uint64_t(1) << 30;

// The row callback's state; callbackParam points at it.
struct RowStore {
    BitmapDescriptor* bitmap = nullptr;
    int32_t calls = 0;
    int32_t rowsStored = 0;
    bool sawFirst = false;   // a delivery with ROW_FIRST
    bool sawLast = false;    // a delivery with ROW_LAST
};

// The load row callback. Allocates the bitmap's pixel memory on the first
// delivery (the module has set the geometry by then), stores rowCount rows
// that lie bytesPerLine apart from firstRow on (fax-coded rows with
// ROW_COMPRESSED), and answers 0 (a failed store) for rows that cannot be
// stored: no ROW_ALWAYS bits, a first row outside the bitmap, a count below 1;
// VX_ERR_NO_MEMORY when the pixel memory cannot be had.
int32_t VXAPI storeRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                        uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam userData);

}  // namespace vxhost
