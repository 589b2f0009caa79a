#include "fax_row_decoder.h"

#include "fax_code_tables.h"

namespace fax {

namespace {

// The mode table with each entry in one word (length, mode, offset in its low
// three bytes): one load into one register rather than a three-byte record.
// Entries with no usable code (none, or an extension) give a length of 255,
// longer than any window, so that one comparison with the bits in hand
// catches them as well as the end of the data.
struct ModeWords {
    uint32_t words[1 << kModeWindow];
};
constexpr ModeWords packModes() {
    ModeWords t{};
    for (int32_t i = 0; i < (1 << kModeWindow); ++i) {
        const ModeEntry& m = kModeLookup.entries[i];
        const bool usable = m.length != 0 && m.mode != kModeExtension;
        t.words[i] = (usable ? m.length : 255u) | (static_cast<uint32_t>(m.mode) << 8) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(m.offset)) << 16);
    }
    return t;
}
constexpr ModeWords kModeWords = packModes();

// Pass and vertical codes, the codes a dithered row is mostly made of, as one
// step each. A word holds the length (bits 0-7), the reference step (bit 8),
// the offset (bits 16-23) and whether a change is kept (bit 24):
// a1 = ref[k + step] + offset. Pass is then b2 + 0 without a change,
// vertical b1 + offset with one. The other entries (horizontal, none,
// extension) have a length of 255, so one comparison with the bits in hand
// sends them and the data's end the plain way.
struct StepWords {
    uint32_t words[1 << kModeWindow];
};
constexpr StepWords packSteps() {
    StepWords t{};
    for (int32_t i = 0; i < (1 << kModeWindow); ++i) {
        const ModeEntry& m = kModeLookup.entries[i];
        const bool pass = m.mode == kModePass;
        const bool step = m.length != 0 && (pass || m.mode == kModeVertical);
        t.words[i] = (step ? m.length : 255u) | (static_cast<uint32_t>(pass ? 1 : 0) << 8) |
                     (static_cast<uint32_t>(static_cast<uint8_t>(m.offset)) << 16) |
                     (static_cast<uint32_t>(pass ? 0 : 1) << 24);
    }
    return t;
}
constexpr StepWords kStepWords = packSteps();

inline ModeEntry unpackMode(uint32_t word) {
    return ModeEntry{static_cast<uint8_t>(word), static_cast<Mode>(static_cast<uint8_t>(word >> 8)),
                     static_cast<int8_t>(static_cast<uint8_t>(word >> 16))};
}

// One run: make-up codes then a terminating code. limit is the room left in
// the row; a run beyond it is damage. On damage run holds the make-up codes
// taken so far (beyond limit when they overran the row). Each code is looked
// up in the short table first, in the full one when it is longer.
template <int32_t ShortWindow, int32_t Window>
inline RowStatus decodeRun(BitReader& r, const RunLookup<ShortWindow>& shortLookup,
                           const RunLookup<Window>& lookup, int32_t limit, int32_t& run) {
    run = 0;
    for (;;) {
        if (r.count < Window) refill(r);
        RunEntry e = shortLookup.entries[peekBits(r, ShortWindow)];
        if (e.length == 0) e = lookup.entries[peekBits(r, Window)];
        if (e.length == 0) return kRowDamaged;
        if (e.length > r.count) return kRowEnded;
        consumeCode(r, e.length);
        run += e.run;  // at most limit + 2560: no overflow
        if (run > limit) return kRowDamaged;
        if (e.kind == kRunTerminating) return kRowComplete;
    }
}

inline RowStatus decodeWhiteRun(BitReader& r, int32_t limit, int32_t& run) {
    return decodeRun(r, kWhiteShortLookup, kWhiteLookup, limit, run);
}

inline RowStatus decodeBlackRun(BitReader& r, int32_t limit, int32_t& run) {
    return decodeRun(r, kBlackShortLookup, kBlackLookup, limit, run);
}

// A run in the colour that the list's parity says is in progress.
inline RowStatus decodeRunInColour(BitReader& r, const ChangeList& row, int32_t limit, int32_t& run) {
    return (row.count & 1) ? decodeBlackRun(r, limit, run) : decodeWhiteRun(r, limit, run);
}

// The rest of a damaged row is white from reached on, where its codes stop
// (as libtiff shows such rows): a black run in progress ends there. A list
// with no room left loses its last black run instead.
inline void whitenFrom(ChangeList& row, int32_t reached) {
    if ((row.count & 1) == 0) return;
    if (!pushChange(row, reached)) --row.count;
}

