// Codes one row, given as changing elements, into T.4 / T.6 codes.
#pragma once

#include <stdint.h>

#include "fax_bit_writer.h"
#include "fax_changes.h"

namespace fax {

void putEol(BitWriter& w);
// Modified Huffman: alternating white and black runs, white first.
void encodeRow1D(BitWriter& w, const ChangeList& row, int32_t width);
// Pass, vertical and horizontal modes against the finished reference row.
void encodeRow2D(BitWriter& w, const ChangeList& reference, const ChangeList& row, int32_t width);

}  // namespace fax
