// The flags a sink is given with each delivery of rows.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

// A single row of a bitmap height rows tall: the first and the last row say so.
inline uint32_t rowFlags(int64_t row, int64_t height) {
    uint32_t flags = ROW_ALWAYS;
    if (row == 0) flags |= ROW_FIRST;
    if (row == height - 1) flags |= ROW_LAST;
    return flags;
}
