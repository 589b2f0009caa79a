// LZW decoder for compression 5: the TIFF code stream (most significant bit
// first, width switch one code early) and the older variant (least
// significant bit first, width switch at the power of two).
//
// Damaged streams are handled so that nothing is read outside the tables or
// the window and every call ends:
// - End of information, a table code with no previous string (before any
//   code, or right after a clear), and input that is used up all end the
//   strip: the rest of this request and of every later request until the
//   next start are zero bytes, and the call returns 1.
// - Input is used up when a code would need bits past the last byte that
//   really arrived: a refill that reads short (end of file) or reaches the
//   strip's byte count, when the caller gave one, fetches nothing further.
// - Undefined codes above the next free code decode by the rule for the code
//   being defined, as the format's writers expect of a decoder; prefix
//   entries only ever hold codes below 8192 and a chain that runs too long
//   (a loop built by damaged data) ends with -77 at the stack limit.
//
// Speed. Decoded bytes go into a history buffer first and are copied from
// there into each request (or, once a small strip is decoded whole, handed
// out where they lie); a table entry remembers its string's first 4
// bytes, its length, whether it is one byte repeated (a hint, left off where
// a grown table's strings are short, as in photographs), and where it
// appeared in the history, so most codes are one short store, a fill or a
// copy instead of a walk along the prefix chain; in a run of one byte, the
// codes being defined one after another (each one byte longer) are fills in
// a loop of their own. That loop pays where such runs are much of the data
// (flat charts); elsewhere on easy data (scanned text) one loop that copies
// every string alike, with no branch on its kind, is faster, and each run
// of codes chooses by what the last one saw. Where strings are short
// (photographs) runs take a loop of their own too, four codes to a load of
// the window, each new entry built ahead from the string before it. The
// walk remains the rule: it is used whenever the entry cannot vouch for the
// bytes (a mixed string has left the history, or its chain runs through an
// entry that was defined later, which only damaged data produces), and for
// clears, ends and the first code of a table. A walk stops at the first
// entry that vouches for its string, and an entry whose walk passed only
// defined entries vouches again, at its new place. Each batch decodes as far as the history has
// room; a clear past its first quarter ends the batch, and once the bytes
// before it are handed out the new table starts at the front, with nothing
// to move. A table that outgrows the history keeps its strings (or the last
// quarter) when the history is emptied; the strip loader sizes the history
// to the strip, within a fixed bound.
#include "codec/lzw/lzw_decoder.h"

#include <cstring>

#include "codec/bit_order.h"
#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstTableCode = 258;
// Codes are at most 12 bits wide in both orders. Some writers let the table
// fill without a clear and go on with 12-bit codes: the table then stops
// growing at 4096 entries (a 13th bit would name entries no writer makes)
// and later codes name what it holds.
constexpr int32_t kTableLimit = 4096;
constexpr int32_t kMaxWidth = 12;
static_assert((1 << kMaxWidth) == kTableLimit, "every code a read can give has an entry");
constexpr int32_t kPrefixEntries = 9001;
constexpr int32_t kSuffixEntries = 8192;
constexpr int32_t kStackBytes = 4907;   // the longest string a code may spell
constexpr int32_t kStackLimit = 4905;   // a chain push may start no higher
constexpr int32_t kKeptBytes = 4;       // window bytes kept across a refill
constexpr int32_t kLimitSlack = 20;     // bits kept in hand before a refill

// The history: a string is appended only with room for the longest one and
// for the 16-byte pieces a copy or fill writes past its end.
constexpr int32_t kCopyPiece = 16;
constexpr int32_t kRoomForString = kStackBytes + 2 * kCopyPiece;
// Its size: this much unless the strip loader asks for another, which is kept
// within these bounds (a strip's decoded bytes and some room, so that a
// table's strings seldom leave it before the next clear).
constexpr int32_t kDefaultHistory = 65536;
constexpr int32_t kSmallestHistory = 32768;  // at least twice the room for a string
// Large enough for most of a grown table's strings in a large strip (a
// table that outgrows the history loses the places of its older strings,
// and the codes for them walk their chain); positions fit an entry's 19 bits.
constexpr int32_t kLargestHistory = 512 * 1024;
static_assert(kSmallestHistory >= 2 * kRoomForString && kSmallestHistory / 4 >= kStackBytes / 2,
              "emptying the history always leaves room for a string");
// Strings this short are written from the bytes kept in their entry.
constexpr int32_t kHeadBytes = 4;

constexpr uint16_t kOldVariant = 0x2;   // least significant bit first, late switch
constexpr uint16_t kEnded = 0x4;        // strip over: only zero bytes follow
constexpr uint16_t kInputDone = 0x8;    // no refill brings further strip bytes
constexpr uint16_t kShortStrings = 0x10;  // the last long run's strings were short
constexpr uint16_t kManyRuns = 0x20;  // many of the last long run's codes were the one being defined

constexpr int32_t kNoCode = -1;         // lzwReadCode: the input is used up

// What the table knows of a code's string besides its prefix chain, in one
// word: bits 0-31 its first 4 bytes (byte 0 lowest, zero past a shorter
// string's end); bits 32-43 the bytes its chain spells, 0 when not known;
// bit 44 set only when every byte equals the first; bits 45-63 where in the
// history it is (kept up to date for strings not marked as one byte).
using StringWord = uint64_t;
constexpr int32_t kLengthShift = 32;
constexpr uint64_t kLengthMask = 0xFFF;
constexpr StringWord kUniformBit = 1ull << 44;
constexpr int32_t kStartShift = 45;
constexpr StringWord kOneByteLonger = 1ull << kLengthShift;
// Every entry of a table is one byte longer than a string decoded before it,
// so no entry (nor the code being defined) spells more than this; a longer
// string comes only from a chain that damaged data made, and no entry
// vouches for it.
constexpr int32_t kLongestTableString = kTableLimit - kFirstTableCode + 2;
static_assert(kLongestTableString < static_cast<int32_t>(kLengthMask), "lengths fit their field");
// A table of 12-bit codes spells no string that the stack could not hold, so
// every string the entries vouch for fits the room left in the history.
static_assert(kTableLimit - kFirstTableCode + 1 < kStackLimit, "table strings fit the stack");
static_assert(kLargestHistory <= (1 << (64 - kStartShift)), "positions fit their field");

inline uint32_t headOf(StringWord w) { return static_cast<uint32_t>(w); }
inline int32_t lengthOf(StringWord w) { return static_cast<int32_t>((w >> kLengthShift) & kLengthMask); }
inline bool isUniform(StringWord w) { return (w & kUniformBit) != 0; }
inline uint32_t startOf(StringWord w) { return static_cast<uint32_t>(w >> kStartShift); }
inline StringWord withStart(StringWord w, uint32_t start) {
    return (w & ((1ull << kStartShift) - 1)) | (static_cast<StringWord>(start) << kStartShift);
}
inline StringWord wordOf(uint32_t head, int32_t length, bool uniform, uint32_t start) {
    return head | (static_cast<StringWord>(length) << kLengthShift) | (uniform ? kUniformBit : 0) |
           (static_cast<StringWord>(start) << kStartShift);
}

}  // namespace

