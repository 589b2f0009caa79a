// Where a page's strip or tile data ends, read from its directory, so that a
// page whose data the file does not hold can be told from a whole one (the
// module delivers rows past the end of the file blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

struct PageExtent {
    bool known = false;     // the page's offset and byte-count tables were read
    uint64_t dataEnd = 0;   // one past the last byte its strips or tiles claim
                            // (at least their first byte, when no count says;
                            // uncompressed, at least the bytes their rows need)
    uint64_t fileSize = 0;
    // An uncompressed page's first strip or tile whose byte count is smaller
    // than its rows need (shortNeeds 0: none): where it lies, its count and
    // what its rows need.
    uint64_t shortOffset = 0, shortBytes = 0, shortNeeds = 0;

    bool cutByEnd() const { return known && dataEnd > fileSize; }
    bool shortCount() const { return known && shortNeeds != 0; }
    bool truncated() const { return cutByEnd() || shortCount(); }
};

// Page (1-based; past the chain's end the last page, as the module answers)
// of a TIFF file.
PageExtent pageExtentOf(const std::string& path, int32_t page);

// The same for pages 1 to pageCount in one pass along the chain. Pages the
// chain does not reach are left unknown.
std::vector<PageExtent> pageExtentsOf(const std::string& path, int32_t pageCount);

}  // namespace vxhost