// Where a damaged run leaves the row: after its make-up codes, unless they
// overran the row, which drops the whole run.
inline int32_t reachedBy(int32_t start, int32_t run, int32_t limit) { return run <= limit ? start + run : start; }

// A pair of runs from one lookup is taken only where the steps one code at a
// time would take both codes without damage: both whole in the data, the
// runs inside the row, room for both changes. Everything else goes the
// plain way, which then meets the same codes.
inline bool pairFits(const PairEntry& p, const BitReader& r, const ChangeList& row, int32_t start,
                     int32_t width) {
    return p.length != 0 && p.length <= r.count && start + p.first + p.second <= width &&
           row.count <= row.capacity - kSentinels - 2;
}

inline void pushPair(ChangeList& row, int32_t first, int32_t second) {
    row.positions[row.count] = first;
    row.positions[row.count + 1] = second;
    row.count += 2;
}

}  // namespace

namespace {

inline RowStatus decodeRow1DHere(BitReader& r, ChangeList& row, int32_t width) {
    row.count = 0;
    RowStatus status = kRowComplete;
    int32_t pos = 0;
    // White and black runs alternate, white first.
    int32_t reached = 0;
    while (pos < width) {
        if (r.count < kPairWindow) refill(r);
        const PairEntry pair = kWhiteBlackPairs.entries[peekBits(r, kPairWindow)];
        // (A white run that reaches the row's end ends the row before its
        // black code; no pair's black run is empty, so a pair that fits
        // never has one.)
        if (pairFits(pair, r, row, pos, width)) {
            consumeCode(r, pair.length);
            pushPair(row, pos + pair.first, pos + pair.first + pair.second);
            pos += pair.first + pair.second;
            reached = pos;
            continue;
        }
        int32_t run = 0;
        status = decodeWhiteRun(r, width - pos, run);
        if (status != kRowComplete) break;
        pos += run;
        reached = pos;
        if (!pushChange(row, pos)) {
            status = kRowDamaged;
            break;
        }
        if (pos >= width) break;
        status = decodeBlackRun(r, width - pos, run);
        if (status != kRowComplete) {
            reached = reachedBy(pos, run, width - pos);
            break;
        }
        pos += run;
        reached = pos;
        if (!pushChange(row, pos)) {
            status = kRowDamaged;
            break;
        }
    }
    if (status != kRowComplete) whitenFrom(row, reached);
    finishChanges(row, width);
    return status;
}

// V0 codes taken in one step: as many as a refilled window holds.
constexpr int32_t kLongestV0Run = 56;

inline RowStatus decodeRow2DHere(BitReader& r, const ChangeList& reference, ChangeList& row, int32_t width) {
    const int32_t* ref = reference.positions;
    row.count = 0;
    RowStatus status = kRowComplete;
    int32_t a0 = -1;  // -1: the imaginary white pixel before the row
    int32_t j = 0;    // first reference element right of a0
    int32_t reached = 0;
    // An EOL or an extension code inside a two-dimensional row keeps the
    // colour in progress to the row's end; other damage whitens the rest
    // (libtiff shows them so).
    bool keepColour = false;
    while (a0 < width) {
        if (r.count < kModeWindow) refill(r);
        // The sentinels (== width > a0) stop both scans inside the list. The
        // first four elements are counted without a branch: j moves by 0 to
        // 3 on most codes, a count the branch of a plain loop mispredicts.
        const int32_t passed = (ref[j] <= a0) + (ref[j + 1] <= a0) + (ref[j + 2] <= a0) + (ref[j + 3] <= a0);
        j += passed;
        if (passed == 4) {
            while (ref[j] <= a0) ++j;
        }
        // b1 is the first element right of a0 that changes to the colour
        // opposite a0's: its index has the parity of the row's count.
        int32_t k = j + ((j ^ row.count) & 1);
        // V0 codes (1 bits) in a row copy reference changes one for one, b1
        // moving to the next change each time, as long as the reference has
        // no empty run there: taken in a tight loop, since blank rows under
        // blank rows and the rows of text are mostly such codes.
        if (r.count >= 1 && (r.window >> 63) == 1) {
            const uint64_t zerosFirst = ~r.window;
            int32_t ones = zerosFirst == 0 ? 64 : leadingZeros64(zerosFirst);
            if (ones > r.count) ones = r.count;
            if (ones > kLongestV0Run) ones = kLongestV0Run;
            int32_t taken = 0;
            while (taken < ones && pushChange(row, ref[k])) {
                a0 = ref[k];
                ++taken;
                if (a0 >= width || ref[k + 1] <= a0) break;
                ++k;
            }
            consumeCode(r, taken);
            if (taken > 0) {
                j = k;  // every element before k is left of a0
                continue;
            }
        }
        const int32_t start = a0 < 0 ? 0 : a0;
        // A pass or vertical code that stays inside the row and has room:
        // one step with no branch on which of them it is.
        const uint32_t step = kStepWords.words[peekBits(r, kModeWindow)];
        const int32_t stepLength = static_cast<int32_t>(step & 0xFF);
        if (stepLength <= r.count) {
            const int32_t a1 = ref[k + static_cast<int32_t>((step >> 8) & 0xFF)] +
                               static_cast<int8_t>(static_cast<uint8_t>(step >> 16));
            if (a1 >= start && a1 <= width && row.count < row.capacity - kSentinels) {
                consumeCode(r, stepLength);
                row.positions[row.count] = a1;
                row.count += static_cast<int32_t>(step >> 24);
                a0 = a1;
                continue;
            }
        }
        const int32_t b1 = ref[k];
        const ModeEntry m = unpackMode(kModeWords.words[peekBits(r, kModeWindow)]);
        reached = start;
        if (m.length > r.count) {
            keepColour = m.length == 255 && r.count >= kModeWindow &&
                         (m.mode == kModeExtension || m.mode == kModeInvalid);
            status = m.length == 255 ? kRowDamaged : kRowEnded;
            break;
        }
        if (m.mode == kModePass) {
            consumeCode(r, m.length);
            a0 = ref[k + 1];  // b2 > a0: progress
        } else if (m.mode == kModeVertical) {
            const int32_t a1 = b1 + m.offset;
            if (a1 < start || a1 > width) {
                status = kRowDamaged;
                break;
            }
            consumeCode(r, m.length);
            if (!pushChange(row, a1)) {
                status = kRowDamaged;
                break;
            }
            a0 = a1;
        } else {  // horizontal: two runs, a0's colour first
            consumeCode(r, m.length);
            if (r.count < kPairWindow) refill(r);
            const PairLookup& pairs = (row.count & 1) ? kBlackWhitePairs : kWhiteBlackPairs;
            const PairEntry pair = pairs.entries[peekBits(r, kPairWindow)];
            if (pairFits(pair, r, row, start, width)) {
                consumeCode(r, pair.length);
                pushPair(row, start + pair.first, start + pair.first + pair.second);
                a0 = start + pair.first + pair.second;
                continue;
            }
            int32_t run1 = 0, run2 = 0;
            status = decodeRunInColour(r, row, width - start, run1);
            if (status != kRowComplete) {
                reached = reachedBy(start, run1, width - start);
                break;
            }
            const int32_t a1 = start + run1;
            if (!pushChange(row, a1)) {
                status = kRowDamaged;
                break;
            }
            reached = a1;
            status = decodeRunInColour(r, row, width - a1, run2);
            if (status != kRowComplete) {
                reached = reachedBy(a1, run2, width - a1);
                break;
            }
            const int32_t a2 = a1 + run2;
            if (!pushChange(row, a2)) {
                status = kRowDamaged;
                break;
            }
            a0 = a2;
        }
    }
    if (status != kRowComplete && !keepColour) whitenFrom(row, reached);
    finishChanges(row, width);
    return status;
}

}  // namespace

// The row decoders work on copies of the reader and the list: stores into the
// list's positions could otherwise alias the reader's fields and the count,
// which would then go back to memory after every change.
RowStatus decodeRow1D(BitReader& r, ChangeList& row, int32_t width) {
    BitReader reader = r;
    ChangeList list = row;
    const RowStatus status = decodeRow1DHere(reader, list, width);
    r = reader;
    row.count = list.count;
    return status;
}

RowStatus decodeRow2D(BitReader& r, const ChangeList& reference, ChangeList& row, int32_t width) {
    BitReader reader = r;
    ChangeList list = row;
    const RowStatus status = decodeRow2DHere(reader, reference, list, width);
    r = reader;
    row.count = list.count;
    return status;
}

bool takeEol(BitReader& r) {
    refill(r);
    if (peekBits(r, kEolLength - 1) != 0) return false;  // fewer than 11 zeros
    return skipZerosAndOne(r) >= 0;
}

bool skipToEol(BitReader& r) {
    for (;;) {
        const int64_t zeros = skipZerosAndOne(r);
        if (zeros < 0) return false;
        if (zeros >= kEolLength - 1) return true;
    }
}

}  // namespace fax
