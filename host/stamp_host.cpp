/*
 * Fetches a file's stamp by letting the toolkit call back into this host. A StampHost on
 * loadStamp's stack travels through the module as firstParam, and both callbacks leave their
 * results in it. Host and request point at one FileOptions record, so a page number the module
 * sets there reaches both callbacks.
 */
#include "stamp_host.h"

#include "load_host.h"
#include "vxkernel.h"

namespace vxhost {

int32_t VXAPI describeStampPage(VxHostParam firstParam, FileInfoRecord* info) {
    StampHost* host = reinterpret_cast<StampHost*>(firstParam);
    if (host == nullptr || host->options == nullptr || info == nullptr) return VX_ERR_PARAMETER;
    int32_t file = kernelOpen(host->path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return host->infoResult = VX_ERR_OPEN;
    InfoRequest request{};
    request.fileHandle = file;
    request.info = info;
    // Copied at call time, not earlier, so that fltInfo sees the page number the module has set by
    // then.
    request.options = *host->options;
    host->infoResult = fltInfo(&request);
    kernelClose(file);
    return host->infoResult;
}

int32_t VXAPI loadStampPage(VxHostParam firstParam, VxHostParam, int32_t, int32_t) {
    StampHost* host = reinterpret_cast<StampHost*>(firstParam);
    if (host == nullptr || host->options == nullptr || host->bitmap == nullptr) return VX_ERR_PARAMETER;
    host->loadResult = loadPage(host->path, host->options->pageNumber, host->bits, host->options->flags,
                                *host->bitmap);
    return host->loadResult;
}

int32_t loadStamp(const std::string& path, OwnedBitmap& bitmap) {
    FileOptions options{};
    options.pageNumber = 1;
    StampHost host;
    host.path = path;
    host.options = &options;
    host.bitmap = &bitmap;
    // Starts as a non-success, so a module success without a load call returns VX_NO instead of
    // claiming a filled bitmap.
    host.loadResult = VX_NO;
    StampRequest request{};
    request.firstParam = reinterpret_cast<VxHostParam>(&host);
    request.secondParam = 0;
    request.infoCallback = describeStampPage;
    request.options = &options;
    request.loadCallback = loadStampPage;
    int32_t result = fltGetStamp(&request);
    if (result == VX_SUCCESS && host.loadResult != VX_SUCCESS) result = host.loadResult;
    // No stamp because the file could not even be described: say why.
    if (result == VX_ERR_NO_STAMP && host.infoResult != VX_SUCCESS) result = host.infoResult;
    return result;
}

}  // namespace vxhost
