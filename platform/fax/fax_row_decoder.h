// Decodes one row's codes (no EOL handling): a one-dimensional row of run
// codes, or a two-dimensional row of mode codes against a reference row.
#pragma once

#include <stdint.h>

#include "fax_bit_reader.h"
#include "fax_changes.h"

namespace fax {

enum RowStatus {
    kRowComplete,  // the runs reached the row width exactly
    kRowDamaged,   // an invalid code, an EOL too early, or runs past the width;
                   // the reader stands at the offending code
    kRowEnded      // the data ran out inside the row
};

// On any status the list holds the row as it is shown: the changes decoded
// so far, then white from where damage stopped the codes (a two-dimensional
// row cut by an EOL or extension code keeps its colour in progress);
// finishChanges is applied.
RowStatus decodeRow1D(BitReader& reader, ChangeList& row, int32_t width);
// reference: a finished list of the previous row (all white at a strip start).
RowStatus decodeRow2D(BitReader& reader, const ChangeList& reference, ChangeList& row,
                      int32_t width);

// An EOL (000000000001, any number of fill zeros before it) at the read
// position is consumed and true returned; otherwise nothing is consumed.
bool takeEol(BitReader& reader);
// Skips to just past the next EOL; false when the data ends first.
bool skipToEol(BitReader& reader);

}  // namespace fax
