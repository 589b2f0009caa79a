#include "fax_changes.h"

#include "fax_bit_reader.h"

#include <string.h>

namespace fax {

namespace {

// Sets (or clears) the bits of pixels [from, to) of row, to > from.
void fillRun(uint8_t* row, int32_t from, int32_t to, bool set) {
    const int32_t first = from >> 3;
    const int32_t last = (to - 1) >> 3;
    const uint8_t head = static_cast<uint8_t>(0xFF >> (from & 7));
    const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((to - 1) & 7)));
    if (first == last) {
        const uint8_t mask = head & tail;
        row[first] = set ? row[first] | mask : row[first] & ~mask;
        return;
    }
    row[first] = set ? row[first] | head : row[first] & ~head;
    if (last - first > 1) memset(row + first + 1, set ? 0xFF : 0x00, static_cast<size_t>(last - first - 1));
    row[last] = set ? row[last] | tail : row[last] & ~tail;
}

// Stores the 64 pixels of group (most significant bit first) into a row of
// bytes bytes, as far as the row reaches.
inline void storeGroup(uint8_t* row, uint32_t bytes, int32_t group, uint64_t word) {
    const uint32_t at = static_cast<uint32_t>(group) * 8;
    if (at >= bytes) return;
    if (bytes - at >= 8) {
        uint8_t big[8];
        for (int32_t i = 0; i < 8; ++i) big[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
        memcpy(row + at, big, 8);
        return;
    }
    for (uint32_t i = 0; at + i < bytes; ++i) row[at + i] = static_cast<uint8_t>(word >> (56 - 8 * i));
}

}  // namespace

void finishChanges(ChangeList& list, int32_t width) {
    while (list.count > 0 && list.positions[list.count - 1] >= width) --list.count;
    for (int32_t i = 0; i < kSentinels; ++i) list.positions[list.count + i] = width;
}

// A word whose bits mark the pixels where the colour flips (most significant
// bit first) becomes the colours themselves: each bit turns into the XOR of
// itself and every bit before it.
inline uint64_t runningXor(uint64_t flips) {
    flips ^= flips >> 1;
    flips ^= flips >> 2;
    flips ^= flips >> 4;
    flips ^= flips >> 8;
    flips ^= flips >> 16;
    flips ^= flips >> 32;
    return flips;
}

void renderChanges(const ChangeList& list, int32_t rowWidth, int32_t width, uint8_t fillerBit,
                   uint64_t* flips, uint8_t* out, uint32_t bytes) {
    memset(out, 0x00, bytes);
    const int64_t end = static_cast<int64_t>(bytes) * 8;
    int32_t limit = rowWidth < width ? rowWidth : width;
    if (limit > end) limit = static_cast<int32_t>(end);
    // Every change inside the row flips one bit: the same few instructions
    // whatever the runs' lengths, where drawing run by run mispredicts on
    // them. Empty runs flip a bit twice and so draw nothing.
    const int32_t* positions = list.positions;
    int32_t k = 0;
    for (; k < list.count && positions[k] < limit; ++k) {
        const int32_t p = positions[k];
        flips[p >> 6] ^= 0x8000000000000000ull >> (p & 63);
    }
    if (k > 0) {
        // An odd count leaves the row black up to its end (the first
        // sentinel): flip back at the limit, or run to the end of out.
        int64_t lastFlip = positions[k - 1];
        if (k & 1) {
            lastFlip = limit < end ? limit : end - 1;
            if (limit < end) flips[limit >> 6] ^= 0x8000000000000000ull >> (limit & 63);
        }
        // Words outside [first, last] hold no flip and stay white; each word
        // read is cleared for the next row.
        const int32_t first = positions[0] >> 6;
        const int32_t last = static_cast<int32_t>(lastFlip >> 6);
        uint64_t carry = 0;  // all ones when the previous word ended black
        for (int32_t g = first; g <= last; ++g) {
            const uint64_t colours = runningXor(flips[g]) ^ carry;
            flips[g] = 0;
            carry = 0 - (colours & 1);
            storeGroup(out, bytes, g, colours);
        }
    }
    if (fillerBit && limit < end) fillRun(out, limit, static_cast<int32_t>(end), true);
}

void scanChanges(const uint8_t* row, int32_t width, uint8_t whiteBit, ChangeList& list) {
    const uint32_t bytes = static_cast<uint32_t>(width + 7) / 8;
    list.count = 0;
    // 64 pixels at a time: a bit of `black` is 1 for a black pixel, and
    // `changes` marks each pixel whose colour differs from the one before it
    // (white before the row); each change is then one count of leading zeros.
    uint64_t before = 0;  // the last pixel of the previous word, as the top bit
    for (uint32_t at = 0; at < bytes; at += 8) {
        uint64_t word = 0;
        if (bytes - at >= 8) {
            word = loadBigEndian64(row + at);
        } else {
            for (uint32_t i = 0; at + i < bytes; ++i) word |= static_cast<uint64_t>(row[at + i]) << (56 - 8 * i);
        }
        const uint64_t black = whiteBit ? ~word : word;
        uint64_t changes = black ^ ((black >> 1) | before);
        before = black << 63;
        while (changes != 0) {
            const int32_t z = leadingZeros64(changes);
            const int64_t pos = static_cast<int64_t>(at) * 8 + z;
            if (pos >= width) break;  // padding past the row
            list.positions[list.count++] = static_cast<int32_t>(pos);
            changes &= ~(0x8000000000000000ull >> z);
        }
    }
    finishChanges(list, width);
}

}  // namespace fax
