// faxEncode: fetches a bilevel page's rows from the host and writes them as
// Group 3 (one- or two-dimensional) or Group 4 data.
#include <utility>

#include "fax_bit_writer.h"
#include "fax_changes.h"
#include "fax_row_encoder.h"
#include "vxfax.h"
#include "vxkernel.h"

namespace fax {
namespace {

constexpr uint32_t kOutputBufferBytes = 65536;
constexpr int32_t kTwoDimensionalK = 4;  // one 1D row, then up to three 2D rows
constexpr int32_t kRtcEols = 6;

// prepareCallback fills converted, rowBuffer and paletteBlock and releaseCallback gets them back,
// so the coding functions only borrow them.
struct EncodeJob {
    SaveRequest* request;
    int32_t file;
    BitmapDescriptor* bitmap;
    int32_t mode;
    uint32_t flags;
    VxHostParam userParam1;
    VxHostParam userParam2;
    bool lsbFirst;
    BitmapDescriptor* converted;
    uint8_t* rowBuffer;
    uint8_t* paletteBlock;
};

void putTrailer(BitWriter& w, int32_t mode) {
    if (mode == FAX_G4) {  // EOFB
        putEol(w);
        putEol(w);
        return;
    }
    for (int32_t i = 0; i < kRtcEols; ++i) {
        putEol(w);
        // Each of the six EOLs carries a tag bit of 1, as the EOL before a one-dimensional row
        // does: 6 * 13 = 78 bits in all.
        if (mode == FAX_G3_2D) putBits(w, 1, 1);
    }
}

// Turns each fetched row into a list of colour changes and codes that list. The first callback
// result other than 1, or writer error, is returned at once, so the trailer ends complete pages
// only.
int32_t encodeRows(const EncodeJob& job, ChangeList& reference, ChangeList& current,
                   BitWriter& w) {
    const int32_t width = job.bitmap->width;
    const int32_t height = job.bitmap->height;
    const bool bottomUp = job.bitmap->viewPerspective == 2;
    // Palette entry 0 with no red is black: then white pixels are 1 bits.
    const uint8_t whiteBit = (job.paletteBlock != nullptr && job.paletteBlock[10] == 0) ? 1 : 0;
    // Group 4 codes even its first row against a reference, which must then be an all-white row.
    clearChanges(reference, width);
    for (int32_t n = 0; n < height; ++n) {
        const int32_t r = bottomUp ? height - 1 - n : n;
        const int32_t result =
            job.request->rowCallback(job.bitmap, job.converted, job.rowBuffer, r, 1, job.flags,
                                     job.userParam1, job.userParam2, job.paletteBlock);
        if (result != 1) return result;
        scanChanges(job.rowBuffer, width, whiteBit, current);
        if (job.mode == FAX_G3_1D) {
            putEol(w);
            encodeRow1D(w, current, width);
        } else if (job.mode == FAX_G3_2D) {
            // Counts coded rows (n), not bitmap rows (r): a bottom-up page of 10 rows codes r = 9,
            // 5 and 1 in one dimension.
            const bool oneD = n % kTwoDimensionalK == 0;
            putEol(w);
            putBits(w, oneD ? 1 : 0, 1);
            if (oneD) {
                encodeRow1D(w, current, width);
            } else {
                encodeRow2D(w, reference, current, width);
            }
        } else {
            encodeRow2D(w, reference, current, width);
        }
        if (w.error != 0) return w.error;
        // The row just coded becomes the next reference; only the two list records trade places,
        // and scanChanges then refills the older one.
        std::swap(reference, current);
    }
    putTrailer(w, job.mode);
    finishBits(w);
    // The error is read again because the trailer and the last bits come after the loop's check.
    return w.error != 0 ? w.error : VX_SUCCESS;
}

int32_t encodePage(const EncodeJob& job, uint32_t* byteCount) {
    const int32_t width = job.bitmap->width;
    if (job.rowBuffer == nullptr) return VX_ERR_PARAMETER;
    if (job.converted != nullptr &&
        (job.converted->width != width || job.converted->height != job.bitmap->height))
        return VX_ERR_LAYOUT;
    const int32_t capacity = changeCapacity(width);
    const uint32_t listBytes = static_cast<uint32_t>(capacity) * sizeof(int32_t);
    // One block holds both change lists and then the output buffer; the lists come first so that
    // their int32_t elements start at the block's own alignment.
    uint8_t* work = static_cast<uint8_t*>(kernelAlloc(2 * listBytes + kOutputBufferBytes));
    if (work == nullptr) return VX_ERR_NO_MEMORY;
    int32_t* lists = reinterpret_cast<int32_t*>(work);
    ChangeList reference{lists, 0, capacity};
    ChangeList current{lists + capacity, 0, capacity};
    BitWriter writer = makeBitWriter(job.file, work + 2 * listBytes, kOutputBufferBytes, job.lsbFirst);
    const int32_t result = encodeRows(job, reference, current, writer);
    // Left untouched on failure, even though part of the page may already be in the file.
    if (result == VX_SUCCESS) *byteCount = writer.written;
    kernelFree(work);
    return result;
}

}  // namespace
}  // namespace fax

using namespace fax;

extern "C" int32_t VXAPI faxEncode(SaveRequest* request, int32_t file, BitmapDescriptor* bitmap,
                                   int32_t one, int32_t mode, uint32_t flags,
                                   VxHostParam userParam1, VxHostParam userParam2,
                                   uint32_t* byteCount, int32_t lsbFirst, int32_t zero1,
                                   int32_t zero2) {
    if (request == nullptr || bitmap == nullptr || byteCount == nullptr ||
        request->prepareCallback == nullptr || request->rowCallback == nullptr ||
        request->releaseCallback == nullptr)
        return VX_ERR_PARAMETER;
    if (mode != FAX_G3_1D && mode != FAX_G3_2D && mode != FAX_G4) return VX_ERR_PARAMETER;
    // A height of 0 passes and yields the trailer alone: in Group 4 two 12-bit EOLs, 3 bytes.
    if (bitmap->width < 1 || bitmap->width > FAX_MAX_WIDTH || bitmap->height < 0)
        return VX_ERR_LAYOUT;

    EncodeJob job{request, file,   bitmap, mode,    flags,  userParam1,
                  userParam2, lsbFirst != 0, nullptr, nullptr, nullptr};
    int32_t result = request->prepareCallback(bitmap, &job.converted, 1, &request->flags,
                                              &job.rowBuffer, 1, userParam1, userParam2,
                                              &job.paletteBlock);
    // A prepare result of 0 or less skips the coding, but the release below still runs and may
    // then get null pointers.
    if (result > 0) result = encodePage(job, byteCount);
    request->releaseCallback(bitmap, &job.converted, &request->flags, &job.rowBuffer,
                             &job.paletteBlock);
    return result;
}
