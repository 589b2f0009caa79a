// Which text comments each page's directory holds, read by the host in one
// pass along the chain, so that a tool carrying a page's comments asks
// fltComment only about those that are there (each query opens the file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

// What a comment read of one page can know beforehand.
struct PageCommentFacts {
    // The comment query's own walk reaches this very directory and can read
    // all its entries: a text comment whose tag is not among them is absent.
    // Otherwise every comment is to be asked.
    bool known = false;
    uint16_t present = 0;  // bit i: text comment i (0-9) has an entry
    bool motorola = false;  // the file's byte order
    int64_t fileSize = 0;

    // False only when the comment is certainly absent.
    bool mayHold(uint32_t index) const { return !known || index > 9 || (present & (1u << index)) != 0; }
};

// Pages 1 to pageCount of a TIFF file, in one pass on one handle. Empty when
// the file cannot be opened or has no TIFF header.
std::vector<PageCommentFacts> pageCommentFactsOf(const std::string& path, int32_t pageCount);

}  // namespace vxhost
