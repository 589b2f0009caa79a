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
// there into each request; a table entry remembers where its string last
// appeared in the history and how long it is, so most codes are one short
// copy instead of a walk along the prefix chain. The walk remains the rule:
// it is used whenever the copy cannot be proven to give the same bytes (the
// string has left the history, or its chain runs through an entry that was
// defined later, which only damaged data produces), and for clears, ends and
// the first code of a table. Codes that lie wholly inside the window are read
// without the refill checks.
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
constexpr int32_t kPrefixEntries = 9001;
constexpr int32_t kSuffixEntries = 8192;
constexpr int32_t kStackBytes = 4907;   // the longest string a code may spell
constexpr int32_t kStackLimit = 4905;   // a chain push may start no higher
constexpr int32_t kKeptBytes = 4;       // window bytes kept across a refill
constexpr int32_t kLimitSlack = 20;     // bits kept in hand before a refill

// The history: a string is appended only with room for the longest one and
// for the 16-byte pieces the copy writes past a string's end.
constexpr int32_t kHistoryBytes = 65536;
constexpr int32_t kCopyPiece = 16;
constexpr int32_t kRoomForString = kStackBytes + kCopyPiece;
// Strings this short are written from the bytes kept in their entry.
constexpr int32_t kHeadBytes = 4;
// Decoded bytes kept when the history is full: later codes still find recent
// strings.
constexpr int32_t kHistoryKept = 16384;

constexpr uint16_t kOldVariant = 0x2;   // least significant bit first, late switch
constexpr uint16_t kEnded = 0x4;        // strip over: only zero bytes follow
constexpr uint16_t kInputDone = 0x8;    // no refill brings further strip bytes

constexpr int32_t kNoCode = -1;         // lzwReadCode: the input is used up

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
    int32_t historyFill;      // end of the bytes in the history
    int32_t historyRead;      // history bytes already handed out
    int32_t previousStart;    // where in the history the previous code's string is
    // Prefix entries from here on are zero: entries are only ever written
    // below the next free code, so a clear zeroes no more than that.
    int32_t prefixEnd;
    int16_t prefix[kPrefixEntries];
    uint8_t suffix[kSuffixEntries];
    // Per entry, one word: the first 4 bytes of its string (bits 0-31, zero
    // past a shorter string's end), the length its prefix chain spells (bits
    // 32-47; 0 when unknown: the chain runs through an entry defined later,
    // which only damaged data makes, or a longer string has left the
    // history) and where in the history the string is (bits 48-63).
    uint64_t string[kSuffixEntries];
    uint8_t stack[kStackBytes];
    uint8_t history[kHistoryBytes];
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

