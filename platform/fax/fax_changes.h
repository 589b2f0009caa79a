// A coded row as its changing elements: the pixel positions at which the
// colour changes, in non-decreasing order, starting from white at position 0.
// Element i with i even turns the row black, with i odd white, so the colour
// after the last element is black exactly when the count is odd. Two equal
// neighbours are an empty run; they stay in the list because the next row's
// two-dimensional codes count them (encoders in use code a row start as a
// horizontal mode of two empty runs and pass over that pair on the next row).
//
// Both coders work on this form: the two-dimensional codes are defined by it,
// and a row is turned into pixels (or pixels into it) a whole run at a time.
#pragma once

#include <stdint.h>

namespace fax {

// Sentinels after the last element, all equal to the row width, so that the
// two-dimensional coders can look three elements past any position left of
// the width.
constexpr int32_t kSentinels = 4;

struct ChangeList {
    int32_t* positions;
    int32_t count;
    int32_t capacity;  // room for positions, sentinels included
};

// Room for a row of width pixels: width + 1 changes (0..width) and as many
// empty runs again, plus the sentinels. More than that is damage.
inline int32_t changeCapacity(int32_t width) { return 2 * (width + 1) + kSentinels; }

// Appends a change at pos (pos >= the last element). Returns false when the
// list is full.
inline bool pushChange(ChangeList& list, int32_t pos) {
    if (list.count >= list.capacity - kSentinels) return false;
    list.positions[list.count++] = pos;
    return true;
}

// Ends a row of width pixels: drops changes at the right edge (they change
// nothing visible) and writes the sentinels.
void finishChanges(ChangeList& list, int32_t width);

// Makes the list an all-white row.
inline void clearChanges(ChangeList& list, int32_t width) {
    list.count = 0;
    finishChanges(list, width);
}

// Draws a row coded rowWidth pixels wide into out (bytes bytes, most
// significant bit first) as the file stores it: coded black runs are 1 bits,
// coded white runs 0 bits. Pixels from min(rowWidth, width) on are filler
// (fillerBit), which is how the page stores the white it shows. flips is
// scratch of flipWords(bytes) words, all zero, and left all zero.
inline uint32_t flipWords(uint32_t bytes) { return bytes / 8 + 1; }
void renderChanges(const ChangeList& list, int32_t rowWidth, int32_t width, uint8_t fillerBit,
                   uint64_t* flips, uint8_t* out, uint32_t bytes);

// Reads a packed row of width pixels into list; a pixel is black when its bit
// differs from whiteBit. The list must have changeCapacity(width) room.
void scanChanges(const uint8_t* row, int32_t width, uint8_t whiteBit, ChangeList& list);

}  // namespace fax
