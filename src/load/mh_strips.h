// Modified Huffman (compression 2) pages: strips taken in and decoded with the
// module's own decoder, rows delivered through the shared traversal without
// row conversions.
#pragma once

#include <cstdint>

#include "load/page_source.h"

// 1, -1, or the sink's value other than 1. Rows after an invalid code, up to
// the end of the strip, are delivered white (zero); the next strip decodes
// afresh.
int32_t loadModifiedHuffmanStrips(const PageLoad& load);
