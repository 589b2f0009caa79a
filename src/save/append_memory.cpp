// The remembered append: checking that it holds, and recording it.
#include "save/append_memory.h"

#include "frame/thread_state.h"
#include "save/chain_walk.h"

namespace {

// The same name, size and header as the file the memory was left by.
bool sameFile(const AppendMemory& m, const AppendPlace& place, int32_t fileSize) {
    // The size must equal the one recorded after the last append, so a file that has since grown
    // or shrunk gets the full walk.
    const IfdCursor& first = place.first;
    return m.valid && m.nameHash == place.nameHash && m.nameLength == place.nameLength && m.fileSize == fileSize &&
           m.firstIfd == first.ifdOffset && m.firstEntryCount == first.entryCount && m.byteOrder == first.byteOrder &&
           m.magic == first.magic;
}

}  // namespace

// Without a thread state the result is all zeros; its valid of 0 makes findAppendLink walk from
// the first directory.
AppendMemory takeAppendMemory() {
    AppendMemory taken{};
    ThreadState* state = currentThreadState();
    if (state) {
        taken = state->appendWalk;
        state->appendWalk.valid = 0;
    }
    return taken;
}

int32_t findAppendLink(int32_t file, int32_t fileSize, const AppendMemory& remembered, AppendPlace* place,
                       uint32_t* linkAt) {
    if (sameFile(remembered, *place, fileSize)) {
        // Byte order and magic carry over from the header; only the offset and entry count differ.
        IfdCursor last = place->first;
        last.ifdOffset = remembered.lastIfd;
        last.entryCount = remembered.lastEntryCount;
        ChainSummary chain = remembered.chain;
        if (continueLinkField(file, fileSize, &last, remembered.pageAt, linkAt, &chain) == 1) {
            place->last = last;
            place->chain = chain;
            return 1;
        }
    }
    // Also reached when continueLinkField answers 0. The walk moves its cursor even if it fails
    // later, so a copy keeps place->first on the header's directory.
    IfdCursor cursor = place->first;
    const int32_t found = findLinkField(file, fileSize, &cursor, linkAt, kWalkWindowBytes, &place->chain);
    if (found == 1) place->last = cursor;
    return found;
}

// Stores the directory that took the link, not the new page: with pageAt 1000 and fileSize 1500,
// the next append to a 1500-byte file steps from last to 1000.
void rememberAppend(const AppendPlace& place, int32_t fileSize, uint32_t pageAt) {
    ThreadState* state = currentThreadState();
    if (!state) return;
    AppendMemory& m = state->appendWalk;
    m.nameHash = place.nameHash;
    m.nameLength = place.nameLength;
    m.fileSize = fileSize;
    m.firstIfd = place.first.ifdOffset;
    m.firstEntryCount = place.first.entryCount;
    m.byteOrder = place.first.byteOrder;
    m.magic = place.first.magic;
    m.lastIfd = place.last.ifdOffset;
    m.lastEntryCount = place.last.entryCount;
    m.pageAt = pageAt;
    m.chain = place.chain;
    m.valid = 1;
}
