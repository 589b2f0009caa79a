#include "save_host.h"

#include "save_callbacks.h"

namespace vxhost {

int32_t savePage(const std::string& path, BitmapDescriptor& bitmap, const SaveSettings& settings) {
    SaveRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.bitsPerPixel = settings.bits;
    request.format = settings.format;
    request.flags = settings.append ? SAVE_FLAG_APPEND : 0;
    request.options.flags = settings.optionFlags;
    request.options.pageNumber = 1;
    request.prepareCallback = prepareSaveBitmap;
    request.releaseCallback = releaseSaveBitmap;
    request.rowCallback = fetchSaveRow;
    request.comments = settings.comments;
    request.secondBitmap = settings.second;
    request.extraTag = nullptr;
    return fltSave(&request);
}

}  // namespace vxhost
