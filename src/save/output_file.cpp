// Opening the output (new file or append), patching strip tables and linking
// the finished page.
#include "save/output_file.h"

#include <cstring>

#include "directory/chain_guard.h"
#include "directory/tiff_directory.h"
#include "frame/file_seek.h"
#include "save/file_writes.h"
#include "save/seen_ranges.h"
#include "save/writer_flags.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kHeaderLinkAt = 4;  // the header's first-directory offset
constexpr uint32_t kEntriesPerRead = 64;

// Bytes from a directory's offset to the end of its next-directory field.
uint64_t directoryBytes(int32_t entryCount) { return 2 + uint64_t(entryCount) * kEntryBytes + 4; }

// An offsets or byte-counts entry as it lies in the directory.
struct ArrayEntry {
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t field[4] = {};
};

bool isStripArrayType(uint16_t type) { return type == TYPE_SHORT || type == TYPE_LONG; }

// Value i of a SHORT or LONG array held in bytes.
uint32_t arrayValue(const uint8_t* bytes, uint16_t type, uint32_t i, char order) {
    return type == TYPE_SHORT ? decode16(bytes + 2 * i, order) : decode32(bytes + 4 * i, order);
}

// Reads values [first, first + n) of an array entry (in the entry, or at its
// offset) into out. False when a seek or read fails.
bool readArrayValues(int32_t file, const ArrayEntry& e, uint32_t first, uint32_t n, char order, uint8_t* out) {
    const uint32_t size = fieldTypeSize(e.type);
    if (uint64_t(size) * e.count <= 4) {
        std::memcpy(out, e.field + size * first, size * n);
        return true;
    }
    const uint64_t at = uint64_t(decode32(e.field, order)) + uint64_t(size) * first;
    return seekTo(file, int64_t(at)) && kernelRead(file, out, size * n) == int32_t(size * n);
}

// Adds the image data of a page (strips or tiles) to seen, so that a chain
// pointer into pixels is not taken for a directory. -7 when the arrays
// cannot be read or hold more values than the walk's budget.
int32_t noteImageData(int32_t file, int32_t fileSize, const ArrayEntry& offsets, const ArrayEntry& counts,
                      char order, uint32_t linkField, SeenRanges& seen, bool* overLink, uint64_t* budget) {
    if (!isStripArrayType(offsets.type) || !isStripArrayType(counts.type)) return 1;
    const uint32_t n = offsets.count < counts.count ? offsets.count : counts.count;
    if (n > *budget) return VX_ERR_READ;
    *budget -= n;
    constexpr uint32_t kChunk = 256;
    uint8_t starts[kChunk * 4], lengths[kChunk * 4];
    for (uint32_t done = 0; done < n;) {
        const uint32_t batch = n - done < kChunk ? n - done : kChunk;
        if (!readArrayValues(file, offsets, done, batch, order, starts) ||
            !readArrayValues(file, counts, done, batch, order, lengths))
            return VX_ERR_READ;
        for (uint32_t i = 0; i < batch; ++i) {
            const uint64_t from = arrayValue(starts, offsets.type, i, order);
            uint64_t to = from + arrayValue(lengths, counts.type, i, order);
            if (to > uint64_t(fileSize)) to = uint64_t(fileSize);
            if (from >= to) continue;
            if (from < linkField + 4 && to > linkField) *overLink = true;
            if (!seen.add(uint32_t(from), uint32_t(to))) return VX_ERR_NO_MEMORY;
        }
        done += batch;
    }
    return 1;
}

// Adds the directory at cursor, the values its entries point at and its
// image data to seen. *valuesOverLink is set when one of those values or
// strips covers the directory's own next field. 1, -1 (no memory), -4 or -7.
int32_t noteDirectory(int32_t file, int32_t fileSize, const IfdCursor& cursor, SeenRanges& seen,
                      bool* valuesOverLink, uint64_t* arrayBudget) {
    ArrayEntry offsets, counts;
    const uint32_t start = cursor.ifdOffset;
    const uint32_t linkField = uint32_t(start + directoryBytes(cursor.entryCount) - 4);
    if (!seen.add(start, linkField + 4)) return VX_ERR_NO_MEMORY;
    if (!seekTo(file, int64_t(start) + 2)) return VX_ERR_SEEK;
    uint8_t entries[kEntriesPerRead * kEntryBytes];
    for (int32_t done = 0; done < cursor.entryCount;) {
        int32_t batch = cursor.entryCount - done;
        if (batch > int32_t(kEntriesPerRead)) batch = int32_t(kEntriesPerRead);
        const int32_t bytes = batch * int32_t(kEntryBytes);
        if (kernelRead(file, entries, uint32_t(bytes)) != bytes) return VX_ERR_READ;
        for (int32_t i = 0; i < batch; ++i) {
            const uint8_t* entry = entries + i * kEntryBytes;
            const uint16_t tag = decode16(entry, cursor.byteOrder);
            ArrayEntry* array = (tag == TAG_STRIP_OFFSETS || tag == TAG_TILE_OFFSETS)       ? &offsets
                                : (tag == TAG_STRIP_BYTE_COUNTS || tag == TAG_TILE_BYTE_COUNTS) ? &counts
                                                                                            : nullptr;
            if (array) {
                array->type = decode16(entry + 2, cursor.byteOrder);
                array->count = decode32(entry + 4, cursor.byteOrder);
                std::memcpy(array->field, entry + 8, 4);
            }
            const uint64_t size = uint64_t(fieldTypeSize(decode16(entry + 2, cursor.byteOrder))) *
                                  decode32(entry + 4, cursor.byteOrder);
            if (size <= 4) continue;  // the value lies in the entry itself
            // Only the part inside the file can be overwritten by a link.
            const uint64_t from = decode32(entry + 8, cursor.byteOrder);
            uint64_t to = from + size;
            if (to > uint64_t(fileSize)) to = uint64_t(fileSize);
            if (from >= to) continue;
            if (from < linkField + 4 && to > linkField) *valuesOverLink = true;
            if (!seen.add(uint32_t(from), uint32_t(to))) return VX_ERR_NO_MEMORY;
        }
        done += batch;
    }
    return noteImageData(file, fileSize, offsets, counts, cursor.byteOrder, linkField, seen, valuesOverLink,
                         arrayBudget);
}

