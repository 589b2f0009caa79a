// What a toolkit application does around fltGetStamp: describe and load
// callbacks on the file, working with the request's options (whose page
// number the module sets to 2 for the call).
#pragma once

#include <cstdint>
#include <string>

#include "kernel_bitmap.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

// firstParam of both callbacks.
struct StampHost {
    std::string path;
    FileOptions* options = nullptr;
    OwnedBitmap* bitmap = nullptr;
    int32_t bits = 24;           // caller's bitsPerPixel for the load
    int32_t infoResult = 0;      // what fltInfo answered
    int32_t loadResult = 0;      // what the load answered (the module does not look)
};

// infoCallback: fltInfo on the file with the request's options.
int32_t VXAPI describeStampPage(VxHostParam firstParam, FileInfoRecord* info);
// loadCallback: loads the options' page into the host's bitmap.
int32_t VXAPI loadStampPage(VxHostParam firstParam, VxHostParam secondParam, int32_t zero, int32_t one);

// The file's stamp into bitmap. Returns fltGetStamp's result; the load's own
// result when the module reported success but the load failed; the describe
// result when there is no stamp because the file could not be described.
int32_t loadStamp(const std::string& path, OwnedBitmap& bitmap);

}  // namespace vxhost