struct LzwDecoder {
    int32_t previousCode;  // -1: no string yet (start, or after a clear)
    uint16_t flags;
    uint16_t codeWidth;
    int32_t threshold;
    int32_t bitPosition;
    int32_t bitLimit;
    int32_t nextFreeCode;
    int32_t firstByte;
    int64_t inputLeft;     // strip bytes not yet in the window; -1: unknown
    uint8_t* history;      // kernel block of historyBytes
    int32_t historyBytes;
    int32_t historyFill;      // end of the bytes in the history
    int32_t historyRead;      // history bytes already handed out
    int32_t previousStart;    // where in the history the previous code's string is
    int32_t tableStart;       // where the first string of the current table is
    // Prefix entries from here and from the next free code on read as zero:
    // entries are only ever written below the next free code, so a clear
    // needs to zero none of them, only to bring this back to the first.
    int32_t prefixEnd;
    int32_t deferredResult;   // 1, or the failure the next decode returns
    int16_t prefix[kPrefixEntries];
    uint8_t suffix[kSuffixEntries];
    StringWord entries[kTableLimit];
    // Each byte value as a whole piece: the easy run copies a string of one
    // byte from here, reading the same piece again and again.
    uint8_t oneByte[256][16];
    uint8_t stack[kStackBytes];
};

