// The EXIF and GPS sub-directories of a page, built from the comment values
// of indices 21 to 40 and 41 to 67.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "vxtiff/vxtiff.h"

// True when the comment table holds an acceptable value for an EXIF or GPS
// index: present, not empty, and of the length the field table asks for.
bool commentAcceptable(const CommentTable* comments, uint32_t index);

// Both write at the current position and leave the file after the last
// value. 1, -1 (no memory), -4 (seek) or -5 (short write); the GPS writer
// answers 0, writing nothing, when no GPS value is acceptable.
int32_t writeExifDirectory(SaveRequest* request, int32_t file, uint32_t writerFlags, IfdCursor* cursor);
int32_t writeGpsDirectory(SaveRequest* request, int32_t file, uint32_t writerFlags, IfdCursor* cursor);
