#include "fax_row_encoder.h"

#include "fax_code_tables.h"

namespace fax {

namespace {

constexpr int32_t kPassIndex = 0;
constexpr int32_t kHorizontalIndex = 1;

// kModeCodes index of the vertical mode with offset d, at d + 3.
struct VerticalIndex {
    int32_t entries[7];
};
constexpr VerticalIndex makeVerticalIndex() {
    VerticalIndex t{};
    for (int32_t i = 0; i < static_cast<int32_t>(sizeof kModeCodes / sizeof kModeCodes[0]); ++i)
        if (kModeCodes[i].mode == kModeVertical) t.entries[kModeCodes[i].offset + 3] = i;
    return t;
}
constexpr VerticalIndex kVerticalIndex = makeVerticalIndex();

// Inside a row the writer's window may hold up to 31 pending bits, stored
// four bytes at a time; drainRow brings it back to fewer than 8 (as putBits
// leaves it) before the row coder returns. The bytes and the points where the
// buffer is written out are those of putBits: with fewer than four bytes of
// room the bytes go one at a time through it.
inline void putWide(BitWriter& w, uint32_t code, int32_t length) {
    w.window = (w.window << length) | code;
    w.count += length;
    if (w.count < 32) return;
    if (w.capacity - w.used >= 4) {
        w.count -= 32;
        const uint32_t v = static_cast<uint32_t>(w.window >> w.count);
        uint8_t* const to = w.buffer + w.used;
        to[0] = static_cast<uint8_t>(v >> 24);
        to[1] = static_cast<uint8_t>(v >> 16);
        to[2] = static_cast<uint8_t>(v >> 8);
        to[3] = static_cast<uint8_t>(v);
        w.used += 4;
        return;
    }
    putBits(w, 0, 0);  // drains whole bytes, writing the buffer out when full
}

inline void drainRow(BitWriter& w) { putBits(w, 0, 0); }

inline void putMode(BitWriter& w, int32_t index) {
    putWide(w, kModeCodes[index].code, kModeCodes[index].length);
}

inline void putCode(BitWriter& w, const RunCodeTable& table, int32_t index) {
    putWide(w, table.codes[index].code, table.codes[index].length);
}

// Make-up codes (2560 as often as needed), then the terminating code.
inline void putRun(BitWriter& w, bool black, int32_t run) {
    const RunCodeTable& table = black ? kBlackCodes : kWhiteCodes;
    constexpr int32_t kLargestIndex = kRunCodeCount - 1;
    static_assert(runOfIndex(kLargestIndex) == kLargestMakeUp, "largest make-up code");
    while (run >= kLargestMakeUp + kTerminatingCount) {
        putCode(w, table, kLargestIndex);
        run -= kLargestMakeUp;
    }
    if (run >= kTerminatingCount) {
        putCode(w, table, kTerminatingCount - 1 + run / 64);
        run %= 64;
    }
    putCode(w, table, run);
}

}  // namespace

void putEol(BitWriter& w) { putBits(w, kEolCode, kEolLength); }

// The row coders write through a copy of the writer: the buffer's byte
// stores could otherwise alias its fields, which would then go back to memory
// after every byte.
void encodeRow1D(BitWriter& out, const ChangeList& row, int32_t width) {
    BitWriter w = out;
    int32_t pos = 0;
    for (int32_t i = 0; i <= row.count; ++i) {
        const int32_t end = row.positions[i];  // the first sentinel ends the last run
        putRun(w, (i & 1) != 0, end - pos);
        pos = end;
    }
    drainRow(w);
    out = w;
}

void encodeRow2D(BitWriter& out, const ChangeList& reference, const ChangeList& row, int32_t width) {
    BitWriter w = out;
    const int32_t* a = row.positions;
    const int32_t* ref = reference.positions;
    int32_t a0 = -1;  // the imaginary white pixel before the row
    int32_t i = 0;    // a[i] is a1, the first element right of a0
    int32_t j = 0;
    while (a0 < width) {
        // Both scans stop at the sentinels (== width > a0).
        while (a[i] <= a0) ++i;
        while (ref[j] <= a0) ++j;
        const int32_t k = j + ((j ^ i) & 1);  // b1 changes to the colour opposite a0's
        const int32_t a1 = a[i], a2 = a[i + 1];
        const int32_t b1 = ref[k], b2 = ref[k + 1];
        if (b2 < a1) {
            putMode(w, kPassIndex);
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            putMode(w, kVerticalIndex.entries[a1 - b1 + 3]);
            a0 = a1;
        } else {
            const int32_t start = a0 < 0 ? 0 : a0;
            const bool black = (i & 1) != 0;
            putMode(w, kHorizontalIndex);
            putRun(w, black, a1 - start);
            putRun(w, !black, a2 - a1);
            a0 = a2;
        }
    }
    drainRow(w);
    out = w;
}

}  // namespace fax