void resetTable(LzwDecoder* decoder) {
    // The whole prefix table reads as zero afterwards.
    notePrefixEnd(decoder);
    if (decoder->prefixEnd > kFirstTableCode) {
        const int32_t end = decoder->prefixEnd < kPrefixEntries ? decoder->prefixEnd : kPrefixEntries;
        std::memset(decoder->prefix + kFirstTableCode, 0, sizeof(decoder->prefix[0]) * static_cast<size_t>(end - kFirstTableCode));
    }
    decoder->prefixEnd = kFirstTableCode;
    decoder->codeWidth = 9;
    decoder->nextFreeCode = kFirstTableCode;
    decoder->threshold = (decoder->flags & kOldVariant) ? 511 : 510;
    decoder->previousCode = -1;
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

inline uint32_t stringHead(uint64_t word) { return static_cast<uint32_t>(word); }
inline int32_t stringLength(uint64_t word) { return static_cast<int32_t>((word >> 32) & 0xFFFF); }
inline int32_t stringStart(uint64_t word) { return static_cast<int32_t>(word >> 48); }
inline uint64_t stringWord(uint32_t head, int32_t length, int32_t start) {
    return head | (static_cast<uint64_t>(length) << 32) | (static_cast<uint64_t>(start) << 48);
}

// 1 for a byte, the entry's length for an entry defined so far, else 0.
inline int32_t knownLength(const LzwDecoder* decoder, int32_t code) {
    if (code < 256) return 1;
    return code >= kFirstTableCode && code < decoder->nextFreeCode ? stringLength(decoder->string[code]) : 0;
}

// A new entry's length: one more than its prefix's, 0 when that is unknown.
inline int32_t lengthAfter(int32_t before) { return before > 0 ? before + 1 : 0; }

// The first bytes of a string of `length` bytes starting with those of
// `head`, with `byte` appended.
inline uint32_t headAfter(uint32_t head, int32_t length, uint32_t byte) {
    return length < kHeadBytes ? head | (byte << (8 * length)) : head;
}

// The first bytes (up to 4) of the length bytes at bytes.
inline uint32_t headOf(const uint8_t* bytes, int32_t length) {
    uint32_t head = 0;
    for (int32_t i = 0; i < length && i < kHeadBytes; ++i) head |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return head;
}

// Adds the entry "previous string + first byte of the string just decoded",
// whose bytes begin where the previous string began.
void defineEntry(LzwDecoder* decoder) {
    const int32_t entry = decoder->nextFreeCode;
    if (entry >= kTableLimit) return;
    const int32_t before = knownLength(decoder, decoder->previousCode);
    decoder->prefix[entry] = static_cast<int16_t>(decoder->previousCode);
    decoder->suffix[entry] = static_cast<uint8_t>(decoder->firstByte);
    // Its bytes are the previous string's and the first of the current one,
    // which follows it in the history.
    const int32_t length = lengthAfter(before);
    decoder->string[entry] =
        stringWord(headOf(decoder->history + decoder->previousStart, length), length, decoder->previousStart);
    decoder->nextFreeCode = entry + 1;
    if (decoder->nextFreeCode > decoder->threshold && decoder->codeWidth < kMaxWidth) {
        ++decoder->codeWidth;
        decoder->threshold = (1 << decoder->codeWidth) - ((decoder->flags & kOldVariant) ? 1 : 2);
    }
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
    if (code >= decoder->nextFreeCode) {
        stack[depth++] = static_cast<uint8_t>(decoder->firstByte);
        k = decoder->previousCode;
    }
    while (k >= 256) {
        if (depth > kStackLimit) return VX_ERR_LZW_STRING;
        stack[depth++] = decoder->suffix[k];
        k = decoder->prefix[k];
    }
    stack[depth++] = static_cast<uint8_t>(k);
    decoder->firstByte = k;
    for (int32_t i = 0; i < depth; ++i) out[i] = stack[depth - 1 - i];
    decoder->historyFill += depth;

    defineEntry(decoder);
    decoder->previousStart = here;
    decoder->previousCode = code;
    return 1;
}

// Copies a string that appeared `distance` bytes earlier in the history, in
// 16-byte pieces; up to 15 bytes past each end may be read or written. A
// source that overlaps the copy repeats, as the string of the code being
// defined does.
inline void copyString(uint8_t* to, const uint8_t* from, int32_t length, int32_t distance) {
    if (distance >= kCopyPiece) {
        for (int32_t i = 0; i < length; i += kCopyPiece) std::memcpy(to + i, from + i, kCopyPiece);
    } else {
        for (int32_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// Empties the history once it cannot take the longest string, keeping its
// last bytes for later codes; string positions move down with them, and
// longer strings that left count as of unknown length from now on.
void makeRoom(LzwDecoder* d) {
    if (d->historyFill <= kHistoryBytes - kRoomForString) return;
    const int32_t shift = d->historyFill - kHistoryKept;
    std::memmove(d->history, d->history + shift, static_cast<size_t>(kHistoryKept));
    d->historyFill = kHistoryKept;
    d->historyRead = kHistoryKept;
    const int32_t last = d->nextFreeCode < kSuffixEntries ? d->nextFreeCode : kSuffixEntries;
    for (int32_t e = kFirstTableCode; e < last; ++e) {
        const uint64_t word = d->string[e];
        const int32_t length = stringLength(word);
        if (length <= kHeadBytes) continue;  // written from its entry, wherever it was
        const int32_t start = stringStart(word);
        d->string[e] = start >= shift ? stringWord(stringHead(word), length, start - shift)
                                      : stringWord(stringHead(word), 0, 0);
    }
    // The previous string is always among the bytes kept.
    d->previousStart = d->previousStart >= shift ? d->previousStart - shift : 0;
}

inline uint32_t bigEndian32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

inline uint32_t littleEndian32(const uint8_t* bytes) {
    return bytes[0] | (static_cast<uint32_t>(bytes[1]) << 8) | (static_cast<uint32_t>(bytes[2]) << 16) |
           (static_cast<uint32_t>(bytes[3]) << 24);
}

// Bit positions up to this one can be read without a refill and with four
// whole bytes of the window from the code's first byte on.
inline int32_t fastReadLimit(const LzwWindow* directory, const LzwDecoder* decoder) {
    const int32_t inWindow = windowBytes(directory) * 8 - 32;
    return decoder->bitLimit < inWindow ? decoder->bitLimit : inWindow;
}

inline void store32(uint8_t* to, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::memcpy(to, bytes, sizeof bytes);
}

#if defined(_MSC_VER)
#define VXTIFF_NOINLINE __declspec(noinline)
#else
#define VXTIFF_NOINLINE __attribute__((noinline))
#endif

inline uint32_t loadBigEndian32(const uint8_t* bytes) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap32(value);
#else
    return bigEndian32(bytes);
#endif
}

// The common codes of a TIFF-order stream, with nothing but their own state
// in registers: a defined entry of known length while the previous string's
// length is known, the window holds the code and the table grows without a
// width change. It stops before the first code that needs more (the code
// being defined, a clear or an end, a string only the chain can spell),
// leaving that code to the general step, and makes the same strings and
// entries as the general step would. Kept out of line: inside the general
// loop it would share registers with everything else.
VXTIFF_NOINLINE void fastRun(const LzwWindow* directory, LzwDecoder* d, int32_t stopAt) {
    int32_t previous = d->previousCode;
    if (previous < 0) return;
    int32_t fill = d->historyFill;
    const int32_t length0 = knownLength(d, previous);
    if (length0 <= 0) return;
    int32_t position = d->bitPosition;
    const int32_t width = d->codeWidth;
    int32_t next = d->nextFreeCode;
    const int32_t fastLimit = fastReadLimit(directory, d);
    const int32_t quickEnd = d->threshold < kTableLimit ? d->threshold : kTableLimit;
    if (position > fastLimit || next >= quickEnd || fill >= stopAt) return;
    // Codes that fit before the window or the table needs attention.
    int32_t budget = (fastLimit - position) / width + 1;
    if (budget > quickEnd - next) budget = quickEnd - next;
    const uint8_t* const window = directory->codecBuffer;
    uint8_t* const history = d->history;
    // The previous string's word, placed where it was just written, and where
    // in its head the byte goes that the next entry adds.
    uint64_t previousWord = stringWord(headOf(history + d->previousStart, length0), length0, d->previousStart);
    uint32_t byteShift = length0 < kHeadBytes ? 8u * static_cast<uint32_t>(length0) : 32u;
    do {
        const uint32_t raw = loadBigEndian32(window + (position >> 3));
        const int32_t code = static_cast<int32_t>((raw << (position & 7)) >> (32 - width));
        if (code >= next) break;
        const uint64_t word = d->string[code];
        const int32_t length = stringLength(word);
        if (static_cast<uint32_t>(length - 1) >= static_cast<uint32_t>(kStackBytes)) break;
        position += width;
        if (length <= kHeadBytes) {
            store32(history + fill, static_cast<uint32_t>(word));
        } else {
            const int32_t from = stringStart(word);
            copyString(history + fill, history + from, length, fill - from);
        }
        const uint32_t first = static_cast<uint32_t>(word) & 0xFF;
        d->prefix[next] = static_cast<int16_t>(previous);
        d->suffix[next] = static_cast<uint8_t>(first);
        // One byte longer; past four bytes the head stays as it is.
        d->string[next] = (previousWord + (1ull << 32)) | ((static_cast<uint64_t>(first) << byteShift) & 0xFFFFFFFFull);
        ++next;
        previousWord = (word & 0x0000FFFFFFFFFFFFull) | (static_cast<uint64_t>(fill) << 48);
        byteShift = length < kHeadBytes ? 8u * static_cast<uint32_t>(length) : 32u;
        previous = code;
        fill += length;
    } while (--budget > 0 && fill < stopAt);
    d->bitPosition = position;
    d->nextFreeCode = next;
    d->previousCode = previous;
    d->historyFill = fill;
    d->previousStart = stringStart(previousWord);
    d->firstByte = static_cast<int32_t>(stringHead(previousWord) & 0xFF);
}

// Decodes codes into the history until it holds `wanted` bytes not yet
// handed out, the history needs emptying, or the strip ends. The state that
// changes on every code lives in locals and goes back into the decoder around
// every walk along a chain.
template <bool kOldOrder>
int32_t decodeIntoHistory(LzwWindow* directory, LzwDecoder* d, int32_t wanted) {
    // The tables are reached through d (one register for all of them).
    // Stop once this much is in the history (or there is no room for a string).
    const int64_t goal = static_cast<int64_t>(d->historyRead) + wanted;
    const int32_t stopAt = goal < kHistoryBytes - kRoomForString + 1 ? static_cast<int32_t>(goal)
                                                                     : kHistoryBytes - kRoomForString + 1;
    // before: the table's length for the previous code; previousHead: the
    // first bytes of the previous string.
    int32_t position, width, next, threshold, previous, fill, fastLimit, previousStart, before;
    uint32_t previousHead;
    const uint8_t* window;
    auto load = [&] {
        position = d->bitPosition;
        width = d->codeWidth;
        next = d->nextFreeCode;
        threshold = d->threshold;
        previous = d->previousCode;
        fill = d->historyFill;
        previousStart = d->previousStart;
        window = directory->codecBuffer;
        fastLimit = fastReadLimit(directory, d);
        before = previous >= 0 ? knownLength(d, previous) : 0;
        previousHead = previous >= 0 ? headOf(d->history + previousStart, fill - previousStart) : 0;
    };
    auto save = [&] {
        d->bitPosition = position;
        d->codeWidth = static_cast<uint16_t>(width);
        d->nextFreeCode = next;
        d->threshold = threshold;
        d->previousCode = previous;
        d->historyFill = fill;
        d->previousStart = previousStart;
        // The previous string's first byte, which the chain walk needs.
        if (previous >= 0) d->firstByte = static_cast<int32_t>(previousHead & 0xFF);
    };

    load();
    while (fill < stopAt) {
        int32_t code;
        // The run stops short of the threshold, so from there to the next
        // clear (and in a table that has filled) it is not called at all.
        if (!kOldOrder && next < threshold) {
            save();
            fastRun(directory, d, stopAt);
            load();
            if (fill >= stopAt) break;
        }
        if (position <= fastLimit) {
            const uint8_t* at = window + (position >> 3);
            const uint32_t shift = static_cast<uint32_t>(position & 7);
            if (kOldOrder)
                code = static_cast<int32_t>((littleEndian32(at) >> shift) & ((1u << width) - 1));
            else
                code = static_cast<int32_t>((bigEndian32(at) << shift) >> (32 - width));
            position += width;
        } else {
            save();
            code = readCode(directory, d);
            load();
        }

        // The string, when the table can vouch for it: a byte value or a
        // defined entry of known length (codes 256 and 257 have length 0), or
        // the code being defined: the previous string and its own first byte.
        if (previous >= 0 && code >= 0) {
            int32_t length, from;
            uint32_t head;
            if (code < next) {
                const uint64_t word = d->string[code];
                head = stringHead(word);
                length = stringLength(word);
                from = stringStart(word);
            } else {
                length = lengthAfter(before);
                head = headAfter(previousHead, before, previousHead & 0xFF);
                from = previousStart;
            }
            if (static_cast<uint32_t>(length - 1) < static_cast<uint32_t>(kStackBytes)) {
                // Short strings come from their entry, longer ones from where
                // they are in the history (reading back bytes stored a moment
                // ago would wait for those stores).
                if (length <= kHeadBytes)
                    store32(d->history + fill, head);
                else
                    copyString(d->history + fill, d->history + from, length, fill - from);
                const uint32_t first = head & 0xFF;
                if (next < kTableLimit) {
                    d->prefix[next] = static_cast<int16_t>(previous);
                    d->suffix[next] = static_cast<uint8_t>(first);
                    d->string[next] = stringWord(headAfter(previousHead, before, first), lengthAfter(before), previousStart);
                    ++next;
                    if (next > threshold && width < kMaxWidth) {
                        ++width;
                        threshold = (1 << width) - (kOldOrder ? 1 : 2);
                    }
                }
                previousStart = fill;
                previousHead = head;
                fill += length;
                previous = code;
                // What the table now says of this code: a damaged code beyond
                // the table has no entry, whatever it decoded to.
                before = code < next ? length : 0;
                continue;
            }
        }
        save();
        const int32_t result = decodeCodeByChain(d, code);
        if (result != 1) return result;
        load();
        if (d->flags & kEnded) break;
    }
    save();
    return 1;
}

}  // namespace

int32_t lzwDecoderStart(LzwWindow* directory, LzwDecoder** decoder) {
    if (!decoder) return VX_ERR_NO_MEMORY;
    if (!*decoder) {
        // Zero-filled so that entries the stream never defines stay inside
        // the tables when damaged data refers to them.
        *decoder = static_cast<LzwDecoder*>(kernelAllocZeroed(sizeof(LzwDecoder), 1));
        if (!*decoder) return VX_ERR_NO_MEMORY;
    }
    LzwDecoder* d = *decoder;
    notePrefixEnd(d);  // the last strip's entries stay until the next clear
    d->flags = 0;
    const int32_t valid = windowBytes(directory);
    if (valid >= 2 && directory->codecBuffer[0] == 0 && (directory->codecBuffer[1] & 1))
        d->flags |= kOldVariant;
    for (int32_t i = 0; i < 256; ++i) {
        d->suffix[i] = static_cast<uint8_t>(i);
        d->string[i] = stringWord(static_cast<uint32_t>(i), 1, 0);
    }
    d->string[kClearCode] = 0;
    d->string[kEndCode] = 0;
    d->codeWidth = 9;
    d->nextFreeCode = kFirstTableCode;
    d->threshold = (d->flags & kOldVariant) ? 511 : 510;
    d->bitPosition = 0;
    d->bitLimit = limitFor(valid);
    d->previousCode = -1;
    d->firstByte = -1;
    d->inputLeft = -1;
    d->historyFill = 0;
    d->historyRead = 0;
    d->previousStart = 0;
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

void lzwDecoderFree(LzwDecoder* decoder) {
    if (decoder) kernelFree(decoder);
}
