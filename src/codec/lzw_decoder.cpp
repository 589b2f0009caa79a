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
#include "codec/lzw_decoder.h"

#include <cstring>

#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstTableCode = 258;
constexpr int32_t kTableLimit = 8191;   // the table stops growing here
constexpr int32_t kMaxWidth = 13;
constexpr int32_t kPrefixEntries = 9001;
constexpr int32_t kSuffixEntries = 8192;
constexpr int32_t kStackBytes = 4907;
constexpr int32_t kStackLimit = 4905;   // a chain push may start no higher
constexpr int32_t kKeptBytes = 4;       // window bytes kept across a refill
constexpr int32_t kLimitSlack = 20;     // bits kept in hand before a refill

constexpr uint16_t kPending = 0x1;      // part of a string waits on the stack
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
    int32_t stackDepth;    // bytes on the stack; 0 = empty
    int64_t inputLeft;     // strip bytes not yet in the window; -1: unknown
    int16_t prefix[kPrefixEntries];
    uint8_t suffix[kSuffixEntries];
    uint8_t stack[kStackBytes];
};

namespace {

constexpr int32_t kMaxWindow = (1 << 28) - 1;  // bit positions stay inside 32 bits

// Valid bytes of the window, never more than its capacity.
int32_t windowBytes(const TiffDirectory* directory) {
    if (!directory->codecBuffer) return 0;
    int32_t valid = directory->codecSize < directory->codecCount ? directory->codecSize
                                                                  : directory->codecCount;
    if (valid > kMaxWindow) valid = kMaxWindow;
    return valid > 0 ? valid : 0;
}

int32_t limitFor(int32_t valid) { return valid * 8 - kLimitSlack; }

void resetTable(LzwDecoder* decoder) {
    std::memset(decoder->prefix, 0, sizeof decoder->prefix);
    decoder->codeWidth = 9;
    decoder->nextFreeCode = kFirstTableCode;
    decoder->threshold = (decoder->flags & kOldVariant) ? 511 : 510;
    decoder->previousCode = -1;
}

// Moves the window on: its last bytes go to the front of the stream buffer
// and the rest is read from the file. Nothing happens once the input is done.
void refillWindow(TiffDirectory* directory, LzwDecoder* decoder) {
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
int32_t readCode(TiffDirectory* directory, LzwDecoder* decoder) {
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

}  // namespace

int32_t lzwDecoderStart(TiffDirectory* directory, LzwDecoder** decoder) {
    if (!decoder) return -1;
    if (!*decoder) {
        // Zero-filled so that entries the stream never defines stay inside
        // the tables when damaged data refers to them.
        *decoder = static_cast<LzwDecoder*>(kernelAllocZeroed(sizeof(LzwDecoder), 1));
        if (!*decoder) return -1;
    }
    LzwDecoder* d = *decoder;
    d->flags = 0;
    const int32_t valid = windowBytes(directory);
    if (valid >= 2 && directory->codecBuffer[0] == 0 && (directory->codecBuffer[1] & 1))
        d->flags |= kOldVariant;
    for (int32_t i = 0; i < 256; ++i) d->suffix[i] = static_cast<uint8_t>(i);
    d->codeWidth = 9;
    d->nextFreeCode = kFirstTableCode;
    d->threshold = (d->flags & kOldVariant) ? 511 : 510;
    d->bitPosition = 0;
    d->bitLimit = limitFor(valid);
    d->stackDepth = 0;
    d->previousCode = -1;
    d->firstByte = -1;
    d->inputLeft = -1;
    return 1;
}

void lzwDecoderLimitInput(TiffDirectory* directory, LzwDecoder* decoder, uint32_t stripBytes) {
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

int32_t lzwReadCode(TiffDirectory* directory, LzwDecoder* decoder) {
    return readCode(directory, decoder);
}

int32_t lzwDecodeRow(TiffDirectory* directory, uint8_t* destination, int32_t count,
                     LzwDecoder* decoder) {
    if (count <= 0) return 1;
    int32_t stored = 0;
    uint8_t* const stack = decoder->stack;

    if (decoder->flags & kPending) {
        while (decoder->stackDepth > 0 && stored < count)
            destination[stored++] = stack[--decoder->stackDepth];
        if (decoder->stackDepth > 0) return 1;
        decoder->flags &= static_cast<uint16_t>(~kPending);
    }

    while (stored < count) {
        if (decoder->flags & kEnded) {
            std::memset(destination + stored, 0, static_cast<size_t>(count - stored));
            break;
        }
        const int32_t code = readCode(directory, decoder);
        if (code == kNoCode || code == kEndCode) {
            decoder->flags |= kEnded;
            continue;
        }
        if (code == kClearCode) {
            resetTable(decoder);
            continue;
        }
        if (decoder->previousCode < 0) {
            // First code of a string table: a literal, defining nothing.
            if (code >= kFirstTableCode) {
                decoder->flags |= kEnded;
                continue;
            }
            destination[stored++] = static_cast<uint8_t>(code);
            decoder->previousCode = code;
            decoder->firstByte = code;
            continue;
        }

        int32_t k = code;
        int32_t depth = 0;
        if (code >= decoder->nextFreeCode) {
            stack[depth++] = static_cast<uint8_t>(decoder->firstByte);
            k = decoder->previousCode;
        }
        while (k >= 256) {
            if (depth > kStackLimit) {
                decoder->stackDepth = 0;
                return -77;
            }
            stack[depth++] = decoder->suffix[k];
            k = decoder->prefix[k];
        }
        stack[depth++] = static_cast<uint8_t>(k);
        decoder->firstByte = k;

        while (depth > 0 && stored < count) destination[stored++] = stack[--depth];
        if (depth > 0) decoder->flags |= kPending;
        decoder->stackDepth = depth;

        if (decoder->nextFreeCode < kTableLimit) {
            decoder->prefix[decoder->nextFreeCode] = static_cast<int16_t>(decoder->previousCode);
            decoder->suffix[decoder->nextFreeCode] = static_cast<uint8_t>(decoder->firstByte);
            ++decoder->nextFreeCode;
            if (decoder->nextFreeCode > decoder->threshold && decoder->codeWidth < kMaxWidth) {
                ++decoder->codeWidth;
                decoder->threshold = (1 << decoder->codeWidth) - ((decoder->flags & kOldVariant) ? 1 : 2);
            }
        }
        decoder->previousCode = code;
    }
    return 1;
}

void lzwDecoderFree(LzwDecoder* decoder) {
    if (decoder) kernelFree(decoder);
}
