// The entry-level walk of the tag and comment queries: they do not parse
// directories, they skip from one IFD's entries to the next and then read the
// wanted IFD's entries one at a time.
#pragma once

#include <cstdint>

#include "directory/ifd.h"

// One entry as it was read, decoded from the file's byte order.
struct RawEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;    // narrowed to 32 bits in BigTIFF
    uint32_t value;    // the value field as a 32-bit number (entryValue)
    uint8_t field[8];  // the value field as it lies in the file (4 bytes, 8 in BigTIFF)
};

// From the first entry of page 1 (where readHeader leaves the file), walks to
// page pageNumber (values below 2: page 1). A next-IFD offset below
// lowestNextOffset ends the chain: the walk then stays on the last page, as it
// does when the chain loops. On 1 the file stands at the first entry of that
// page's IFD and cursor describes it; -4 a seek failed, -7 a read came back
// short, 0 a directory's entry count is negative (no TIFF directory).
int32_t walkToPageEntries(int32_t file, IfdCursor* cursor, int32_t pageNumber,
                          uint32_t lowestNextOffset);

// Reads the current IFD's entries from the file's position, one at a time
// and at most its entry count, until one has the tag. 1 found (entry filled),
// 0 none, -7 a read came back short.
int32_t findEntry(int32_t file, const IfdCursor& cursor, uint16_t tag, RawEntry* entry);
