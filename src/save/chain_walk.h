// The walk an append makes along an existing file's chain, to find the one
// next field where the new page's link can go.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "frame/walk_memory.h"
#include "save/walk_reader.h"

// Finds where an existing file's chain ends: the next field of the last
// distinct directory, the one whose next offset leaves the chain (0, outside
// the file, or into bytes already seen as a directory, value or image data,
// which also catches every loop). That field is only chosen when no value
// covers it; otherwise the file offers no safe place for a link and -7 is
// returned. cursor enters on the first directory and leaves with the file's
// order. 1, -1 (no memory), -4 or -7.
// The walk reads through a window of windowBytes (0: every read straight
// from the file); the answer is the same whatever its size. On 1, summary
// (when given) takes the walk's state on the last directory.
int32_t findLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t* linkAt,
                      uint32_t windowBytes = kWalkWindowBytes, ChainSummary* summary = nullptr);

// Goes on from a walk that stopped on the directory at cursor (summary its
// state there), after a page was written at pageAt and linked through that
// directory's next field and the file grew: steps into the page and notes it
// as the walk from the first directory would, given that the file before
// pageAt holds what that walk saw. 1 when that walk would answer 1 too: then
// cursor is on the page, linkAt is its next field and summary the state on
// it. 0 when only that walk can answer (the last directory's entries differ,
// its next field leads elsewhere, something claimed reaches pageAt, the page
// has a way on or would be refused, a read fails).
int32_t continueLinkField(int32_t file, int32_t fileSize, IfdCursor* cursor, uint32_t pageAt, uint32_t* linkAt,
                          ChainSummary* summary);
