// Keeps a walk along the IFD chain finite. A chain may loop (an IFD pointing
// back at itself or at an earlier one); every walk that can be asked for an
// arbitrary page number checks each directory it enters here.
//
// Loops are found by comparing each offset with one remembered offset that
// is replaced at the steps 1, 2, 4, 8, ... (Brent): a loop is noticed within
// about twice the chain's length, with no memory beyond two numbers. A chain
// without a loop still stops after kMaxChainPages directories (page numbers
// are 16-bit in TIFF), which bounds the work a file can ask for.
#pragma once

#include <cstdint>

constexpr uint32_t kMaxChainPages = 65535;

struct ChainGuard {
    uint32_t remembered;
    uint32_t steps = 0;
    uint32_t nextSave = 1;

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
};
