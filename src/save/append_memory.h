// The thread's memory of its last append. A page after page save appends to
// the file it appended to last; going on from where that append's walk left
// the chain, once checked to still hold, keeps each append from walking the
// whole file again, and answers as that walk would.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "frame/walk_memory.h"

// What an append learnt of its file before writing, remembered once the
// page is linked.
struct AppendPlace {
    uint64_t nameHash = 0;  // FNV-1a of the file name
    uint32_t nameLength = 0;
    IfdCursor first{};      // the header: page 1's directory and the file's order
    IfdCursor last{};       // the directory whose next field takes the link
    ChainSummary chain{};   // the walk's state on last
};

// Hands over the thread's memory and clears it: a save that fails, or
// makes a new file, leaves nothing to go on from.
AppendMemory takeAppendMemory();

// The link field of an append to a file of fileSize bytes whose header gave
// place->first (nameHash and nameLength set): from remembered when it still
// holds, else by the walk from the first directory (findLinkField), with
// that walk's answer. On 1 place->last and place->chain are filled in.
int32_t findAppendLink(int32_t file, int32_t fileSize, const AppendMemory& remembered, AppendPlace* place,
                       uint32_t* linkAt);

// Once a page at pageAt is linked and the file is fileSize bytes: remembers
// where the chain now ends.
void rememberAppend(const AppendPlace& place, int32_t fileSize, uint32_t pageAt);
