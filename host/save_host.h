// What a toolkit application does around fltSave: a request over its bitmap
// with the callbacks of save_callbacks.h.
#pragma once

#include <cstdint>
#include <string>

#include "vxtiff/vxtiff.h"

namespace vxhost {

struct SaveSettings {
    int32_t format = FMT_TIF;
    int32_t bits = 24;
    bool append = false;             // SaveRequest flag 0x4
    uint32_t optionFlags = 0;        // FileOptions flags (SAVE_*)
    CommentTable* comments = nullptr;
    BitmapDescriptor* second = nullptr;  // second page of an EXIF save
};

// Saves bitmap as a page of path through fltSave with the callbacks above.
int32_t savePage(const std::string& path, BitmapDescriptor& bitmap, const SaveSettings& settings);

}  // namespace vxhost