namespace {

constexpr int32_t kMaxWindow = (1 << 28) - 1;  // bit positions stay inside 32 bits

// Valid bytes of the window, never more than its capacity.
int32_t windowBytes(const LzwWindow* directory) {
    if (!directory->codecBuffer) return 0;
    int32_t valid = directory->codecSize < directory->codecCount ? directory->codecSize
                                                                  : directory->codecCount;
    if (valid > kMaxWindow) valid = kMaxWindow;
    return valid > 0 ? valid : 0;
}

int32_t limitFor(int32_t valid) { return valid * 8 - kLimitSlack; }

// Entries below the next free code may have been written since the last clear.
void notePrefixEnd(LzwDecoder* decoder) {
    if (decoder->nextFreeCode > decoder->prefixEnd) decoder->prefixEnd = decoder->nextFreeCode;
}

// The prefix entry of a table code, zero for one not written since the last
// clear.
inline int32_t prefixOf(const LzwDecoder* decoder, int32_t code) {
    return code < decoder->nextFreeCode || code < decoder->prefixEnd ? decoder->prefix[code] : 0;
}

// The last code of a width: codes widen one code early in the TIFF order,
// at the power of two in the old one.
inline int32_t widthThreshold(int32_t width, bool oldOrder) { return (1 << width) - (oldOrder ? 1 : 2); }

// Wider codes once the table, `next` entries long, has passed the threshold.
inline void widenCodes(LzwDecoder* d, int32_t next, int32_t width, bool oldOrder) {
    if (next > d->threshold && width < kMaxWidth) {
        d->codeWidth = static_cast<uint16_t>(width + 1);
        d->threshold = widthThreshold(width + 1, oldOrder);
    }
}

void resetTable(LzwDecoder* decoder) {
    // The whole prefix table reads as zero afterwards (prefixOf), with
    // nothing written: every strip of a page starts with a clear.
    decoder->prefixEnd = kFirstTableCode;
    decoder->codeWidth = 9;
    decoder->nextFreeCode = kFirstTableCode;
    decoder->threshold = widthThreshold(decoder->codeWidth, decoder->flags & kOldVariant);
    decoder->previousCode = -1;
    decoder->tableStart = decoder->historyFill;
}

// Moves the window on: its last bytes go to the front of the stream buffer
// and the rest is read from the file. Nothing happens once the input is done.
void refillWindow(LzwWindow* directory, LzwDecoder* decoder) {
    if (decoder->flags & kInputDone) return;
    ThreadState* state = currentThreadState();
    int32_t valid = windowBytes(directory);
    int32_t kept = valid < kKeptBytes ? valid : kKeptBytes;
    if (!state || !state->buffer || state->bufferSize <= kKeptBytes ||
        decoder->bitPosition < (valid - kept) * 8) {
        decoder->flags |= kInputDone;
        return;
    }
    if (kept > 0)
        std::memmove(state->buffer, directory->codecBuffer + (valid - kept), static_cast<size_t>(kept));
    decoder->bitPosition -= (valid - kept) * 8;

    int64_t wanted = state->bufferSize - kept;
    if (decoder->inputLeft >= 0 && decoder->inputLeft < wanted) wanted = decoder->inputLeft;
    int32_t got = 0;
    if (wanted > 0) {
        got = kernelRead(state->file, state->buffer + kept, static_cast<uint32_t>(wanted));
        if (got < 0) got = 0;
        if (got > wanted) got = static_cast<int32_t>(wanted);
        if (storedLsbFirst(directory->fillOrder)) reverseStoredBits(state->buffer + kept, static_cast<uint32_t>(got));
    }
    if (got < wanted || wanted == 0) decoder->flags |= kInputDone;
    if (decoder->inputLeft >= 0) {
        decoder->inputLeft -= got;
        if (decoder->inputLeft == 0) decoder->flags |= kInputDone;
    }
    // The window now ends where the data that really arrived ends.
    directory->codecBuffer = state->buffer;
    directory->codecCount = state->bufferSize;
    directory->codecSize = kept + got;
    decoder->bitLimit = limitFor(kept + got);
}

// The next code, or kNoCode once it would need bits past the input's end.
int32_t readCode(LzwWindow* directory, LzwDecoder* decoder) {
    if (decoder->bitPosition > decoder->bitLimit) refillWindow(directory, decoder);
    const int32_t width = decoder->codeWidth;
    const int32_t position = decoder->bitPosition;
    const int32_t valid = windowBytes(directory);
    if (position < 0 || position + width > valid * 8) return kNoCode;

    const uint8_t* window = directory->codecBuffer;
    const int32_t at = position >> 3;
    const uint32_t b0 = window[at];
    const uint32_t b1 = at + 1 < valid ? window[at + 1] : 0;
    const uint32_t b2 = at + 2 < valid ? window[at + 2] : 0;
    const uint32_t mask = (1u << width) - 1;
    uint32_t code;
    if (decoder->flags & kOldVariant) {
        code = ((b0 | (b1 << 8) | (b2 << 16)) >> (position & 7)) & mask;
    } else {
        code = (((b0 << 16) | (b1 << 8) | b2) >> (24 - (position & 7) - width)) & mask;
    }
    decoder->bitPosition = position + width;
    return static_cast<int32_t>(code);
}

// The table's length for a code: 1 for a byte, the entry's for an entry
// defined so far, else 0 (not known).
inline int32_t knownLength(const LzwDecoder* decoder, int32_t code) {
    if (code < 0) return 0;
    if (code < 256) return 1;
    return code >= kFirstTableCode && code < decoder->nextFreeCode ? lengthOf(decoder->entries[code]) : 0;
}

// Where the byte after a string of `length` bytes goes in its head: past
// the head (a shift of 32 leaves the 32-bit head as it is) once it is full.
inline uint32_t headShift(int32_t length) {
    return length < kHeadBytes ? 8u * static_cast<uint32_t>(length) : 32u;
}

// The entry "previous string + byte", where the previous string's word is
// `previous` with its position set to where it was written, and it is
// `before` bytes long (0: not known, and neither is the new entry).
inline StringWord wordAfter(StringWord previous, int32_t before, uint32_t byte) {
    if (before <= 0) return 0;
    StringWord made = (previous + kOneByteLonger) | ((static_cast<StringWord>(byte) << headShift(before)) & 0xFFFFFFFFull);
    if (byte != (previous & 0xFF)) made &= ~kUniformBit;
    return made;
}

// Adds the entry "previous string + first byte of the string just decoded",
// whose bytes begin where the previous string began.
void defineEntry(LzwDecoder* decoder) {
    const int32_t entry = decoder->nextFreeCode;
    if (entry >= kTableLimit) return;
    const int32_t previous = decoder->previousCode;
    const int32_t before = knownLength(decoder, previous);
    decoder->prefix[entry] = static_cast<int16_t>(previous);
    decoder->suffix[entry] = static_cast<uint8_t>(decoder->firstByte);
    const StringWord known = before > 0 ? withStart(decoder->entries[previous], static_cast<uint32_t>(decoder->previousStart)) : 0;
    decoder->entries[entry] = wordAfter(known, before, static_cast<uint32_t>(decoder->firstByte));
    decoder->nextFreeCode = entry + 1;
    widenCodes(decoder, decoder->nextFreeCode, decoder->codeWidth, decoder->flags & kOldVariant);
}

inline void store64(uint8_t* to, uint64_t value) { std::memcpy(to, &value, sizeof value); }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#error "the string heads are little-endian words"
#endif

inline void store32(uint8_t* to, uint32_t value) { std::memcpy(to, &value, sizeof value); }

// One 16-byte piece, read whole before it is written: the two may overlap.
inline void copyPiece(uint8_t* to, const uint8_t* from) {
    uint8_t piece[kCopyPiece];
    std::memcpy(piece, from, kCopyPiece);
    std::memcpy(to, piece, kCopyPiece);
}

// Writes the `length` bytes of a string the table vouches for at `to` (the
// end of the history): from its head, as a fill, or copied from where it
// appeared before, which lies at least `length` bytes back. It writes whole
// 16-byte pieces, always the first kFirstPieces, then two at a time: up to
// 16 * kFirstPieces - 1 bytes past a string's end (31 past a longer one),
// read past the earlier copy's end. Each piece is read before it is written
// and the pieces go in order, so every byte of the string is read before
// this copy reaches it, however close the copy lies.
// The chain's strings take four pieces first; the runs take two, as more
// cost more in stores than the branches they save.
constexpr int32_t kEasyPieces = 4;
constexpr int32_t kShortPieces = 2;
static_assert(kEasyPieces * kCopyPiece <= kRoomForString && kEasyPieces % 2 == 0 && kShortPieces == 2,
              "the first pieces fit the room for a string, and the loop after them takes two");
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// Writes `length` bytes of one value (fill holds it in every byte) in the
// pieces writeString uses.
template <int32_t kFirstPieces>
inline void fillString(uint8_t* to, uint64_t fill, int32_t length) {
    int32_t i = 0;
    for (; i < (kFirstPieces - 2) * kCopyPiece; i += 8) store64(to + i, fill);
    do {
        store64(to + i, fill);
        store64(to + i + 8, fill);
        store64(to + i + 16, fill);
        store64(to + i + 24, fill);
        i += 2 * kCopyPiece;
    } while (i < length);
}

template <int32_t kFirstPieces>
inline void writeString(uint8_t* to, const uint8_t* history, StringWord word, int32_t length) {
    if (length <= kHeadBytes) {
        store32(to, headOf(word));
        return;
    }
    if (isUniform(word)) {
        fillString<kFirstPieces>(to, (word & 0xFF) * kEveryByte, length);
        return;
    }
    const uint8_t* from = history + startOf(word);
    int32_t i = 0;
    for (; i < (kFirstPieces - 2) * kCopyPiece; i += kCopyPiece) copyPiece(to + i, from + i);
    do {
        copyPiece(to + i, from + i);
        copyPiece(to + i + kCopyPiece, from + i + kCopyPiece);
        i += 2 * kCopyPiece;
    } while (i < length);
}

// A table entry whose string the chain has just spelled, `depth` bytes at
// `start`, through entries that are all defined: that string stays as it is
// until the next clear, so the entry vouches for it again from here on, and
// so do the entries made from it. This is what brings an entry back whose
// bytes left the history.
void vouchForString(LzwDecoder* decoder, int32_t code, int32_t depth, int32_t start) {
    const uint8_t* const bytes = decoder->history + start;
    uint32_t head = 0;
    for (int32_t i = 0; i < depth && i < kHeadBytes; ++i) head |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    bool uniform = true;
    for (int32_t i = 1; i < depth; ++i) uniform = uniform && bytes[i] == bytes[0];
    decoder->entries[code] = wordOf(head, depth, uniform, static_cast<uint32_t>(start));
}

// One code by the rules, its string walked along the prefix chain and
// appended to the history (which has room for the longest string).
int32_t decodeCodeByChain(LzwDecoder* decoder, int32_t code) {
    if (code == kNoCode || code == kEndCode) {
        decoder->flags |= kEnded;
        return 1;
    }
    if (code == kClearCode) {
        resetTable(decoder);
        return 1;
    }
    uint8_t* const out = decoder->history + decoder->historyFill;
    const int32_t here = decoder->historyFill;
    if (decoder->previousCode < 0) {
        // First code of a string table: a literal, defining nothing.
        if (code >= kFirstTableCode) {
            decoder->flags |= kEnded;
            return 1;
        }
        out[0] = static_cast<uint8_t>(code);
        decoder->historyFill += 1;
        decoder->previousCode = code;
        decoder->firstByte = code;
        decoder->previousStart = here;
        return 1;
    }

    uint8_t* const stack = decoder->stack;
    int32_t k = code;
    int32_t depth = 0;
    const bool defining = code >= decoder->nextFreeCode;
    if (defining) {
        stack[depth++] = static_cast<uint8_t>(decoder->firstByte);
        k = decoder->previousCode;
    }
    // The walk stops at the first entry the table vouches for (the code
    // itself, when only the window's end kept it from a run): that entry's
    // string is written as a run writes it, and the bytes walked follow it.
    int32_t highest = k;  // the highest entry the walk passes
    int32_t known = 0;
    while (k >= 256) {
        if (k >= kFirstTableCode && k < decoder->nextFreeCode) {
            known = lengthOf(decoder->entries[k]);
            if (known > 0) break;
        }
        if (depth > kStackLimit) return VX_ERR_LZW_STRING;
        stack[depth++] = decoder->suffix[k];
        k = prefixOf(decoder, k);
        if (k > highest) highest = k;
    }
    int32_t length = depth;
    if (known > 0) {
        // The walk along the known entry's chain would have pushed known - 1
        // more bytes before its literal, checking the stack before each.
        if (depth + known - 2 > kStackLimit) return VX_ERR_LZW_STRING;
        const StringWord word = decoder->entries[k];
        writeString<kEasyPieces>(out, decoder->history, word, known);
        for (int32_t i = 0; i < depth; ++i) out[known + i] = stack[depth - 1 - i];
        decoder->firstByte = static_cast<int32_t>(word & 0xFF);
        length += known;
    } else {
        stack[length++] = static_cast<uint8_t>(k);
        decoder->firstByte = k;
        for (int32_t i = 0; i < length; ++i) out[i] = stack[length - 1 - i];
    }
    decoder->historyFill += length;
    if (!defining && code >= kFirstTableCode && highest < decoder->nextFreeCode &&
        length <= kLongestTableString && lengthOf(decoder->entries[code]) == 0)
        vouchForString(decoder, code, length, here);

    defineEntry(decoder);
    decoder->previousStart = here;
    decoder->previousCode = code;
    return 1;
}

// Empties the history once it cannot take the longest string. It keeps the
// current table's strings when they take at most half of it, otherwise its
// last quarter; positions move down with the bytes kept, and mixed strings
// that left (short ones too: the easy runs copy those from their place)
// count as of unknown length from now on. Right after a clear (every byte
// handed out, no string yet) nothing is kept: the new table starts at the
// front, where it has the whole history to grow in.
void makeRoom(LzwDecoder* d) {
    if (d->previousCode < 0) {
        d->historyFill = 0;
        d->historyRead = 0;
        d->tableStart = 0;
        d->previousStart = 0;
        return;
    }
    if (d->historyFill <= d->historyBytes - kRoomForString) return;
    int32_t shift = d->tableStart;
    if (d->historyFill - shift > d->historyBytes / 2) shift = d->historyFill - d->historyBytes / 4;
    // The previous string is always among the bytes kept.
    if (shift > d->previousStart) shift = d->previousStart;
    if (shift <= 0) return;
    const int32_t kept = d->historyFill - shift;
    std::memmove(d->history, d->history + shift, static_cast<size_t>(kept));
    d->historyFill = kept;
    d->historyRead = kept;
    d->previousStart -= shift;
    d->tableStart = d->tableStart > shift ? d->tableStart - shift : 0;
    // Without branches: which entries are placed and which left follows no
    // pattern. Strings of one byte are written from their byte and keep
    // their entry as it is; mixed ones, short ones too, are copied from
    // their place.
    const uint32_t moved = static_cast<uint32_t>(shift);
    const StringWord shiftWord = static_cast<StringWord>(moved) << kStartShift;
    const int32_t last = d->nextFreeCode < kTableLimit ? d->nextFreeCode : kTableLimit;
    for (int32_t e = kFirstTableCode; e < last; ++e) {
        const StringWord entry = d->entries[e];
        const bool placed = !isUniform(entry);
        const bool left = startOf(entry) < moved;
        // Masks: all ones when the string moves down, zero when it left.
        const StringWord down = shiftWord & (0 - static_cast<StringWord>(placed & !left));
        const StringWord keep = static_cast<StringWord>(placed & left) - 1;
        d->entries[e] = (entry - down) & keep;
    }
}

inline uint32_t loadBigEndian32(const uint8_t* bytes) {
#if defined(__GNUC__)
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap32(value);
#else
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
#endif
}

inline uint32_t loadLittleEndian32(const uint8_t* bytes) {
#if defined(__GNUC__)
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
#else
    return bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8) | (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[3]) << 24);
