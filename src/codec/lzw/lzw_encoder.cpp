// LZW encoder for compression 5: one strip per page, codes most significant
// bit first, 9 to 12 bits wide. The dictionary is cleared when code 4094 is
// reached and whenever the compression ratio, sampled every 10000 input
// bytes, stops improving.
//
// The dictionary maps (code, byte) to the code of the longer string; where a
// string sits inside it is never seen in the output, so it is a hash of its
// own: 32768 one-word slots (128 KiB, at most 3836 in use) probed linearly,
// each holding the key in its low 20 bits and the code above them (0:
// empty): one load per probe answers both whether the slot is taken and by
// what. A probe past the first is a mispredicted branch, which costs more
// than the cache misses of a table this sparse (half the slots gave a
// tenth less speed on photos).
//
// The byte loop only looks up and notes codes; they are packed afterwards,
// each into a 64-bit word stored whole, which needs a few bytes of room past
// the end of what is written.
#include "codec/lzw/lzw_encoder.h"

#include <cstring>

#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstTableCode = 258;
constexpr int32_t kClearAt = 4094;
constexpr int32_t kSlotBits = 15;
constexpr uint32_t kSlots = 1u << kSlotBits;  // 8 × 4096 codes
constexpr uint32_t kCodeBits = 12;
constexpr uint32_t kKeyBits = 20;  // code (12 bits) + byte × 4096
constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
constexpr int32_t kCheckGap = 10000;
constexpr int32_t kMaxWidth = 12;
constexpr int32_t kMinBuffer = 4;  // a code plus a carried partial byte always fits
constexpr int32_t kMaxBuffer = (1 << 27);
// One input byte writes at most its code and a clear code (24 bits, 3 whole
// bytes with the partial byte before them); the 64-bit store reaches 8 bytes.
constexpr int32_t kBytesPerInput = 3;
constexpr int32_t kStoreReach = 8;
// A buffer that cannot take kMinSpan input bytes even when emptied is
// written through a stage on the stack, kStageSpan input bytes at a time.
constexpr int32_t kMinSpan = 256;
constexpr int32_t kStageSpan = 16;
constexpr int32_t kLongestSpan = 2048;  // input bytes, and so codes noted, per span
constexpr int32_t kStageBytes = kStageSpan * kBytesPerInput + kStoreReach;

}  // namespace

struct LzwCompressor {
    int32_t currentCode;   // -1 before the strip's first byte
    uint16_t codeWidth;
    uint16_t writeFailed;  // a flush wrote fewer bytes than asked
    int32_t largestCode;
    int32_t nextFreeCode;
    int32_t checkpoint;
    int32_t bestRatio;
    int32_t inputCount;
    int32_t outputBits;
    int32_t pendingBits;   // low bits of pending not yet in the buffer, 0 to 7 between codes
    uint64_t pending;      // the last codes, the latest in the low bits
    int64_t bytesWritten;  // all bytes written to the file for this strip
    uint32_t slots[kSlots];  // code << 20 | key; 0 when empty (codes start at 258)
    uint16_t codes[kLongestSpan];  // a span's codes before they are packed
};

