// What a toolkit application does around fltLoad: the page goes into a
// kernel bitmap through the row callback of row_store.h.
#pragma once

#include <cstdint>
#include <string>

#include "kernel_bitmap.h"
#include "row_store.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

// Loads page (1-based) of a TIFF file into bitmap through fltLoad; bits is the
// caller's bitsPerPixel, optionFlags the FileOptions flags (LOAD_KEEP_ORIENTATION).
// Returns fltLoad's result, or 0 when it succeeded without storing any row.
// On failure the bitmap is left empty.
int32_t loadPage(const std::string& path, int32_t page, int32_t bits, uint32_t optionFlags,
                 OwnedBitmap& bitmap, RowStore* storeOut = nullptr);

}  // namespace vxhost
