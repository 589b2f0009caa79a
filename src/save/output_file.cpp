// Opening the output (new file or append), patching strip tables and linking
// the finished page.
#include "save/output_file.h"

#include <cstring>

#include "directory/tiff_directory.h"
#include "frame/byte_hash.h"
#include "frame/file_seek.h"
#include "save/file_writes.h"
#include "save/writer_flags.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kHeaderLinkAt = 4;  // the header's first-directory offset
// Entries the patch reads with the count in one piece: as many as this
// writer ever puts in a directory. Any further ones are read one by one.
constexpr uint32_t kPatchHeldEntries = 35;

// The existing file's header and first directory must read; the walk then
// finds the link field. Nothing is written.
int32_t prepareAppend(int32_t file, SaveRequest* request, const AppendMemory& remembered, OutputPage& page) {
    // The handle just opened stands at the header: it is read before the
    // size is asked, which moves the file to its end.
    const bool header = readHeaderUnplaced(file, &page.cursor) == 1;
    const int32_t size = kernelSeek(file, 0, kSeekFromEnd);
    if (size < 0) return VX_ERR_SEEK;
    if (!header) return VX_ERR_READ;
    // Pages are written as classic TIFF only, whose 32-bit links and entries
    // a BigTIFF chain cannot take.
    if (isBigTiff(page.cursor)) return VX_ERR_LAYOUT;
    {
        // Only the first directory is parsed (a file whose first page cannot
        // be described is refused); further directories need only be
        // readable: a page this module could not load is still a page.
        KernelBlock<TiffDirectory> parsed;
        if (!parsed.allocateZeroed(sizeof(TiffDirectory))) return VX_ERR_NO_MEMORY;
        parsed->fileSize = size;
        parsed->options = &request->options;
        IfdCursor first = page.cursor;
        if (!seekTo(file, int64_t(first.ifdOffset) + entryCountBytes(first))) return VX_ERR_READ;
        const int32_t result = parseDirectory(file, &first, parsed.get(), 0);
        releaseDirectoryTables(parsed.get());
        if (result != 1) return VX_ERR_READ;
    }
    page.append.nameHash = hashFileName(request->fileName, &page.append.nameLength);
    page.append.first = page.cursor;
    const int32_t found = findAppendLink(file, size, remembered, &page.append, &page.linkAt);
    if (found != 1) return found;
    page.cursor = page.append.last;
    if (!seekTo(file, size)) return VX_ERR_SEEK;
    page.pageStart = size;
    page.directoryAt = uint32_t(size);
    page.writerFlags = 0;
    return 1;
}

}  // namespace

int32_t openOutputFile(SaveRequest* request, KernelFile& file, OutputPage& page) {
    file.close();
    const AppendMemory remembered = takeAppendMemory();
    const bool append = request->options.pageNumber > 1 || (request->flags & SAVE_FLAG_APPEND);
    if (append) {
        file.reset(kernelOpen(request->fileName, kOpenUpdateMode, kOpenUpdatePermission));
        if (file.isOpen()) {
            const int32_t result = prepareAppend(file.get(), request, remembered, page);
            if (result != 1) file.close();
            return result;
        }
        // Nothing to append to: the page starts a new file.
    }
    file.reset(kernelOpen(request->fileName, kCreateMode, kCreatePermission));
    if (!file.isOpen()) return VX_ERR_CREATE;
    const int32_t start = filePosition(file.get());
    if (start < 0) {
        file.close();
        return VX_ERR_SEEK;
    }
    page.cursor.byteOrder = 'I';
    page.pageStart = start;
    page.directoryAt = uint32_t(start) + kHeaderBytes;
    page.linkAt = uint32_t(start) + kHeaderLinkAt;
    page.writerFlags = WRITE_NEW_FILE;
    return 1;
}

int32_t patchStripTables(int32_t file, const uint32_t* byteCounts, int32_t stripCount, const OutputPage& page) {
    if (!byteCounts || stripCount < 1) return 0;
    const char order = page.cursor.byteOrder;
    // The count and the entries, read together; the read may run on past
    // the directory or stop at the file's end.
    uint8_t held[2 + kPatchHeldEntries * kEntryBytes];
    if (!seekTo(file, page.directoryAt)) return 0;
    const int32_t got = kernelRead(file, held, sizeof held);
    if (got < 2) return 0;
    const int32_t entryCount = int16_t(decode16(held, order));
    if (entryCount < 0) return 0;
    int64_t entryAt = int64_t(page.directoryAt) + 2;

    const uint32_t strips = uint32_t(stripCount);
    for (int32_t i = 0; i < entryCount; ++i, entryAt += kEntryBytes) {
        uint8_t entry[kEntryBytes];
        const uint32_t inHeld = 2 + uint32_t(i) * kEntryBytes;
        if (inHeld + kEntryBytes <= uint32_t(got))
            std::memcpy(entry, held + inHeld, kEntryBytes);
        else if (!seekTo(file, entryAt) || kernelRead(file, entry, kEntryBytes) != int32_t(kEntryBytes))
            return 0;
        const uint16_t tag = decode16(entry, order);
        const uint16_t type = decode16(entry + 2, order);
        const uint32_t count = decode32(entry + 4, order);
        const uint32_t value = decode32(entry + 8, order);
        if (tag == TAG_STRIP_BYTE_COUNTS && strips == 1) {
            encode16(entry + 2, TYPE_LONG, order);
            encode32(entry + 4, 1, order);
            encode32(entry + 8, byteCounts[0], order);
            if (!seekTo(file, entryAt) || !writeExactly(file, entry, kEntryBytes)) return 0;
        } else if ((tag == TAG_STRIP_BYTE_COUNTS || tag == TAG_STRIP_OFFSETS) && strips != 1) {
            // Only arrays this writer laid out: LONG, one value per strip.
            if (type != TYPE_LONG || count != strips || !seekTo(file, value)) return 0;
            const bool offsets = tag == TAG_STRIP_OFFSETS;
            if (!writeStripArray(file, byteCounts, strips, offsets, value + 8 * strips, order)) return 0;
        }
    }
    return 1;
}

int32_t linkOutputPage(int32_t file, const OutputPage& page) {
    if (!seekTo(file, page.linkAt)) return VX_ERR_SEEK;
    if (!write32(file, page.directoryAt, page.cursor.byteOrder)) return VX_ERR_WRITE;
    if (!(page.writerFlags & WRITE_NEW_FILE)) {
        const int32_t size = kernelSeek(file, 0, kSeekFromEnd);
        if (size >= 0) rememberAppend(page.append, size, page.directoryAt);
    }
    return 1;
}
