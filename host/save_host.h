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

// savePage with the user's file kept safe, under an exclusive lock on it for
// the whole save: a new page replacing the file is written to a temporary
// file beside it and renamed over it once complete and on disk; an appended
// page goes into the file itself (the module links it into the chain only
// once it is written) and is flushed to disk. Appending to a file that does
// not exist or is empty makes a new file. The module's result, or
// VX_ERR_CREATE / VX_ERR_WRITE with the reason in error when the host's own
// steps fail.
int32_t savePageSafely(const std::string& path, BitmapDescriptor& bitmap, const SaveSettings& settings,
                       std::string& error);

}  // namespace vxhost
