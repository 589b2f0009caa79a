// The output file as a whole: a new file, or a page added behind the last
// directory of an existing one; the strip tables patched after coding; and
// the link that makes the page part of the file, written last.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "frame/kernel_guard.h"
#include "save/append_memory.h"
#include "vxtiff/vxtiff.h"

// Where the page goes and what points at it once it is whole.
struct OutputPage {
    IfdCursor cursor{};         // the file's byte order (Intel for a new file)
    int32_t pageStart = 0;      // 0 for a new file (header first), else the old end of the file
    uint32_t directoryAt = 0;   // the page's directory: 8 in a new file, pageStart otherwise
    uint32_t linkAt = 0;        // the field that will hold directoryAt: the header's, or the last directory's next field
    uint32_t writerFlags = 0;   // WRITE_NEW_FILE or 0
    AppendPlace append;         // an append: what the walk found, for the next append
};

// Opens the file the page goes into. Appends (pageNumber above 1, or flags
// bit 0x4) to an existing file in that file's byte order; creates the file
// otherwise, and also when the file to append to cannot be opened. Nothing
// in an existing file is written here: the page is linked by linkOutputPage
// once it has been written in full.
// 1, -1 (no memory for the walk), -4 (seek), -7 (the existing file's header
// or first directory cannot be read, or its chain offers no place where a
// link can be written without overwriting a directory or value), -12 (the
// existing file is a BigTIFF, which takes no classic page) or -14 (the
// file cannot be created). On 1, file is open and page filled in.
int32_t openOutputFile(SaveRequest* request, KernelFile& file, OutputPage& page);

// Rewrites the page's strip tables with the coded sizes: for one strip the
// StripByteCounts entry itself, for several both arrays. 1, or 0 when the
// page cannot be read back or a write comes back short.
int32_t patchStripTables(int32_t file, const uint32_t* byteCounts, int32_t stripCount, const OutputPage& page);

// The last write of a save: points the header (new file) or the last
// directory (append) at the page's directory; a linked append is remembered
// for the next. 1, -4 or -5.
int32_t linkOutputPage(int32_t file, const OutputPage& page);
