/*
 * Fills in the toolkit's save request and runs it against the target or a temporary file. The safe
 * variant locks first; appending to a file with content then works in place, while other saves go
 * to the temporary file and are committed over the target.
 */
#include "save_host.h"

#include "file_identity.h"
#include "output_lock.h"
#include "safe_output.h"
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

int32_t savePageSafely(const std::string& path, BitmapDescriptor& bitmap, const SaveSettings& settings,
                       std::string& error) {
    OutputLock lock;
    if (!lock.acquire(path, error)) return VX_ERR_CREATE;
    if (settings.append && identityOf(path).size > 0) {
        const int32_t result = savePage(path, bitmap, settings);
        if (result == VX_SUCCESS && !flushToDisk(path)) {
            error = "cannot be written (the appended page could not be flushed to disk)";
            return VX_ERR_WRITE;
        }
        return result;
    }
    TemporaryOutput output;
    if (!output.create(path, error)) return VX_ERR_CREATE;
    // Append is cleared on a copy, since the temporary file has no earlier pages; the caller's
    // settings stay unchanged.
    SaveSettings fresh = settings;
    fresh.append = false;
    const int32_t result = savePage(output.path(), bitmap, fresh);
    // Returning before commit keeps a failed save from replacing path; the module's code alone
    // reports it.
    if (result != VX_SUCCESS) return result;
    if (!output.commit(error)) return VX_ERR_WRITE;
    return VX_SUCCESS;
}

}  // namespace vxhost
