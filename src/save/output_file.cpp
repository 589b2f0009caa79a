// Opening the output (new file or append) and patching strip tables.
#include "save/output_file.h"

#include <cstring>

#include "frame/kernel_guard.h"
#include "save/file_writes.h"
#include "save/writer_flags.h"

namespace {

constexpr uint32_t kEntryBytes = 12;
constexpr uint16_t kStripOffsetsTag = 273;
constexpr uint16_t kStripByteCountsTag = 279;

// Walks the existing chain and points its last directory at the file's end,
// where the new page will begin. Leaves the file at that end.
//
// Only the first directory is parsed (a file whose first page cannot be
// described is refused). Further directories need only be readable: a page
// this module could not load is still a page, and must not fall out of the
// chain; nor does the walk allocate, so a lack of memory cannot cut it short.
int32_t linkNewPage(int32_t file, SaveRequest* request, TiffDirectory* work, IfdCursor* cursor,
                    int32_t* oldEnd) {
    const int32_t size = kernelSeek(file, 0, 2);
    if (size < 0 || !seekTo(file, 0)) return VX_ERR_SEEK;
    std::memset(work, 0, sizeof *work);
    work->fileSize = size;
    work->options = &request->options;
    if (readHeader(file, cursor) != 1) return VX_ERR_READ;
    const int32_t parsed = parseDirectory(file, cursor, work, 0);
    releaseDirectoryTables(work);
    if (parsed != 1) return VX_ERR_READ;

    int64_t linkAt = filePosition(file);  // the current directory's next-directory offset
    if (linkAt < 0) return VX_ERR_SEEK;
    // A chain that loops back is cut where the loop is noticed: the walk
    // remembers one offset and moves the mark on at every power of two
    // steps, so any loop brings it back to the mark.
    uint32_t mark = cursor->ifdOffset;
    uint64_t steps = 0, nextMark = 1;
    for (;;) {
        if (nextDirectory(file, cursor, size) != 1) break;
        if (cursor->ifdOffset == mark || cursor->entryCount < 0) break;
        if (++steps == nextMark) {
            mark = cursor->ifdOffset;
            nextMark *= 2;
        }
        const int64_t nextField = int64_t(cursor->ifdOffset) + 2 + int64_t(cursor->entryCount) * kEntryBytes;
        if (nextField + 4 > size || !seekTo(file, nextField)) break;
        linkAt = nextField;
    }
    if (!seekTo(file, linkAt)) return VX_ERR_SEEK;
    if (!write32(file, uint32_t(size), cursor->byteOrder)) return VX_ERR_WRITE;
    if (!seekTo(file, size)) return VX_ERR_SEEK;
    *oldEnd = size;
    return 1;
}

}  // namespace

int32_t openOutputFile(SaveRequest* request, int32_t* file, TiffDirectory* work, IfdCursor* cursor,
                       int32_t* pageStart, uint32_t* writerFlags) {
    *file = -1;
    const bool append = request->options.pageNumber > 1 || (request->flags & SAVE_FLAG_APPEND);
    if (append) {
        const int32_t handle = kernelOpen(request->fileName, kOpenUpdateMode, kOpenUpdatePermission);
        if (handle >= 0) {
            int32_t oldEnd = 0;
            const int32_t result = linkNewPage(handle, request, work, cursor, &oldEnd);
            if (result != 1) {
                kernelClose(handle);
                return result;
            }
            *file = handle;
            *pageStart = oldEnd;
            *writerFlags = 0;
            return 1;
        }
        // Nothing to append to: the page starts a new file.
    }
    *writerFlags = WRITE_NEW_FILE;
    const int32_t handle = kernelOpen(request->fileName, kCreateMode, kCreatePermission);
    if (handle < 0) return VX_ERR_CREATE;
    const int32_t start = filePosition(handle);
    if (start < 0) {
        kernelClose(handle);
        return VX_ERR_SEEK;
    }
    cursor->byteOrder = 'I';
    *file = handle;
    *pageStart = start;
    return 1;
}

int32_t patchStripTables(int32_t file, const uint32_t* byteCounts, int32_t stripCount, int32_t pageStart) {
    if (!byteCounts || stripCount < 1 || !seekTo(file, 0)) return 0;
    IfdCursor cursor{};
    if (readHeader(file, &cursor) != 1) return 0;
    const char order = cursor.byteOrder;
    int32_t entryCount = cursor.entryCount;
    if (pageStart != 0) {
        uint8_t bytes[2];
        if (!seekTo(file, pageStart) || kernelRead(file, bytes, 2) != 2) return 0;
        entryCount = int16_t(decode16(bytes, order));
    }
    int32_t entryAt = filePosition(file);
    if (entryAt < 0 || entryCount < 0) return 0;

    const uint32_t strips = uint32_t(stripCount);
    for (int32_t i = 0; i < entryCount; ++i, entryAt += kEntryBytes) {
        uint8_t entry[kEntryBytes];
        if (!seekTo(file, entryAt) || kernelRead(file, entry, kEntryBytes) != int32_t(kEntryBytes)) return 0;
        const uint16_t tag = decode16(entry, order);
        const uint16_t type = decode16(entry + 2, order);
        const uint32_t count = decode32(entry + 4, order);
        const uint32_t value = decode32(entry + 8, order);
        if (tag == kStripByteCountsTag && strips == 1) {
            encode16(entry + 2, TYPE_LONG, order);
            encode32(entry + 4, 1, order);
            encode32(entry + 8, byteCounts[0], order);
            if (!seekTo(file, entryAt) || !writeExactly(file, entry, kEntryBytes)) return 0;
        } else if ((tag == kStripByteCountsTag || tag == kStripOffsetsTag) && strips != 1) {
            // Only arrays this writer laid out: LONG, one value per strip.
            if (type != TYPE_LONG || count != strips || !seekTo(file, value)) return 0;
            const bool offsets = tag == kStripOffsetsTag;
            if (!writeStripArray(file, byteCounts, strips, offsets, value + 8 * strips, order)) return 0;
        }
    }
    return 1;
}

int32_t openOutputPage(SaveRequest* request, TiffDirectory* work, KernelFile& file, OutputPage& page) {
    int32_t handle = -1;
    const int32_t result =
        openOutputFile(request, &handle, work, &page.cursor, &page.pageStart, &page.writerFlags);
    if (result == 1) file.reset(handle);
    return result;
}
