// The append's walk along an existing file's chain to the field that will
// hold the new page's link.
#include "save/chain_walk.h"

#include <cstring>

#include "directory/chain_guard.h"
#include "save/seen_ranges.h"
#include "save/walk_reader.h"
#include "tiff/tiff_codes.h"
#include "vxtiff/vxtiff.h"

namespace {

constexpr uint32_t kEntryBytes = 12;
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
bool readArrayValues(WalkReader& reader, const ArrayEntry& e, uint32_t first, uint32_t n, char order, uint8_t* out) {
    const uint32_t size = fieldTypeSize(e.type);
    if (uint64_t(size) * e.count <= 4) {
        std::memcpy(out, e.field + size * first, size * n);
        return true;
    }
    const uint64_t at = uint64_t(decode32(e.field, order)) + uint64_t(size) * first;
    // Beyond the kernel's signed positions no seek can land.
    return at <= INT32_MAX && reader.read(uint32_t(at), out, size * n) == 1;
}

// Adds the image data of a page (strips or tiles) to seen, so that a chain
// pointer into pixels is not taken for a directory. -7 when the arrays
// cannot be read or hold more values than the walk's budget.
int32_t noteImageData(WalkReader& reader, int32_t fileSize, const ArrayEntry& offsets, const ArrayEntry& counts,
                      char order, uint32_t linkField, SeenRanges& seen, bool* overLink, uint64_t* budget) {
    if (!isStripArrayType(offsets.type) || !isStripArrayType(counts.type)) return 1;
    const uint32_t n = offsets.count < counts.count ? offsets.count : counts.count;
    if (n > *budget) return VX_ERR_READ;
    *budget -= n;
    constexpr uint32_t kChunk = 256;
    uint8_t starts[kChunk * 4], lengths[kChunk * 4];
    for (uint32_t done = 0; done < n;) {
        const uint32_t batch = n - done < kChunk ? n - done : kChunk;
        if (!readArrayValues(reader, offsets, done, batch, order, starts) ||
            !readArrayValues(reader, counts, done, batch, order, lengths))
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
int32_t noteDirectory(WalkReader& reader, int32_t fileSize, const IfdCursor& cursor, SeenRanges& seen,
                      bool* valuesOverLink, uint64_t* arrayBudget) {
    ArrayEntry offsets, counts;
    const uint32_t start = cursor.ifdOffset;
    const uint32_t linkField = uint32_t(start + directoryBytes(cursor.entryCount) - 4);
    if (!seen.add(start, linkField + 4)) return VX_ERR_NO_MEMORY;
    uint8_t entries[kEntriesPerRead * kEntryBytes];
    for (int32_t done = 0; done < cursor.entryCount;) {
        int32_t batch = cursor.entryCount - done;
        if (batch > int32_t(kEntriesPerRead)) batch = int32_t(kEntriesPerRead);
        const int32_t bytes = batch * int32_t(kEntryBytes);
        const int32_t got = reader.read(start + 2 + uint32_t(done) * kEntryBytes, entries, uint32_t(bytes));
        if (got != 1) return got;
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
    return noteImageData(reader, fileSize, offsets, counts, cursor.byteOrder, linkField, seen, valuesOverLink,
                         arrayBudget);
}

// Reads the next field at field and, when it can lead to a directory, that
// directory's entry count into cursor: the checks of nextDirectory, through
// the reader.
bool stepToNext(WalkReader& reader, uint32_t field, int32_t fileSize, IfdCursor* cursor) {
    uint8_t bytes[8];
    if (reader.read(field, bytes, offsetBytes(*cursor)) != 1) return false;
    const uint32_t offset = decodeOffset(bytes, *cursor);
    if (!directoryOffsetReachable(offset, fileSize)) return false;
    if (reader.read(offset, bytes, entryCountBytes(*cursor)) != 1) return false;
    cursor->ifdOffset = offset;
    cursor->entryCount = decodeDirectoryEntryCount(bytes, *cursor);
    return true;
}

}  // namespace

int32_t findLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t* linkAt, uint32_t windowBytes) {
    if (cursor->entryCount < 0 || cursor->ifdOffset + directoryBytes(cursor->entryCount) > uint64_t(fileSize))
        return VX_ERR_READ;
    WalkReader reader(file, windowBytes);
    SeenRanges seen;
    ChainGuard guard(cursor->ifdOffset);
    uint64_t arrayBudget = kMaxWalkEntries;
    for (;;) {
        bool valuesOverLink = false;
        const int32_t noted = noteDirectory(reader, fileSize, *cursor, seen, &valuesOverLink, &arrayBudget);
        if (noted != 1) return noted;
        const uint32_t field = uint32_t(cursor->ifdOffset + directoryBytes(cursor->entryCount) - 4);

        IfdCursor next = *cursor;
        bool enters = stepToNext(reader, field, fileSize, &next) && next.entryCount >= 0;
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