// Finds where an existing file's chain ends: the next field of the last
// distinct directory, the one whose next offset leaves the chain (0, outside
// the file, or into bytes already seen as a directory, value or image data,
// which also catches every loop). That field is only chosen when no value covers it;
// otherwise the file offers no safe place for a link and -7 is returned.
// cursor enters on the first directory and leaves with the file's order.
int32_t findLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t* linkAt) {
    if (cursor->entryCount < 0 || cursor->ifdOffset + directoryBytes(cursor->entryCount) > uint64_t(fileSize))
        return VX_ERR_READ;
    SeenRanges seen;
    ChainGuard guard(cursor->ifdOffset);
    uint64_t arrayBudget = kMaxWalkEntries;
    for (;;) {
        bool valuesOverLink = false;
        const int32_t noted = noteDirectory(file, fileSize, *cursor, seen, &valuesOverLink, &arrayBudget);
        if (noted != 1) return noted;
        const uint32_t field = uint32_t(cursor->ifdOffset + directoryBytes(cursor->entryCount) - 4);

        IfdCursor next = *cursor;
        bool enters = seekTo(file, field) && nextDirectory(file, &next, fileSize) == 1 && next.entryCount >= 0;
        if (enters) {
            const uint64_t end = next.ifdOffset + directoryBytes(next.entryCount);
            enters = end <= uint64_t(fileSize) && !seen.overlaps(next.ifdOffset, uint32_t(end));
        }
        if (!enters) {
            if (valuesOverLink) return VX_ERR_READ;
            *linkAt = field;
            return 1;
        }
        // A chain longer than TIFF's page numbers, or with more entries than
        // any real file: no page could be reached behind it anyway.
        if (!guard.enter(next.ifdOffset) || !guard.withinEntryBudget(next.entryCount)) return VX_ERR_READ;
        *cursor = next;
    }
}

// The existing file's header and first directory must read; the walk then
// finds the link field. Nothing is written.
int32_t prepareAppend(int32_t file, SaveRequest* request, OutputPage& page) {
    const int32_t size = kernelSeek(file, 0, kSeekFromEnd);
    if (size < 0 || !seekTo(file, 0)) return VX_ERR_SEEK;
    if (readHeader(file, &page.cursor) != 1) return VX_ERR_READ;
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
        const int32_t result = parseDirectory(file, &first, parsed.get(), 0);
        releaseDirectoryTables(parsed.get());
        if (result != 1) return VX_ERR_READ;
    }
    const int32_t found = findLinkField(file, size, &page.cursor, &page.linkAt);
    if (found != 1) return found;
    if (!seekTo(file, size)) return VX_ERR_SEEK;
    page.pageStart = size;
    page.directoryAt = uint32_t(size);
    page.writerFlags = 0;
    return 1;
}

}  // namespace

int32_t openOutputFile(SaveRequest* request, KernelFile& file, OutputPage& page) {
    file.close();
    const bool append = request->options.pageNumber > 1 || (request->flags & SAVE_FLAG_APPEND);
    if (append) {
        file.reset(kernelOpen(request->fileName, kOpenUpdateMode, kOpenUpdatePermission));
        if (file.isOpen()) {
            const int32_t result = prepareAppend(file.get(), request, page);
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
    uint8_t countBytes[2];
    if (!seekTo(file, page.directoryAt) || kernelRead(file, countBytes, 2) != 2) return 0;
    const int32_t entryCount = int16_t(decode16(countBytes, order));
    if (entryCount < 0) return 0;
    int64_t entryAt = int64_t(page.directoryAt) + 2;

    const uint32_t strips = uint32_t(stripCount);
    for (int32_t i = 0; i < entryCount; ++i, entryAt += kEntryBytes) {
        uint8_t entry[kEntryBytes];
        if (!seekTo(file, entryAt) || kernelRead(file, entry, kEntryBytes) != int32_t(kEntryBytes)) return 0;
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
    return write32(file, page.directoryAt, page.cursor.byteOrder) ? 1 : VX_ERR_WRITE;
}