#endif
}

// Bit positions up to this one can be read without a refill and with four
// whole bytes of the window from the code's first byte on.
inline int32_t fastReadLimit(const LzwWindow* directory, const LzwDecoder* decoder) {
    const int32_t inWindow = windowBytes(directory) * 8 - 32;
    return decoder->bitLimit < inWindow ? decoder->bitLimit : inWindow;
}

// The code at a bit position that fastReadLimit allows.
template <bool kOldOrder>
inline uint32_t codeAt(const uint8_t* window, int32_t position, uint32_t widthMask, uint32_t dropBits) {
    const uint32_t shift = static_cast<uint32_t>(position & 7);
    if (kOldOrder) return (loadLittleEndian32(window + (position >> 3)) >> shift) & widthMask;
    return (loadBigEndian32(window + (position >> 3)) << shift) >> dropBits;
}

#if defined(_MSC_VER)
#define VXTIFF_NOINLINE __declspec(noinline)
#else
#define VXTIFF_NOINLINE __attribute__((noinline))
#endif

// The easy run's copy: `length` bytes in whole pieces from `from`, which
// moves on by `step` a piece (0 for a string of one byte, whose piece is read
// again and again), two at a time: up to 31 bytes past the string's end,
// read past the earlier string's end, each piece read before it is written,
// as in writeString. More pieces up front (for the strings of 33 to 64
// bytes) cost more in stores than the branch they save.
constexpr int32_t kEasyCopyPieces = 2;
static_assert(kEasyCopyPieces * kCopyPiece <= kRoomForString, "the first pieces fit the room for a string");
inline void copyEasyString(uint8_t* to, const uint8_t* from, uintptr_t step, int32_t length) {
    constexpr int32_t kFirstBytes = kEasyCopyPieces * kCopyPiece;
    for (int32_t i = 0; i < kEasyCopyPieces; ++i) copyPiece(to + i * kCopyPiece, from + i * step);
    if (length <= kFirstBytes) return;
    from += kEasyCopyPieces * step;
    int32_t i = kFirstBytes;
    do {
        copyPiece(to + i, from);
        copyPiece(to + i + kCopyPiece, from + step);
        from += 2 * step;
        i += 2 * kCopyPiece;
    } while (i < length);
}

// The codes whose strings the table vouches for, with nothing but their own
// state in registers: a defined entry of known length, or the code being
// defined when the previous string's length is known, while the window
// holds the code. It stops before the first code that needs more (a clear or
// an end, a code beyond the table, a string only the chain can spell, a
// refill), leaving it to the chain rule, and makes the same strings and
// entries as that rule. Runs of codes that need no width change and fit the
// window are counted out in advance.
// A run of at least this many codes tells whether the strings are short, and
// short they are below this many bytes a code on average. A young table's
// strings are short on any data: only runs of codes this wide tell.
constexpr int32_t kCodesForVerdict = 64;
constexpr int32_t kShortStringBytes = 4;
constexpr int32_t kVerdictWidth = 11;
// Runs of one byte pay for their own loop (decodeKnownCodes) where at least
// this share of codes is the code being defined (flat charts, 2 in 3); below
// it (scanned text, 1 in 3) decodeEasyCodes, with no loop to enter and
// leave, is faster. Near the line the two are about as fast.
constexpr int32_t kManyRunsPercent = 40;

// Where a run of known codes from the decoder's state must end: the bit
// position before which its codes need no width change and lie in the
// window whole; -1 when no run can start (no previous string of known
// length, the window's end, or the history at stopAt).
inline int32_t runPositionEnd(const LzwWindow* directory, const LzwDecoder* d, int32_t stopAt) {
    if (d->previousCode < 0 || knownLength(d, d->previousCode) == 0) return -1;
    const int32_t position = d->bitPosition;
    const int32_t fastLimit = fastReadLimit(directory, d);
    if (position > fastLimit || d->historyFill >= stopAt) return -1;
    const int32_t width = d->codeWidth;
    int32_t budget = (fastLimit - position) / width + 1;
    if (width < kMaxWidth && budget > d->threshold - d->nextFreeCode + 1) budget = d->threshold - d->nextFreeCode + 1;
    return budget > 0 ? position + budget * width : -1;
}

