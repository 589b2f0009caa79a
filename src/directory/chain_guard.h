// Keeps a walk along the IFD chain finite. A chain may loop (an IFD pointing
// back at itself or at an earlier one); every walk that can be asked for an
// arbitrary page number checks each directory it enters here.
//
// Loops are found by comparing each offset with one remembered offset that
// is replaced at the steps 1, 2, 4, 8, ... (Brent): a loop is noticed within
// three times the number of distinct directories, with no memory beyond two
// numbers. The walk then stays on the directory it stands on. A chain
// without a loop still stops after kMaxChainPages directories (page numbers
// are 16-bit in TIFF). A walk that parses every directory also counts the
// entries it parses: directories that overlap in the file could otherwise
// make each of 65535 pages 32767 entries long.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxChainPages = 65535;
constexpr uint64_t kMaxWalkEntries = uint64_t(1) << 22;  // far beyond real files

struct ChainGuard {
    uint32_t remembered;
    uint32_t steps = 0;
    uint32_t nextSave = 1;
    uint64_t entries = 0;

    explicit ChainGuard(uint32_t firstIfd) : remembered(firstIfd) {}

    // Called with the offset of each further directory entered; false when
    // the walk must stop before it (a loop, or the page limit).
    bool enter(uint32_t ifdOffset) {
        if (ifdOffset == remembered) return false;
        if (++steps >= kMaxChainPages) return false;
        if (steps == nextSave) {
            remembered = ifdOffset;
            nextSave *= 2;
        }
        return true;
    }

    // For walks that parse each directory: false once the directories
    // entered so far hold more than kMaxWalkEntries entries in all.
    bool withinEntryBudget(int32_t entryCount) {
        entries += entryCount > 0 ? uint64_t(entryCount) : 0;
        return entries <= kMaxWalkEntries;
    }
};
