// fltComment: one text, EXIF or GPS comment of a page, copied as stored.
#include <cstring>

#include "comment/comment_fields.h"
#include "directory/format_id.h"
#include "directory/page_walk.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"

namespace {

uint32_t smaller(uint64_t a, uint32_t b) { return a < b ? uint32_t(a) : b; }

// Moves from the page's IFD into its EXIF or GPS sub-directory. 1 there,
// 0 the page has none, or a negative result code.
int32_t enterSubDirectory(int32_t file, IfdCursor* cursor, uint16_t pointerTag) {
    RawEntry pointer;
    const int32_t found = findEntry(file, *cursor, pointerTag, &pointer);
    if (found != 1) return found;
    // Cameras type the pointer LONG; libtiff and others type it IFD, and in
    // BigTIFF files LONG8 or IFD8.
    const bool wide = isBigTiff(*cursor) && (pointer.type == TYPE_LONG8 || pointer.type == TYPE_IFD8);
    if (pointer.type != TYPE_LONG && pointer.type != TYPE_IFD && !wide) return 0;
    if (!seekTo(file, pointer.value)) return VX_ERR_SEEK;
    if (!readEntryCount(file, cursor)) return VX_ERR_READ;
    cursor->ifdOffset = pointer.value;
    return 1;
}

// A value read from its offset must lie within the file: a read of a value
// that claims more than the file holds is a short read, whatever the buffer.
int32_t readStored(int32_t file, uint32_t offset, uint64_t length, void* buffer, uint32_t bytes) {
    const int32_t fileSize = kernelSeek(file, 0, kSeekFromEnd);
    if (fileSize < 0) return VX_ERR_SEEK;
    if (uint64_t(offset) + length > uint64_t(fileSize)) return VX_ERR_READ;
    if (bytes == 0) return 1;
    if (!seekTo(file, offset)) return VX_ERR_SEEK;
    return kernelRead(file, buffer, bytes) == int32_t(bytes) ? 1 : VX_ERR_READ;
}

// Lengths are returned as positive 32-bit results; one that cannot be is no
// value a file can hold.
bool fitsResult(uint64_t length) { return length <= uint64_t(INT32_MAX); }

int32_t returnBytes(int32_t file, const RawEntry& e, const CommentRequest* request, const IfdCursor& cursor) {
    if (!fitsResult(e.count)) return VX_ERR_READ;
    if (request->buffer == nullptr) return int32_t(e.count);
    if (e.type != TYPE_BYTE && e.type != TYPE_ASCII && e.type != TYPE_UNDEFINED)
        return VX_ERR_FIELD_TYPE;
    const uint32_t copied = smaller(e.count, request->bufferSize);
    if (e.count <= valueFieldBytes(cursor)) {
        std::memcpy(request->buffer, e.field, copied);  // held in the entry, in file order
        return int32_t(e.count);
    }
    const int32_t read = readStored(file, e.value, e.count, request->buffer, copied);
    return read == 1 ? int32_t(e.count) : read;
}

int32_t returnRationals(int32_t file, const RawEntry& e, const CommentRequest* request, const IfdCursor& cursor) {
    const uint64_t length = uint64_t(e.count) * 8;
    if (!fitsResult(length)) return VX_ERR_READ;
    if (request->buffer == nullptr) return int32_t(length);
    if (e.type != TYPE_RATIONAL && e.type != TYPE_SRATIONAL) return VX_ERR_FIELD_TYPE;
    if (isBigTiff(cursor) && length <= valueFieldBytes(cursor)) {
        std::memcpy(request->buffer, e.field, smaller(length, request->bufferSize));  // one rational, in the entry
        return int32_t(length);
    }
    const int32_t read =
        readStored(file, e.value, length, request->buffer, smaller(length, request->bufferSize));
    return read == 1 ? int32_t(length) : read;
}

int32_t returnShort(const RawEntry& e, const CommentRequest* request, char byteOrder) {
    if (request->buffer == nullptr) return 2;
    if (e.type != TYPE_SHORT) return VX_ERR_FIELD_TYPE;
    const uint16_t value = decode16(e.field, byteOrder);
    std::memcpy(request->buffer, &value, smaller(2, request->bufferSize));
    return 2;
}

int32_t queryComment(int32_t file, const CommentRequest* request) {
    const uint32_t index = request->commentIndex;
    if (!seekTo(file, 0)) return VX_ERR_SEEK;
    IfdCursor cursor{};
    if (readHeaderUnplaced(file, &cursor) != 1) return 0;
    // A next-IFD offset of 8 or less ends the chain.
    const int32_t walked = walkToPageEntries(file, request->fileName, &cursor, request->pageNumber, EntryQuery::Comment);
    if (walked != 1) return walked;
    if (isExifComment(index) || isGpsComment(index)) {
        const int32_t entered =
            enterSubDirectory(file, &cursor, isExifComment(index) ? TAG_EXIF_IFD : TAG_GPS_IFD);
        if (entered != 1) return entered;
    }
    RawEntry e;
    const int32_t found = findEntry(file, cursor, commentTag(index), &e);
    if (found != 1) return found;
    switch (commentKind(index)) {
        case CommentKind::Bytes: return returnBytes(file, e, request, cursor);
        case CommentKind::Rationals: return returnRationals(file, e, request, cursor);
        case CommentKind::Short: return returnShort(e, request, cursor.byteOrder);
        case CommentKind::None: break;
    }
    return VX_ERR_PARAMETER;
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltComment(CommentRequest* request) {
    if (request == nullptr || !isCommentIndex(request->commentIndex)) return VX_ERR_PARAMETER;
    if (!isKnownFormat(request->format)) return 0;
    KernelFile file(request->fileName, kOpenReadMode, kOpenReadPermission);
    if (!file.isOpen()) return VX_ERR_OPEN;
    return queryComment(file.get(), request);
}