// A run's end: the codes widen if the table has passed its threshold, and
// the decoder goes on from the run's last code, string and place.
inline void endRun(LzwDecoder* d, int32_t width, bool oldOrder, int32_t position, int32_t next, uint32_t previous,
                   StringWord last, int32_t fill) {
    widenCodes(d, next, width, oldOrder);
    d->bitPosition = position;
    d->nextFreeCode = next;
    d->previousCode = static_cast<int32_t>(previous);
    d->previousStart = static_cast<int32_t>(startOf(last));
    d->historyFill = fill;
    d->firstByte = static_cast<int32_t>(last & 0xFF);
}

// The verdicts of a run of `bits` bits at `width` that made `bytes` bytes,
// `defined` of its codes being the code being defined. Short strings tell
// only at the widths above; the share of codes being defined tells at any
// width (strips of a few rows never leave 9-bit codes).
void judgeRun(LzwDecoder* d, int32_t width, int64_t bits, int64_t bytes, int64_t defined) {
    if (bits < kCodesForVerdict * width) return;
    uint16_t flags = static_cast<uint16_t>(d->flags & ~kManyRuns);
    if (defined * 100 * width >= kManyRunsPercent * bits) flags |= kManyRuns;
    if (width >= kVerdictWidth)
        flags = static_cast<uint16_t>(bytes * width < kShortStringBytes * bits ? flags | kShortStrings : flags & ~kShortStrings);
    d->flags = flags;
}

// New entries are marked when every byte equals the first, so that long
// runs of one byte are written as fills (the mark is a hint, never needed
// for the right bytes; photographs' runs leave it off).
template <bool kOldOrder>
VXTIFF_NOINLINE void decodeKnownCodes(const LzwWindow* directory, LzwDecoder* d, int32_t stopAt) {
    const int32_t positionEnd = runPositionEnd(directory, d, stopAt);
    if (positionEnd < 0) return;
    const int32_t previousCode = d->previousCode;
    int32_t position = d->bitPosition;
    int32_t fill = d->historyFill;
    const int32_t width = d->codeWidth;
    int32_t next = d->nextFreeCode;
    const int32_t positionStart = position, fillStart = fill;
    // The previous string: its length by the table, and its word with the
    // place it was just written (every string decoded here has both).
    int32_t before = knownLength(d, previousCode);
    const uint8_t* const window = directory->codecBuffer;
    uint8_t* const history = d->history;
    const uint32_t dropBits = static_cast<uint32_t>(32 - width);
    const uint32_t widthMask = (1u << width) - 1;
    uint32_t previous = static_cast<uint32_t>(previousCode);
    StringWord last = withStart(d->entries[previous], static_cast<uint32_t>(d->previousStart));
    int32_t defined = 0;
    do {
        const uint32_t code = codeAt<kOldOrder>(window, position, widthMask, dropBits);

        // The string: the entry's own, or (for the code being defined) the
        // previous string and its own first byte, which is also the entry
        // this code defines. Chosen without a branch: on easy data the code
        // being defined is a large share of all codes, in no steady pattern.
        if (code > static_cast<uint32_t>(next)) break;
        const bool defining = code == static_cast<uint32_t>(next);
        const StringWord stored = d->entries[code];  // stale when defining: not used
        const uint32_t first = static_cast<uint32_t>((defining ? last : stored) & 0xFF);
        const uint32_t byteShift = headShift(before);
        StringWord made = (last + kOneByteLonger) | ((static_cast<StringWord>(first) << byteShift) & 0xFFFFFFFFull);
        made &= ~(static_cast<StringWord>(first != (last & 0xFF)) * kUniformBit);
        const StringWord word = defining ? made : stored;
        const int32_t length = lengthOf(word);
        if (length == 0) break;  // a clear, an end, or a string the table cannot vouch for
        position += width;
        defined += defining;
        // No branch on short strings: a mixed one, short or not, is copied
        // from its place as in decodeEasyCodes, and the fewest pieces do, as
        // more cost more in stores than they save.
        if (isUniform(word)) {
            fillString<kShortPieces>(history + fill, (word & 0xFF) * kEveryByte, length);
        } else {
            copyEasyString(history + fill, history + startOf(word), kCopyPiece, length);
            history[fill + length - defining] = static_cast<uint8_t>(first);
        }
        if (next < kTableLimit) {
            d->prefix[next] = static_cast<int16_t>(previous);
            d->suffix[next] = static_cast<uint8_t>(first);
            d->entries[next] = made;
            ++next;
        }
        last = withStart(word, static_cast<uint32_t>(fill));
        before = length;
        fill += length;
        previous = code;
        // A run of one byte (flat areas of easy data): each code that
        // follows is often the one being defined, the string before it and
        // one more of its byte. Those codes take a loop of their own: a fill
        // and the new entry, which is that string at the place of the one
        // before it, the uniform mark kept. Its head is the string's head
        // moved up by a byte, the byte below: one byte repeated, that is
        // the head of a string one longer (a full head stays as it is).
        if (isUniform(last)) {
            const uint32_t byte = static_cast<uint32_t>(last & 0xFF);
            const uint64_t every = byte * kEveryByte;
            uint32_t head = headOf(last);
            while (position < positionEnd && fill < stopAt) {
                const uint32_t runCode = codeAt<kOldOrder>(window, position, widthMask, dropBits);
                if (runCode != static_cast<uint32_t>(next)) break;  // never once the table is full
                head = (head << 8) | byte;
                const StringWord made = ((last + kOneByteLonger) & ~0xFFFFFFFFull) | head;
                position += width;
                ++before;
                fillString<kShortPieces>(history + fill, every, before);  // fewest pieces, as above
                d->prefix[next] = static_cast<int16_t>(previous);
                d->suffix[next] = static_cast<uint8_t>(last);
                d->entries[next] = made;
                ++next;
                ++defined;
                last = withStart(made, static_cast<uint32_t>(fill));
                fill += before;
                previous = runCode;
            }
        }
    } while (position < positionEnd && fill < stopAt);
    judgeRun(d, width, position - positionStart, fill - fillStart, defined);
    endRun(d, width, kOldOrder, position, next, previous, last, fill);
}

// Where strings are short (photographs: one to three bytes nearly always),
// the run of known codes has a loop of its own. Its width is fixed, and one
// load of the window gives the next few codes (kCodesAWord), a shift each,
// which go through without a check between them when they are short
// strings: the history has room for their few bytes past the point where
// the run must stop. The entry each code defines is built ahead from the
// string before it: its length, its place and its head but for the byte the
// code brings, which one multiply puts in its place. Longer strings and the
// code being defined (rare here) take the branches after the short string,
// and check the stop themselves. No entry is marked as one byte. It makes
// the same strings and entries as the chain rule, like decodeKnownCodes.
// kTableFull: the table has stopped growing, and codes define nothing.
//
// The multiplier that puts a byte after a string of `length` bytes in its
// head: none once the head is full.
constexpr StringWord kPlaceAfter[kHeadBytes + 1] = {1, 1ull << 8, 1ull << 16, 1ull << 24, 0};
// Codes that a 64-bit load of the window holds whole at any bit offset.
constexpr int32_t kCodesAWord = (64 - 7) / kMaxWidth;
constexpr int32_t kWordReadBits = 64;
static_assert(kStackBytes + kCodesAWord * kHeadBytes <= kRoomForString,
              "a long string and a word of short strings fit the room past the stop");

