// fltGetStamp: a TIFF file's stamp is its second page, described and loaded
// through the host's own callbacks.
#include <cstdint>

#include "vxtiff/vxtiff.h"

namespace {

// Restores the options' page number on every way out.
class PageNumberOverride {
public:
    PageNumberOverride(FileOptions* options, int32_t page)
        : options_(options), saved_(options ? options->pageNumber : 0) {
        if (options_) options_->pageNumber = page;
    }
    ~PageNumberOverride() {
        if (options_) options_->pageNumber = saved_;
    }
    PageNumberOverride(const PageNumberOverride&) = delete;
    PageNumberOverride& operator=(const PageNumberOverride&) = delete;

private:
    FileOptions* options_;
    int32_t saved_;
};

// The host's describe callback fills its own record, which may run on past
// the fields the module names; the scratch record leaves it room.
struct ScratchInfo {
    FileInfoRecord info;
    uint8_t hostTail[256];
};

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltGetStamp(StampRequest* request) {
    if (request == nullptr || request->infoCallback == nullptr || request->loadCallback == nullptr)
        return VX_ERR_PARAMETER;
    PageNumberOverride secondPage(request->options, 2);
    ScratchInfo scratch{};
    scratch.info.pageNumber = 0;
    request->infoCallback(request->firstParam, &scratch.info);
    // The page number decides: the describe walk ends early on a shorter file.
    if (scratch.info.pageNumber != 2) return VX_ERR_NO_STAMP;
    request->loadCallback(request->firstParam, request->secondParam, 0, 1);
    return 1;
}
