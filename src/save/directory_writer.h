// Writes the header of a new file, the directory of one page and every value
// that does not fit in an entry, and leaves the file where the first strip's
// data goes.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "save/ifd_entry.h"
#include "vxtiff/vxtiff.h"

// What the directory says about the page.
struct DirectoryPage {
    int32_t width;
    int32_t height;
    int32_t bits;                 // bits per pixel as written: 1 to 8, 16, 24, 32
    const uint8_t* palette;       // 256 x (red, green, blue), or null
    int32_t stripCount;
    const uint32_t* byteCounts;   // planned size of each strip
    int32_t rowsPerStrip;
    int32_t compression;          // 1, 2, 3, 4, 5 or 32773
    int32_t viewPerspective;
    uint32_t xResolution;
    uint32_t yResolution;
    uint32_t writerFlags;         // WRITE_*
    uint32_t t4Options;           // Group 3: kT4TwoDimensional for two-dimensional lines
};

// 1, or -1 (no memory), -4 (seek), -5 (short write), -13 (a page the
// directory cannot describe), or the EXIF/GPS writer's failure. On 1 the file
// stands at the first strip's offset and cursor holds the byte order, the
// directory's offset and its entry count.
int32_t writeDirectory(SaveRequest* request, int32_t file, const DirectoryPage& page,
                       IfdCursor* cursor);

// The header (new files), the entry count, room for the entries and a zero
// next-directory offset. 1, -4 or -5.
int32_t reserveDirectory(int32_t file, int32_t entryCount, uint32_t writerFlags, IfdCursor* cursor);

// Converts assembled entries to Motorola order in place.
void swapDirectoryEntries(IfdEntry* entries, int32_t count);

// -1 when a's tag is lower than b's, otherwise 1.
int compareEntryTags(const void* a, const void* b);

// True when the caller's extra tag goes into the directory.
bool extraTagAccepted(const ExtraTag* extra);

// Fills the extra tag's entry and writes its value at the current position
// when it does not fit in the entry. 1, -4 or -5.
int32_t writeExtraTagEntry(int32_t file, IfdEntry* entry, const ExtraTag* extra, bool motorola);
