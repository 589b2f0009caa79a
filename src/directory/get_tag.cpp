// fltGetTag: the raw value of any tag of a page, in the machine's byte order.
#include "directory/format_id.h"
#include "directory/page_walk.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"

namespace {

int32_t copyValues(int32_t file, const RawEntry& entry, const IfdCursor& cursor, void* data) {
    // A LONG8 of BigTIFF is copied as its 8 bytes and keeps its own type.
    const uint64_t size = uint64_t(entry.count) * fieldTypeSize(entry.type, isBigTiff(cursor));
    uint8_t* out = static_cast<uint8_t*>(data);
    if (size <= valueFieldBytes(cursor)) {
        for (uint32_t i = 0; i < size; ++i) out[i] = entry.field[i];
    } else {
        // Values longer than a file can be are never there to read.
        if (size > uint64_t(INT32_MAX)) return VX_ERR_READ;
        if (!seekTo(file, entry.value)) return VX_ERR_SEEK;
        if (kernelRead(file, out, uint32_t(size)) != int32_t(size)) return VX_ERR_READ;
    }
    // Types of no size were not copied, so there is nothing to swap.
    if (cursor.byteOrder == 'M' && size > 0) swapValueBytes(out, entry.type, entry.count);
    return 1;
}

int32_t queryTag(int32_t file, TagRequest* request) {
    if (!seekTo(file, 0)) return VX_ERR_SEEK;
    IfdCursor cursor{};
    if (readHeaderUnplaced(file, &cursor) != 1) return 0;
    const int32_t walked = walkToPageEntries(file, request->fileName, &cursor, request->options.pageNumber, EntryQuery::Tag);
    if (walked != 1) return walked;
    if (request->tag == 0) return 0;  // tag 0 is never found

    RawEntry entry;
    const int32_t found = findEntry(file, cursor, request->tag, &entry);
    if (found != 1) return found;
    if (request->typeOut) *request->typeOut = entry.type;
    if (request->countOut) *request->countOut = entry.count;
    if (request->data == nullptr) return 1;
    return copyValues(file, entry, cursor, request->data);
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltGetTag(TagRequest* request) {
    if (request == nullptr || !isKnownFormat(request->format)) return 0;
    KernelFile file(request->fileName, kOpenReadMode, kOpenReadPermission);
    if (!file.isOpen()) return VX_ERR_OPEN;
    return queryTag(file.get(), request);
}
