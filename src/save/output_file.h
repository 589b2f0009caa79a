// The output file as a whole: a new file, or a page linked behind the last
// directory of an existing one; and the strip tables patched after coding.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "frame/kernel_guard.h"
#include "vxtiff/vxtiff.h"

// Opens the file the page goes into. Appends (pageNumber above 1, or flags
// bit 0x4) to an existing file in that file's byte order; creates the file
// otherwise, and also when the file to append to cannot be opened.
// 1, -4 (seek), -5 (the link to the new page was written short), -7 (the
// existing file's header or first directory cannot be read) or -14 (the file
// cannot be created). On 1: *file is open, *pageStart is where the page's
// directory goes, *writerFlags is WRITE_NEW_FILE or 0, and for an append
// cursor holds the file's byte order. work is lent for parsing directories.
int32_t openOutputFile(SaveRequest* request, int32_t* file, TiffDirectory* work, IfdCursor* cursor,
                       int32_t* pageStart, uint32_t* writerFlags);

// Rewrites the page's strip tables with the coded sizes: for one strip the
// StripByteCounts entry itself, for several both arrays. 1, or 0 when the
// page cannot be read back or a write comes back short.
int32_t patchStripTables(int32_t file, const uint32_t* byteCounts, int32_t stripCount, int32_t pageStart);

// Where the page goes: the output file opened (new, or appended to in its own
// byte order) and the facts the directory writer and the strip patch need.
struct OutputPage {
    IfdCursor cursor{};
    int32_t pageStart = 0;
    uint32_t writerFlags = 0;
};

// Opens the request's output file into `file` (closed by it on every later
// exit), lending `work` to the walk of an existing file's chain.
int32_t openOutputPage(SaveRequest* request, TiffDirectory* work, KernelFile& file, OutputPage& page);
