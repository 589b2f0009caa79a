// Strip planning: rows per strip, strip count and the planned byte counts.
#include "save/strip_plan.h"

namespace {

// Chooses the rows per strip from the coding and the row size, then fills the table of planned
// byte counts that goes with that choice. The plan's row fields must be set before the table is
// filled, because its size and contents come from them.
constexpr int64_t kStripTarget = 8192;

// Every strip but the last holds rowsPerStrip rows; the last what remains.
int32_t fillTable(StripPlan* plan, int32_t height) {
    if (!plan->byteCounts.allocate(uint32_t(plan->stripCount) * 4)) return VX_ERR_NO_MEMORY;
    int64_t remaining = int64_t(height) * plan->rowBytes;
    const int64_t stripSize = int64_t(plan->rowsPerStrip) * plan->rowBytes;
    for (int32_t i = 0; i < plan->stripCount; ++i) {
        // The last strip takes what is left: 100 rows of 1000 bytes at 8 rows a strip give 12
        // strips of 8000 and one of 4000.
        const int64_t bytes = remaining < stripSize ? remaining : stripSize;
        plan->byteCounts[uint32_t(i)] = uint32_t(bytes);
        remaining -= bytes;
    }
    return 1;
}

}  // namespace

int32_t planStrips(StripPlan* plan, int32_t rowBytes, int32_t height, StripCoding coding) {
    plan->rowBytes = rowBytes;
    int64_t rows;
    switch (coding) {
        case StripCoding::Lzw: rows = height; break;
        case StripCoding::PackBits: rows = kStripTarget / packBitsWorstBytes(rowBytes); break;
        default: rows = kStripTarget / rowBytes; break;
    }
    if (rows < 1) rows = 1;
    if (rows > height) rows = height;
    int64_t strips = (height + rows - 1) / rows;
    // 50 rows of 100 uncompressed bytes fit one strip, so they become 50 strips of one row.
    if (strips == 1 && coding != StripCoding::Lzw) {
        rows = 1;
        strips = height;
    }
    plan->rowsPerStrip = int32_t(rows);
    plan->stripCount = int32_t(strips);
    return fillTable(plan, height);
}

int32_t planRowStrips(StripPlan* plan, int32_t rowBytes, int32_t height) {
    plan->rowBytes = rowBytes;
    plan->rowsPerStrip = 1;
    plan->stripCount = height;
    return fillTable(plan, height);
}