namespace {

int32_t bufferBytes(const LzwWindow* context) {
    if (!context->codecBuffer || context->codecSize < kMinBuffer) return 0;
    return context->codecSize < kMaxBuffer ? context->codecSize : kMaxBuffer;
}

bool writeOut(LzwCompressor* c, const uint8_t* bytes, int32_t count) {
    if (count <= 0) return true;
    ThreadState* state = currentThreadState();
    if (!state) return false;
    const int32_t written = kernelWrite(state->file, bytes, static_cast<uint32_t>(count));
    if (written > 0) c->bytesWritten += written;
    return written == count;
}

// Writes the buffer's whole bytes; the partial byte stays in pending.
void flushBuffer(LzwWindow* context, LzwCompressor* c) {
    if (!writeOut(c, context->codecBuffer, context->codecCount)) c->writeFailed = 1;
    context->codecCount = 0;
}

void appendByte(LzwWindow* context, LzwCompressor* c, uint8_t byte) {
    if (context->codecCount >= bufferBytes(context)) flushBuffer(context, c);
    context->codecBuffer[context->codecCount++] = byte;
}

// One code by the plain route, a byte at a time into the buffer.
void putCode(LzwWindow* context, LzwCompressor* c, int32_t code) {
    const int32_t width = c->codeWidth;
    c->pending = (c->pending << width) | static_cast<uint32_t>(code);
    c->pendingBits += width;
    c->outputBits += width;
    while (c->pendingBits >= 8) {
        c->pendingBits -= 8;
        appendByte(context, c, static_cast<uint8_t>(c->pending >> c->pendingBits));
    }
}

void emptyDictionary(LzwCompressor* c) {
    std::memset(c->slots, 0, sizeof c->slots);
    c->nextFreeCode = kFirstTableCode;
    c->bestRatio = 0;
    c->inputCount = 0;
    c->outputBits = 0;
}

int32_t sampledRatio(int32_t inputCount, int32_t outputBits) {
    if (inputCount <= 0x7FFFFF) return outputBits > 0 ? inputCount * 256 / outputBits : 0x7FFFFFFF;
    const int32_t scaled = outputBits / 256;
    return scaled == 0 ? 0x7FFFFFFF : inputCount / scaled;
}

// The first slot of (code, byte): an odd multiple spreads the 256 bytes over
// the 15 slot bits, off the path from one code to the next, and 8 × code is
// xored in. For one byte, codes land in distinct slots, and codes filed one
// after another sit 8 slots apart, not side by side, which keeps the linear
// probes short (on photos, 4 probes past the first per 100 lookups).
inline uint32_t byteSpread(uint32_t byte) { return (byte * 0x2F1u) & (kSlots - 1); }
inline uint32_t firstSlot(uint32_t code, uint32_t byte) { return (code << 3) ^ byteSpread(byte); }

inline void storeBigEndian64(uint8_t* to, uint64_t value) {
    uint8_t bytes[8];
    for (int32_t k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(value >> (56 - 8 * k));
    std::memcpy(to, bytes, sizeof bytes);
}

// The code at which the byte loop must stop to widen the codes (or, at 12
// bits, to clear the dictionary).
inline uint32_t eventCodeFor(uint32_t width, uint32_t largest) {
    return width < kMaxWidth ? largest + 1 : static_cast<uint32_t>(kClearAt);
}

// Where the codes of a span go: bits gather at the low end of bits, of
// which only the low pendingBits are not yet whole bytes at out.
struct BitPacker {
    uint64_t bits;
    uint32_t pendingBits;
    uint8_t* out;
};

// The store puts the pending bits at the top (a shift of 64 - 0 leaves bits
// as they are: past the whole bytes, which nothing reads).
inline void packCode(BitPacker& p, uint32_t code, uint32_t width) {
    p.bits = (p.bits << width) | code;
    p.pendingBits += width;
    storeBigEndian64(p.out, p.bits << ((64 - p.pendingBits) & 63));
    p.out += p.pendingBits >> 3;
    p.pendingBits &= 7;
}

// The dictionary side of a span: each byte is looked up after the current
// string; a miss notes the current code at *noted and files the longer
// string. Stops at end, or right after the miss that takes next to
// eventCode (next moves on misses only).
struct StringState {
    uint32_t current;
    uint32_t next;
    uint16_t* noted;
};

inline const uint8_t* noteCodes(uint32_t* slots, StringState& s, uint32_t eventCode, const uint8_t* p,
                                const uint8_t* end) {
    uint32_t current = s.current, next = s.next;
    uint16_t* noted = s.noted;
    while (p < end) {
        const uint32_t byte = *p++;
        const uint32_t key = current | byte << kCodeBits;
        uint32_t slot = firstSlot(current, byte);
        uint32_t held = slots[slot];
        while (held != 0 && (held & kKeyMask) != key) {
            slot = (slot + 1) & (kSlots - 1);
            held = slots[slot];
        }
        if (held != 0) {
            current = held >> kKeyBits;
            continue;
        }
        *noted++ = static_cast<uint16_t>(current);
        slots[slot] = key | next << kKeyBits;
        ++next;
        current = byte;
        if (next >= eventCode) break;
    }
    s.current = current;
    s.next = next;
    s.noted = noted;
    return p;
}

// Codes row[from..to) into out, which has room for kBytesPerInput bytes an
// input byte plus kStoreReach; returns the end of the whole bytes written.
// Codes are noted first and packed into bits before anything that changes
// their width or reads the output count.
uint8_t* codeSpan(LzwCompressor* c, const uint8_t* row, int32_t from, int32_t to, uint8_t* out) {
    uint8_t* const begin = out;
    BitPacker packer{c->pending, static_cast<uint32_t>(c->pendingBits), out};
    StringState strings{static_cast<uint32_t>(c->currentCode), static_cast<uint32_t>(c->nextFreeCode), c->codes};
    uint32_t width = c->codeWidth;
    uint32_t largest = static_cast<uint32_t>(c->largestCode);
    uint32_t eventCode = eventCodeFor(width, largest);
    // The input count after byte j is j + 1 - inputStart, the bits written
    // since the dictionary was emptied bitsNow() - outputStart; both are
    // worked out only where they are read.
    int64_t inputStart = int64_t(from) - c->inputCount;
    auto bitsNow = [&] { return (packer.out - begin) * 8 + int64_t(packer.pendingBits); };
    int64_t outputStart = bitsNow() - c->outputBits;
    int64_t checkIndex = c->checkpoint + inputStart - 1;

    auto pack = [&] {
        for (const uint16_t* code = c->codes; code < strings.noted; ++code) packCode(packer, *code, width);
        strings.noted = c->codes;
    };
    auto clear = [&](int64_t j) {
        std::memset(c->slots, 0, sizeof c->slots);
        strings.next = kFirstTableCode;
        c->bestRatio = 0;
        inputStart = j + 1;
        outputStart = bitsNow();
        packCode(packer, kClearCode, width);
        width = 9;
        largest = 511;
        eventCode = eventCodeFor(width, largest);
        checkIndex = c->checkpoint + inputStart - 1;
    };

    int64_t j = from;
    while (j < to) {
        // Before checkIndex no byte is due a ratio test; from there on bytes
        // go one at a time until a miss samples the ratio.
        const bool sampling = checkIndex <= j;
        const int64_t stop = sampling ? j + 1 : (checkIndex < to ? checkIndex : to);
        const uint16_t* const notedBefore = strings.noted;
        j = noteCodes(c->slots, strings, eventCode, row + j, row + stop) - row;
        if (strings.next >= eventCode) {
            // Widening or a clear, due right after byte j - 1.
            pack();
            if (strings.next == static_cast<uint32_t>(kClearAt)) {
                clear(j - 1);
            } else {
                if (width < kMaxWidth) ++width;
                largest = (1u << width) - 1;
                eventCode = eventCodeFor(width, largest);
            }
        } else if (sampling && strings.noted != notedBefore) {
            pack();
            const int32_t inputCount = static_cast<int32_t>(j - inputStart);
            const int32_t outputBits = static_cast<int32_t>(bitsNow() - outputStart);
            c->checkpoint = inputCount + kCheckGap;
            checkIndex = c->checkpoint + inputStart - 1;
            const int32_t ratio = sampledRatio(inputCount, outputBits);
            if (ratio > c->bestRatio)
                c->bestRatio = ratio;
            else
                clear(j - 1);
        }
    }
    pack();

    c->pending = packer.bits;
    c->pendingBits = static_cast<int32_t>(packer.pendingBits);
    c->currentCode = static_cast<int32_t>(strings.current);
    c->codeWidth = static_cast<uint16_t>(width);
    c->nextFreeCode = static_cast<int32_t>(strings.next);
    c->largestCode = static_cast<int32_t>(largest);
    c->inputCount = static_cast<int32_t>(to - inputStart);
    c->outputBits = static_cast<int32_t>(bitsNow() - outputStart);
    return packer.out;
}

}  // namespace

int32_t lzwCompressStart(LzwWindow* context, LzwCompressor** compressor) {
    if (!compressor) return VX_ERR_NO_MEMORY;
    // Without room for a code and a carried byte the encoder cannot work.
    if (bufferBytes(context) == 0) return VX_ERR_NO_MEMORY;
    if (!*compressor) {
        *compressor = static_cast<LzwCompressor*>(kernelAlloc(sizeof(LzwCompressor)));
        if (!*compressor) return VX_ERR_NO_MEMORY;
    }
    LzwCompressor* c = *compressor;
    c->checkpoint = kCheckGap;
    c->codeWidth = 9;
    c->largestCode = 511;
    emptyDictionary(c);
    c->pending = 0;
    c->pendingBits = 0;
    c->currentCode = -1;
    c->writeFailed = 0;
    c->bytesWritten = 0;
    context->codecCount = 0;
    return 1;
}

int32_t lzwCompressRow(LzwWindow* context, const uint8_t* row, int32_t length,
                       LzwCompressor* c) {
    if (length <= 0) return c->writeFailed ? VX_ERR_WRITE : 1;
    int32_t i = 0;
    if (c->currentCode == -1) {
        putCode(context, c, kClearCode);
        c->currentCode = row[0];
        ++c->inputCount;
        i = 1;
    }
    const int32_t size = bufferBytes(context);
    while (i < length) {
        int32_t room = size - context->codecCount - kStoreReach;
        if (room < kBytesPerInput * kMinSpan && context->codecCount > 0) {
            flushBuffer(context, c);
            room = size - kStoreReach;
        }
        int32_t span = length - i;
        if (room >= kBytesPerInput * kMinSpan) {
            if (span > room / kBytesPerInput) span = room / kBytesPerInput;
            if (span > kLongestSpan) span = kLongestSpan;
            uint8_t* const end = codeSpan(c, row, i, i + span, context->codecBuffer + context->codecCount);
            context->codecCount = static_cast<int32_t>(end - context->codecBuffer);
        } else {
            // Too small a buffer for the 64-bit stores (the save path's are
            // never this small): code into the stage, move its whole bytes.
            if (span > kStageSpan) span = kStageSpan;
            uint8_t stage[kStageBytes];
            const uint8_t* const end = codeSpan(c, row, i, i + span, stage);
            for (const uint8_t* p = stage; p < end; ++p) appendByte(context, c, *p);
        }
        i += span;
    }
    return c->writeFailed ? VX_ERR_WRITE : 1;
}

int32_t lzwCompressFinish(LzwWindow* context, LzwCompressor* c) {
    if (c->currentCode != -1) {
        putCode(context, c, c->currentCode);
        c->currentCode = -1;
        // The decoder defines one more entry on reading that code; when it
        // reaches the next power of two the decoder reads a code wider, so
        // the end code must be written at that width too.
        if (c->nextFreeCode == c->largestCode && c->codeWidth < kMaxWidth) ++c->codeWidth;
    }
    putCode(context, c, kEndCode);
    if (c->pendingBits > 0) {
        appendByte(context, c, static_cast<uint8_t>(c->pending << (8 - c->pendingBits)));
        c->pending = 0;
        c->pendingBits = 0;
    }
    flushBuffer(context, c);
    return c->writeFailed ? VX_ERR_WRITE : 1;
}

int64_t lzwCompressedBytes(const LzwCompressor* compressor) {
    return compressor ? compressor->bytesWritten : 0;
}

void lzwCompressorFree(LzwCompressor* compressor) {
    if (compressor) kernelFree(compressor);
}
