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

void renderChanges(const ChangeList& list, int32_t rowWidth, int32_t width, uint8_t fillerBit,
                   uint8_t* out, uint32_t bytes) {
    memset(out, 0x00, bytes);
    const int32_t limit = rowWidth < width ? rowWidth : width;
    // Black runs are [positions[k], positions[k + 1]); for an odd count the
    // first sentinel (rowWidth) ends the last one. Short runs are gathered
    // 64 pixels at a time in a word, stored once the runs move past it; the
    // whole words inside a long run are stored as they are passed.
    uint64_t word = 0;
    int32_t group = 0;  // the word holds pixels [64 * group, 64 * group + 64)
    for (int32_t k = 0; k < list.count; k += 2) {
        const int32_t from = list.positions[k];
        if (from >= limit) break;
        int32_t to = list.positions[k + 1];
        if (to > limit) to = limit;
        if (to <= from) continue;  // an empty run
        const int32_t first = from >> 6;
        const int32_t last = (to - 1) >> 6;
        if (first != group) {
            storeGroup(out, bytes, group, word);
            word = 0;
            group = first;
        }
        const uint64_t head = ~0ull >> (from & 63);
        const uint64_t tail = ~0ull << (63 - ((to - 1) & 63));
        if (first == last) {
            word |= head & tail;
            continue;
        }
        storeGroup(out, bytes, group, word | head);
        for (int32_t g = first + 1; g < last; ++g) storeGroup(out, bytes, g, ~0ull);
        word = tail;
        group = last;
    }
    if (word != 0) storeGroup(out, bytes, group, word);
    const int64_t end = static_cast<int64_t>(bytes) * 8;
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
