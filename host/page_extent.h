// Where a page's strip or tile data ends, found through the module's tag
// queries, so that a page cut short by the end of its file can be told from
// a whole one (the module delivers the missing rows blank).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

struct PageExtent {
    bool known = false;     // the page's offset and byte-count tables were read
    uint64_t dataEnd = 0;   // one past the last byte its strips or tiles claim
                            // (at least their first byte, when no count says)
    uint64_t fileSize = 0;
    bool truncated() const { return known && dataEnd > fileSize; }
};

// Page (1-based) of a TIFF file whose format fltInfo reported.
PageExtent pageExtentOf(const std::string& path, int32_t page, int32_t format);

// The same for pages 1 to pageCount in one pass along the chain (the tag
// query starts from page 1 on every call, which makes a long file quadratic).
// Pages the chain does not reach are left unknown.
std::vector<PageExtent> pageExtentsOf(const std::string& path, int32_t pageCount);

}  // namespace vxhost
