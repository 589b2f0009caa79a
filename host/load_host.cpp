/*
 * Runs fltLoad with storeRows as its callback; callbackParam carries the address of a local
 * RowStore, through which the rows reach the caller's bitmap.
 */
#include "load_host.h"

namespace vxhost {

int32_t loadPage(const std::string& path, int32_t page, int32_t bits, uint32_t optionFlags,
                 OwnedBitmap& bitmap, RowStore* storeOut) {
    bitmap.reset();
    // Must follow the reset, which clears the whole descriptor.
    bitmap.d.bitsPerPixel = bits;
    RowStore store;
    store.bitmap = &bitmap.d;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap.d;
    request.rowCallback = storeRows;
    request.userData = 0;
    request.options.flags = optionFlags;
    request.options.pageNumber = page;
    request.callbackParam = reinterpret_cast<VxHostParam>(&store);
    int32_t result = fltLoad(&request);
    if (result == VX_SUCCESS && store.rowsStored == 0) result = VX_NO;
    if (result != VX_SUCCESS) bitmap.reset();
    // The copy still points at the caller's bitmap.
    if (storeOut) *storeOut = store;
    return result;
}

}  // namespace vxhost
