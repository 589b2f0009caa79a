// The append's walk along an existing file's chain to the field that will
// hold the new page's link.
#include "save/chain_walk.h"

#include <cstring>

#include "directory/chain_guard.h"
#include "frame/byte_hash.h"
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

// What noting directories adds up besides the ranges themselves.
struct WalkTally {
    uint64_t arraysLeft = kMaxWalkEntries;  // strip and tile values the walk may still read
    uint64_t claimedEnd = 0;                // one past the highest byte claimed, before the cut at the file's end
    uint32_t claims = 0;                    // ranges offered to seen
    uint64_t entriesHash = kHashStart;      // of the directory noted last
};

// Claims [from, to) of a value or strip for seen. Only the part inside the
// file can be overwritten by a link; the whole is tallied, as the file may
// grow into the rest. *overLink is set when it covers linkField.
int32_t claim(SeenRanges& seen, WalkTally& tally, int32_t fileSize, uint64_t from, uint64_t to, uint32_t linkField,
              bool* overLink) {
    if (from >= to) return 1;
    ++tally.claims;
    if (to > tally.claimedEnd) tally.claimedEnd = to;
    if (to > uint64_t(fileSize)) to = uint64_t(fileSize);
    if (from >= to) return 1;
    if (from < linkField + 4 && to > linkField) *overLink = true;
    return seen.add(uint32_t(from), uint32_t(to)) ? 1 : VX_ERR_NO_MEMORY;
}

// Adds the image data of a page (strips or tiles) to seen, so that a chain
// pointer into pixels is not taken for a directory. -7 when the arrays
// cannot be read or hold more values than the walk's budget.
int32_t noteImageData(WalkReader& reader, int32_t fileSize, const ArrayEntry& offsets, const ArrayEntry& counts,
                      char order, uint32_t linkField, SeenRanges& seen, bool* overLink, WalkTally& tally) {
    if (!isStripArrayType(offsets.type) || !isStripArrayType(counts.type)) return 1;
    const uint32_t n = offsets.count < counts.count ? offsets.count : counts.count;
    if (n > tally.arraysLeft) return VX_ERR_READ;
    tally.arraysLeft -= n;
    constexpr uint32_t kChunk = 256;
    uint8_t starts[kChunk * 4], lengths[kChunk * 4];
    for (uint32_t done = 0; done < n;) {
        const uint32_t batch = n - done < kChunk ? n - done : kChunk;
        if (!readArrayValues(reader, offsets, done, batch, order, starts) ||
            !readArrayValues(reader, counts, done, batch, order, lengths))
            return VX_ERR_READ;
        for (uint32_t i = 0; i < batch; ++i) {
            const uint64_t from = arrayValue(starts, offsets.type, i, order);
            const uint64_t to = from + arrayValue(lengths, counts.type, i, order);
            const int32_t claimed = claim(seen, tally, fileSize, from, to, linkField, overLink);
            if (claimed != 1) return claimed;
        }
        done += batch;
    }
    return 1;
}

// Adds the directory at cursor, the values its entries point at and its
// image data to seen, and hashes its entries into tally. *valuesOverLink is
// set when one of those values or strips covers the directory's own next
// field. 1, -1 (no memory), -4 or -7.
int32_t noteDirectory(WalkReader& reader, int32_t fileSize, const IfdCursor& cursor, SeenRanges& seen,
                      bool* valuesOverLink, WalkTally& tally) {
    ArrayEntry offsets, counts;
    const uint32_t start = cursor.ifdOffset;
    const uint32_t linkField = uint32_t(start + directoryBytes(cursor.entryCount) - 4);
    if (!seen.add(start, linkField + 4)) return VX_ERR_NO_MEMORY;
    ++tally.claims;
    if (linkField + 4 > tally.claimedEnd) tally.claimedEnd = linkField + 4;
    tally.entriesHash = kHashStart;
    uint8_t entries[kEntriesPerRead * kEntryBytes];
    for (int32_t done = 0; done < cursor.entryCount;) {
        int32_t batch = cursor.entryCount - done;
        if (batch > int32_t(kEntriesPerRead)) batch = int32_t(kEntriesPerRead);
        const int32_t bytes = batch * int32_t(kEntryBytes);
        const int32_t got = reader.read(start + 2 + uint32_t(done) * kEntryBytes, entries, uint32_t(bytes));
        if (got != 1) return got;
        tally.entriesHash = hashBytes(tally.entriesHash, entries, uint32_t(bytes));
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
            const uint64_t from = decode32(entry + 8, cursor.byteOrder);
            const int32_t claimed = claim(seen, tally, fileSize, from, from + size, linkField, valuesOverLink);
            if (claimed != 1) return claimed;
        }
        done += batch;
    }
    return noteImageData(reader, fileSize, offsets, counts, cursor.byteOrder, linkField, seen, valuesOverLink,
                         tally);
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

