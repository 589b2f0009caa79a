// The walks to page N of the queries that name their file (fltLoad,
// fltGetTag, fltComment), and the entry search of the tag and comment
// queries. Each walk goes on from where the thread's last walk of the same
// file stood when that place still holds, and answers as a walk from page 1.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "directory/tiff_directory.h"
#include "frame/walk_memory.h"

// One entry as it was read, decoded from the file's byte order.
struct RawEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;    // narrowed to 32 bits in BigTIFF
    uint32_t value;    // the value field as a 32-bit number (entryValue)
    uint8_t field[8];  // the value field as it lies in the file (4 bytes, 8 in BigTIFF)
};

// The two queries that walk entry by entry; each keeps its own memory, as a
// tool asks both of every page in turn.
enum class EntryQuery { Tag, Comment };

// The entry-level walk of the tag and comment queries: they do not parse
// directories, they skip from one IFD's entries to the next. From the first
// entry of page 1 (where readHeader leaves the file), walks to page
// pageNumber (values below 2: page 1). A next-IFD offset below 8 (the tag
// query) or 9 (the comment query) ends the chain: the walk then stays on the
// last page, as it does when the chain loops. On 1 the file stands at the
// first entry of that page's IFD and cursor describes it; -4 a seek failed,
// -7 a read came back short, 0 a directory's entry count is negative (no
// TIFF directory).
int32_t walkToPageEntries(int32_t file, const char* fileName, IfdCursor* cursor, int32_t pageNumber,
                          EntryQuery query);

// The load walk: from the first entry of page 1, parses (in full) every
// directory up to page pageNumber into d, whose fileSize and options are set.
// A chain that ends or loops first leaves d on the last page reached. 1, or
// VX_ERR_NOT_TIFF when a directory on the way does not parse, or the
// parser's negative result.
int32_t walkToParsedPage(int32_t file, const char* fileName, IfdCursor* cursor, TiffDirectory* d,
                         int32_t pageNumber);

// Bytes a directory may lie behind its link and still be read with it.
constexpr uint32_t kNearDirectoryBytes = 512;

// A remembered place still holds: the link at linkAt (a next-IFD field of
// first's kind of file) still leads to ifdOffset, and the directory there
// still has entryCount entries. On true the file stands at its first entry.
bool linkedDirectoryHolds(int32_t file, const IfdCursor& first, uint32_t linkAt, uint32_t ifdOffset,
                          int16_t entryCount);

// The values a parse keeps from the page before, out of and back into a
// directory.
CarriedFields carriedFields(const TiffDirectory& d);
void restoreCarriedFields(TiffDirectory* d, const CarriedFields& carried);

// Reads the current IFD's entries from the file's position, one at a time
// and at most its entry count, until one has the tag. 1 found (entry filled),
// 0 none, -7 a read came back short.
int32_t findEntry(int32_t file, const IfdCursor& cursor, uint16_t tag, RawEntry* entry);
