// Strip data of uncompressed pages, and the piecewise strip reader that the
// Modified Huffman loop uses to take in whole strips.
#pragma once

#include <cstdint>

#include "load/page_source.h"

// Reads every row of an uncompressed page (strips or tiles) and delivers it
// to the sink. 1, -1, -12 or the sink's value other than 1.
int32_t loadUncompressedStrips(const PageLoad& load);

// Reads byteCount bytes of the current strip into destination (which holds at
// least byteCount bytes). When *bytesLeft is 0 it first moves to the strip at
// the cursors (seeking there and advancing both cursors); the counter may go
// below 0, and only a counter of exactly 0 moves on. Returns the bytes read,
// or 0 when a new strip is needed and the offset table has reached its
// terminating 0.
int32_t readStripChunk(int32_t file, int64_t* bytesLeft, const uint32_t** offsetCursor,
                       const uint32_t** countCursor, uint32_t byteCount, uint8_t* destination);