// The walk's state on the directory at cursor, which it did not leave.
void summarise(const ChainGuard& guard, const WalkTally& tally, uint32_t ranges, ChainSummary* summary) {
    summary->guardRemembered = guard.remembered;
    summary->guardSteps = guard.steps;
    summary->guardNextSave = guard.nextSave;
    summary->guardEntries = uint32_t(guard.entries);  // within kMaxWalkEntries
    summary->arraysLeft = uint32_t(tally.arraysLeft);
    summary->rangesAtMost = ranges;
    summary->claimedEnd = tally.claimedEnd > UINT32_MAX ? UINT32_MAX : uint32_t(tally.claimedEnd);
    summary->lastEntriesHash = tally.entriesHash;
}

}  // namespace

int32_t findLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t* linkAt, uint32_t windowBytes,
                      ChainSummary* summary) {
    if (cursor->entryCount < 0 || cursor->ifdOffset + directoryBytes(cursor->entryCount) > uint64_t(fileSize))
        return VX_ERR_READ;
    WalkReader reader(file, windowBytes, fileSize);
    SeenRanges seen;
    ChainGuard guard(cursor->ifdOffset);
    WalkTally tally;
    for (;;) {
        bool valuesOverLink = false;
        const int32_t noted = noteDirectory(reader, fileSize, *cursor, seen, &valuesOverLink, tally);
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
            if (summary) summarise(guard, tally, seen.count(), summary);
            return 1;
        }
        // A chain longer than TIFF's page numbers, or with more entries than
        // any real file: no page could be reached behind it anyway.
        if (!guard.enter(next.ifdOffset) || !guard.withinEntryBudget(next.entryCount)) return VX_ERR_READ;
        *cursor = next;
    }
}

int32_t continueLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t pageAt, uint32_t* linkAt,
                          ChainSummary* summary) {
    // Something claimed reaching pageAt could overlap the page, or grow as
    // the file did: only the walk from the first directory can tell.
    if (summary->claimedEnd > pageAt) return 0;
    if (cursor->entryCount < 0 || cursor->ifdOffset + directoryBytes(cursor->entryCount) > uint64_t(fileSize))
        return 0;
    WalkReader reader(file, kWalkWindowBytes, fileSize);
    // The last directory still holds the entries the walk saw in it, as many.
    uint8_t countBytes[8];
    if (reader.read(cursor->ifdOffset, countBytes, entryCountBytes(*cursor)) != 1 ||
        decodeDirectoryEntryCount(countBytes, *cursor) != cursor->entryCount)
        return 0;
    uint64_t hash = kHashStart;
    uint8_t entries[kEntriesPerRead * kEntryBytes];
    for (int32_t done = 0; done < cursor->entryCount;) {
        int32_t batch = cursor->entryCount - done;
        if (batch > int32_t(kEntriesPerRead)) batch = int32_t(kEntriesPerRead);
        const uint32_t bytes = uint32_t(batch) * kEntryBytes;
        if (reader.read(cursor->ifdOffset + 2 + uint32_t(done) * kEntryBytes, entries, bytes) != 1) return 0;
        hash = hashBytes(hash, entries, bytes);
        done += batch;
    }
    if (hash != summary->lastEntriesHash) return 0;

    // Its next field leads to the page, as the walk's step would find it.
    IfdCursor page = *cursor;
    const uint32_t field = uint32_t(cursor->ifdOffset + directoryBytes(cursor->entryCount) - 4);
    if (!stepToNext(reader, field, fileSize, &page) || page.ifdOffset != pageAt || page.entryCount < 0 ||
        pageAt + directoryBytes(page.entryCount) > uint64_t(fileSize))
        return 0;
    // Every range claimed lies below claimedEnd, so none overlaps the page's
    // directory: the walk enters it.
    ChainGuard guard(summary->guardRemembered);
    guard.steps = summary->guardSteps;
    guard.nextSave = summary->guardNextSave;
    guard.entries = summary->guardEntries;
    if (!guard.enter(pageAt) || !guard.withinEntryBudget(page.entryCount)) return 0;

    // The page's own ranges; the count of all of them stays far enough
    // below kMaxSeenRanges that the walk could not have run out of room.
    SeenRanges seen;
    WalkTally tally;
    tally.arraysLeft = summary->arraysLeft;
    tally.claimedEnd = summary->claimedEnd;
    bool valuesOverLink = false;
    if (noteDirectory(reader, fileSize, page, seen, &valuesOverLink, tally) != 1 || valuesOverLink) return 0;
    if (uint64_t(summary->rangesAtMost) + tally.claims >= kMaxSeenRanges) return 0;

    // A next field that leads nowhere ends the walk whatever the ranges; one
    // that may lead to a directory is checked against all of them.
    const uint32_t pageField = uint32_t(pageAt + directoryBytes(page.entryCount) - 4);
    uint8_t bytes[8];
    if (reader.read(pageField, bytes, offsetBytes(page)) != 1 ||
        directoryOffsetReachable(decodeOffset(bytes, page), fileSize))
        return 0;
    summarise(guard, tally, summary->rangesAtMost + seen.count(), summary);
    *cursor = page;
    *linkAt = pageField;
    return 1;
}
