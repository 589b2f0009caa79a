// The walk an append makes along an existing file's chain, to find the one
// next field where the new page's link can go.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "save/walk_reader.h"

// Finds where an existing file's chain ends: the next field of the last
// distinct directory, the one whose next offset leaves the chain (0, outside
// the file, or into bytes already seen as a directory, value or image data,
// which also catches every loop). That field is only chosen when no value
// covers it; otherwise the file offers no safe place for a link and -7 is
// returned. cursor enters on the first directory and leaves with the file's
// order. 1, -1 (no memory), -4 or -7.
// The walk reads through a window of windowBytes (0: every read straight
// from the file); the answer is the same whatever its size.
int32_t findLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t* linkAt,
                      uint32_t windowBytes = kWalkWindowBytes);