#if defined(__GNUC__)
#define VXTIFF_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define VXTIFF_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VXTIFF_LIKELY(condition) (condition)
#define VXTIFF_ALWAYS_INLINE inline
#endif

inline uint64_t loadBigEndian64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__GNUC__)
    return __builtin_bswap64(value);
#else
    value = ((value & 0x00FF00FF00FF00FFull) << 8) | ((value >> 8) & 0x00FF00FF00FF00FFull);
    value = ((value & 0x0000FFFF0000FFFFull) << 16) | ((value >> 16) & 0x0000FFFF0000FFFFull);
    return (value << 32) | (value >> 32);
#endif
}

inline uint64_t loadLittleEndian64(const uint8_t* bytes) {
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The codes from a bit position on, the first in the top bits (in the old
// order, the low bits).
template <bool kOldOrder>
inline uint64_t codesAt(const uint8_t* window, uint32_t position) {
    return kOldOrder ? loadLittleEndian64(window + (position >> 3)) >> (position & 7)
                     : loadBigEndian64(window + (position >> 3)) << (position & 7);
}

template <bool kOldOrder, int32_t kWidth>
inline uint64_t firstCode(uint64_t codes) {
    return kOldOrder ? codes & ((1u << kWidth) - 1) : codes >> (64 - kWidth);
}

template <bool kOldOrder, int32_t kWidth>
inline uint64_t dropCode(uint64_t codes) {
    return kOldOrder ? codes >> kWidth : codes << kWidth;
}

// The entry "string + a byte" less that byte, for a string of `length`
// bytes written at `start` whose head is `head`.
inline StringWord entryBefore(uint32_t head, uint64_t length, uint64_t start) {
    // The length and the place in one shift, as the two fields are next to
    // each other with the uniform mark, which stays clear, between them.
    return (((start << (kStartShift - kLengthShift)) + length + 1) << kLengthShift) | head;
}

// A short run's state between codes (all words, so that none is widened
// to index a table).
struct ShortRun {
    uint64_t fill;
    uint64_t next;
    uint64_t previous;
    StringWord pending;  // the entry the next code defines, but for its last byte
    StringWord place;    // where that byte goes in its head
};

// After a code's string of `length` bytes (whose word is `word`): the entry
// it defines, and the state for the next code.
template <bool kTableFull>
VXTIFF_ALWAYS_INLINE void finishShortCode(LzwDecoder* d, ShortRun& run, uint64_t code, StringWord word, uint64_t length,
                                          StringWord place) {
    if (!kTableFull) {
        const uint32_t first = static_cast<uint32_t>(word & 0xFF);
        d->prefix[run.next] = static_cast<int16_t>(run.previous);
        d->suffix[run.next] = static_cast<uint8_t>(first);
        d->entries[run.next] = run.pending | first * run.place;
        ++run.next;
    }
    run.pending = entryBefore(headOf(word), length, run.fill);
    run.place = place;
    run.fill += length;
    run.previous = code;
}

// One code of a short run; false, with nothing changed, when the run cannot
// take it (or, a longer string, when the run has reached `fillEnd`).
template <bool kTableFull>
VXTIFF_ALWAYS_INLINE bool shortRunCode(LzwDecoder* d, uint8_t* history, const StringWord* places, ShortRun& run, uint64_t code,
                                       uint64_t fillEnd) {
    if (VXTIFF_LIKELY(code < run.next)) {
        const StringWord word = d->entries[code];
        const uint64_t length = (word >> kLengthShift) & kLengthMask;
        if (VXTIFF_LIKELY(length - 1 < static_cast<uint64_t>(kHeadBytes))) {
            store32(history + run.fill, headOf(word));
            finishShortCode<kTableFull>(d, run, code, word, length, places[length]);
            return true;
        }
        // A clear, an end, or a string the table cannot vouch for.
        if (length == 0 || run.fill >= fillEnd) return false;
        writeString<kShortPieces>(history + run.fill, history, word, static_cast<int32_t>(length));
        finishShortCode<kTableFull>(d, run, code, word, length, 0);
        return true;
    }
    if (kTableFull || code > run.next || run.fill >= fillEnd) return false;
    // The code being defined: the previous string, just behind, and its own
    // first byte.
    const StringWord word = run.pending | (run.pending & 0xFF) * run.place;
    const uint64_t length = (word >> kLengthShift) & kLengthMask;
    if (length <= static_cast<uint64_t>(kHeadBytes)) {
        store32(history + run.fill, headOf(word));
    } else {
        writeString<kShortPieces>(history + run.fill, history, word, static_cast<int32_t>(length - 1));
        history[run.fill + length - 1] = static_cast<uint8_t>(word);
    }
    finishShortCode<kTableFull>(d, run, code, word, length,
                                        length < static_cast<uint64_t>(kHeadBytes) ? kPlaceAfter[length] : 0);
    return true;
}

template <bool kOldOrder, int32_t kWidth, bool kTableFull>
VXTIFF_NOINLINE void decodeShortCodes(const LzwWindow* directory, LzwDecoder* d, int32_t stopAt) {
    const int32_t previousCode = d->previousCode;
    if (previousCode < 0 || d->bitPosition < 0) return;
    // Every code of the run starts where a whole word of the window can be
    // read, before the next refill.
    const int32_t wordLimit = windowBytes(directory) * 8 - kWordReadBits;
    const int32_t fastLimit = d->bitLimit < wordLimit ? d->bitLimit : wordLimit;
    if (d->bitPosition > fastLimit || d->historyFill >= stopAt) return;
    int32_t budget = (fastLimit - d->bitPosition) / kWidth + 1;
    if (kWidth < kMaxWidth && budget > d->threshold - d->nextFreeCode + 1) budget = d->threshold - d->nextFreeCode + 1;
    // A growing table takes no code past its last entry here.
    if (!kTableFull && budget > kTableLimit - d->nextFreeCode) budget = kTableLimit - d->nextFreeCode;
    if (budget <= 0) return;
    const int32_t before = knownLength(d, previousCode);
    if (before == 0) return;
    const uint8_t* const window = directory->codecBuffer;
    uint8_t* const history = d->history;
    const uint64_t fillEnd = static_cast<uint64_t>(stopAt);
    // The multipliers on the stack, where the loop reads them without a
    // register for the table's address.
    StringWord places[kHeadBytes + 1];
    std::memcpy(places, kPlaceAfter, sizeof places);
    ShortRun run;
    run.fill = static_cast<uint64_t>(d->historyFill);
    run.next = static_cast<uint64_t>(d->nextFreeCode);
    run.previous = static_cast<uint64_t>(previousCode);
    run.pending = entryBefore(headOf(d->entries[previousCode]), static_cast<uint64_t>(before),
                              static_cast<uint64_t>(d->previousStart));
    run.place = before < kHeadBytes ? kPlaceAfter[before] : 0;
    const uint32_t positionStart = static_cast<uint32_t>(d->bitPosition);
    const uint64_t fillStart = run.fill;
    uint32_t position = positionStart;
    uint32_t left = static_cast<uint32_t>(budget);
    bool going = true;
    while (going && left >= static_cast<uint32_t>(kCodesAWord) && run.fill < fillEnd) {
        uint64_t codes = codesAt<kOldOrder>(window, position);
        int32_t taken = 0;
#if defined(__GNUC__)
#pragma GCC unroll 4
#endif
        for (; taken < kCodesAWord; ++taken) {
            if (!shortRunCode<kTableFull>(d, history, places, run, firstCode<kOldOrder, kWidth>(codes), fillEnd)) {
                going = false;
                break;
            }
            codes = dropCode<kOldOrder, kWidth>(codes);
        }
        position += static_cast<uint32_t>(taken * kWidth);
        left -= kCodesAWord;
    }
    // The last few codes of the run, one at a time.
    while (going && left > 0 && run.fill < fillEnd) {
        const uint64_t code = firstCode<kOldOrder, kWidth>(codesAt<kOldOrder>(window, position));
        going = shortRunCode<kTableFull>(d, history, places, run, code, fillEnd);
        if (going) position += kWidth;
        --left;
    }
    const int64_t bits = position - positionStart;
    if (kWidth >= kVerdictWidth && bits >= kCodesForVerdict * kWidth) {
        const bool shortStrings = static_cast<int64_t>(run.fill - fillStart) * kWidth < kShortStringBytes * bits;
        d->flags = static_cast<uint16_t>(shortStrings ? d->flags | kShortStrings : d->flags & ~kShortStrings);
    }
    // The pending entry starts where the last string was written, with its head.
    endRun(d, kWidth, kOldOrder, static_cast<int32_t>(position), static_cast<int32_t>(run.next),
           static_cast<uint32_t>(run.previous), run.pending, static_cast<int32_t>(run.fill));
}

// The short-string run at the table's current width.
template <bool kOldOrder>
void decodeShortCodesAtWidth(const LzwWindow* directory, LzwDecoder* d, int32_t stopAt) {
    switch (d->codeWidth) {
        case 9: decodeShortCodes<kOldOrder, 9, false>(directory, d, stopAt); break;
        case 10: decodeShortCodes<kOldOrder, 10, false>(directory, d, stopAt); break;
        case 11: decodeShortCodes<kOldOrder, 11, false>(directory, d, stopAt); break;
        default:
            if (d->nextFreeCode < kTableLimit)
                decodeShortCodes<kOldOrder, kMaxWidth, false>(directory, d, stopAt);
            else
                decodeShortCodes<kOldOrder, kMaxWidth, true>(directory, d, stopAt);
            break;
    }
}

// The run of decodeKnownCodes for easy data where runs of one byte are not
// the most of it (scanned text): the same codes, strings and entries, in one
// shape for every string so that nothing but a long string's length steers
// a branch. A string of one byte (a literal among them) is copied from that
// byte's piece, any other from where it appeared in the history (so that
// makeRoom keeps the place of every mixed string, short ones too), and the
// byte that the code being defined adds is stored after the copy (for other
// codes just past the string's end, where it does no harm).
template <bool kOldOrder>
VXTIFF_NOINLINE void decodeEasyCodes(const LzwWindow* directory, LzwDecoder* d, int32_t stopAt) {
    const int32_t positionEnd = runPositionEnd(directory, d, stopAt);
    if (positionEnd < 0) return;
    const int32_t previousCode = d->previousCode;
    int32_t position = d->bitPosition;
    int32_t fill = d->historyFill;
    const int32_t width = d->codeWidth;
    int32_t next = d->nextFreeCode;
    const int32_t positionStart = position, fillStart = fill;
    // The previous string: its length by the table, and its word with the
    // place it was just written (every string decoded here has both).
    int32_t before = knownLength(d, previousCode);
    const uint8_t* const window = directory->codecBuffer;
    uint8_t* const history = d->history;
    const uint32_t dropBits = static_cast<uint32_t>(32 - width);
    const uint32_t widthMask = (1u << width) - 1;
    uint32_t previous = static_cast<uint32_t>(previousCode);
    StringWord last = withStart(d->entries[previous], static_cast<uint32_t>(d->previousStart));
    int32_t defined = 0;
    do {
        const uint32_t code = codeAt<kOldOrder>(window, position, widthMask, dropBits);
        if (code > static_cast<uint32_t>(next)) break;
        const bool defining = code == static_cast<uint32_t>(next);
        const StringWord stored = d->entries[code];  // stale when defining: not used
        const uint32_t first = static_cast<uint32_t>((defining ? last : stored) & 0xFF);
        StringWord made = (last + kOneByteLonger) | ((static_cast<StringWord>(first) << headShift(before)) & 0xFFFFFFFFull);
        made &= ~(static_cast<StringWord>(first != (last & 0xFF)) * kUniformBit);
        const StringWord word = defining ? made : stored;
        const int32_t length = lengthOf(word);
        if (length == 0) break;  // a clear, an end, or a string the table cannot vouch for
        position += width;
        defined += defining;
        // Chosen by masks, not a branch (which compilers would otherwise
        // make of it, one copy of the loop for each kind of string).
        const uintptr_t mixed = static_cast<uintptr_t>(isUniform(word)) - 1;
        const uintptr_t from = (reinterpret_cast<uintptr_t>(d->oneByte[word & 0xFF]) & ~mixed) |
                               (reinterpret_cast<uintptr_t>(history + startOf(word)) & mixed);
        copyEasyString(history + fill, reinterpret_cast<const uint8_t*>(from), kCopyPiece & mixed, length);
        history[fill + length - defining] = static_cast<uint8_t>(first);
        if (next < kTableLimit) {
            d->prefix[next] = static_cast<int16_t>(previous);
            d->suffix[next] = static_cast<uint8_t>(first);
            d->entries[next] = made;
            ++next;
        }
        last = withStart(word, static_cast<uint32_t>(fill));
        before = length;
        fill += length;
        previous = code;
    } while (position < positionEnd && fill < stopAt);
    judgeRun(d, width, position - positionStart, fill - fillStart, defined);
    endRun(d, width, kOldOrder, position, next, previous, last, fill);
}

// Decodes codes into the history until it has no room for a string, a
// clear comes where moving the new table to the front pays, or the strip
// ends: batches as long as the history allows, as each run of codes and
// each request has a cost of its own. A string too long for the stack that
// comes after the request's `wanted` bytes fails the request that reaches
// it, as it would without the batch.
constexpr int32_t kClearMovesPast = 4;  // a quarter of the history
template <bool kOldOrder>
int32_t decodeIntoHistory(LzwWindow* directory, LzwDecoder* d, int32_t wanted) {
    if (d->deferredResult != 1) {
        const int32_t result = d->deferredResult;
        d->deferredResult = 1;
        return result;
    }
    const int64_t goal = static_cast<int64_t>(d->historyRead) + wanted;
    const int32_t stopAt = d->historyBytes - kRoomForString + 1;
    while (d->historyFill < stopAt) {
        const int32_t startedAt = d->bitPosition;
        if (d->flags & kShortStrings)
            decodeShortCodesAtWidth<kOldOrder>(directory, d, stopAt);
        else if (d->flags & kManyRuns)
            decodeKnownCodes<kOldOrder>(directory, d, stopAt);
        else
            decodeEasyCodes<kOldOrder>(directory, d, stopAt);
        if (d->historyFill >= stopAt) break;
        // A run that ended at a width change goes on at the new width; the
        // chain is for the code the run could not take.
        if (d->bitPosition != startedAt) continue;
        const int32_t result = decodeCodeByChain(d, readCode(directory, d));
        if (result != 1) {
            if (d->historyFill < goal) return result;
            d->deferredResult = result;
            break;
        }
        if (d->flags & kEnded) break;
        // A clear once the history is past a quarter full: the bytes before
        // it go out first, then makeRoom starts the new table at the front
        // for free, instead of moving a grown table's strings later.
        if (d->previousCode < 0 && d->historyFill > d->historyBytes / kClearMovesPast) break;
    }
    return 1;
}

bool allocateHistory(LzwDecoder* d, int32_t bytes) {
    uint8_t* block = static_cast<uint8_t*>(kernelAlloc(static_cast<uint32_t>(bytes)));
    if (!block) return false;
    kernelFree(d->history);
    d->history = block;
    d->historyBytes = bytes;
    return true;
}

}  // namespace

int32_t lzwDecoderStart(LzwWindow* directory, LzwDecoder** decoder) {
    if (!decoder) return VX_ERR_NO_MEMORY;
    if (!*decoder) {
        // Zero-filled so that entries the stream never defines stay inside
        // the tables when damaged data refers to them.
        LzwDecoder* made = static_cast<LzwDecoder*>(kernelAllocZeroed(sizeof(LzwDecoder), 1));
        if (!made) return VX_ERR_NO_MEMORY;
        if (!allocateHistory(made, kDefaultHistory)) {
            kernelFree(made);
            return VX_ERR_NO_MEMORY;
        }
        // The byte codes: only table codes are ever written afterwards.
        for (int32_t i = 0; i < 256; ++i) {
            made->suffix[i] = static_cast<uint8_t>(i);
            made->entries[i] = wordOf(static_cast<uint32_t>(i), 1, true, 0);
            std::memset(made->oneByte[i], i, sizeof made->oneByte[i]);
        }
        *decoder = made;
    }
    LzwDecoder* d = *decoder;
    notePrefixEnd(d);  // the last strip's entries stay until the next clear
    d->flags &= kShortStrings | kManyRuns;  // the strips of a page are alike
    const int32_t valid = windowBytes(directory);
    if (valid >= 2 && directory->codecBuffer[0] == 0 && (directory->codecBuffer[1] & 1))
        d->flags |= kOldVariant;
    d->entries[kClearCode] = 0;
    d->entries[kEndCode] = 0;
    d->codeWidth = 9;
    d->nextFreeCode = kFirstTableCode;
    d->threshold = widthThreshold(d->codeWidth, d->flags & kOldVariant);
    d->bitPosition = 0;
    d->bitLimit = limitFor(valid);
    d->previousCode = -1;
    d->firstByte = -1;
    d->inputLeft = -1;
    d->historyFill = 0;
    d->historyRead = 0;
    d->previousStart = 0;
    d->tableStart = 0;
    d->deferredResult = 1;
    return 1;
}

void lzwDecoderLimitInput(LzwWindow* directory, LzwDecoder* decoder, uint32_t stripBytes) {
    if (!decoder) return;
    const int32_t valid = windowBytes(directory);
    if (static_cast<int64_t>(stripBytes) <= valid) {
        directory->codecSize = static_cast<int32_t>(stripBytes);
        decoder->bitLimit = limitFor(static_cast<int32_t>(stripBytes));
        decoder->inputLeft = 0;
        decoder->flags |= kInputDone;
    } else {
        decoder->inputLeft = static_cast<int64_t>(stripBytes) - valid;
    }
}

void lzwDecoderSizeHistory(LzwDecoder* decoder, uint64_t decodedBytes) {
    if (!decoder || decoder->historyFill != 0) return;
    uint64_t wanted = decodedBytes + kRoomForString;
    if (wanted < kSmallestHistory) wanted = kSmallestHistory;
    if (wanted > kLargestHistory) wanted = kLargestHistory;
    // Only ever larger: the strips of a page differ little, the last one is
    // smaller, and a failed allocation leaves the history as it was.
    if (wanted > static_cast<uint64_t>(decoder->historyBytes))
        allocateHistory(decoder, static_cast<int32_t>(wanted));
}

int32_t lzwReadCode(LzwWindow* directory, LzwDecoder* decoder) {
    return readCode(directory, decoder);
}

int32_t lzwDecodeRow(LzwWindow* directory, uint8_t* destination, int32_t count,
                     LzwDecoder* decoder) {
    int32_t stored = 0;
    while (stored < count) {
        // Bytes decoded earlier (the rest of a string that did not fit the
        // previous request, or of the batch just decoded) go out first.
        const int32_t ready = decoder->historyFill - decoder->historyRead;
        if (ready > 0) {
            const int32_t take = ready < count - stored ? ready : count - stored;
            std::memcpy(destination + stored, decoder->history + decoder->historyRead, static_cast<size_t>(take));
            decoder->historyRead += take;
            stored += take;
            continue;
        }
        if (decoder->flags & kEnded) {
            std::memset(destination + stored, 0, static_cast<size_t>(count - stored));
            break;
        }
        makeRoom(decoder);
        const int32_t result = (decoder->flags & kOldVariant)
                                   ? decodeIntoHistory<true>(directory, decoder, count - stored)
                                   : decodeIntoHistory<false>(directory, decoder, count - stored);
        if (result != 1) return result;
    }
    return 1;
}

uint8_t* lzwDecodedBytes(LzwWindow* directory, LzwDecoder* decoder, int32_t count) {
    if (!decoder || count <= 0) return nullptr;
    // A small strip decodes whole in the first batch, and then nothing moves
    // its bytes until the next start.
    if (decoder->historyFill == decoder->historyRead && !(decoder->flags & kEnded) && decoder->deferredResult == 1) {
        makeRoom(decoder);
        const int32_t result = (decoder->flags & kOldVariant) ? decodeIntoHistory<true>(directory, decoder, count)
                                                              : decodeIntoHistory<false>(directory, decoder, count);
        // lzwDecodeRow returns it once the bytes before it are out.
        if (result != 1) decoder->deferredResult = result;
    }
    if (!(decoder->flags & kEnded) || decoder->historyFill - decoder->historyRead < count) return nullptr;
    uint8_t* const bytes = decoder->history + decoder->historyRead;
    decoder->historyRead += count;
    return bytes;
}

void lzwDecoderFree(LzwDecoder* decoder) {
    if (!decoder) return;
    kernelFree(decoder->history);
    kernelFree(decoder);
}
