// LZW encoder for compression 5: one strip per page, codes most significant
// bit first, 9 to 12 bits wide. The dictionary is cleared when code 4094 is
// reached and whenever the compression ratio, sampled every 10000 input
// bytes, stops improving.
//
// The dictionary maps (code, byte) to the code of the longer string; where a
// string sits inside it is never seen in the output, so it is a hash of its
// own: 16384 one-word slots (at most 3836 in use) probed linearly, each
// holding the key in its low 20 bits and the code above them (0: empty): one
// load per probe answers both whether the slot is taken and by what.
#include "codec/lzw/lzw_encoder.h"

#include <cstring>

#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstTableCode = 258;
constexpr int32_t kClearAt = 4094;
constexpr int32_t kSlotBits = 14;
constexpr uint32_t kSlots = 1u << kSlotBits;
constexpr uint32_t kKeyBits = 20;          // code (12 bits) + byte × 4096
constexpr int32_t kCheckGap = 10000;
constexpr int32_t kMaxWidth = 12;
constexpr int32_t kMinBuffer = 4;   // a code plus a carried partial byte always fits
constexpr int32_t kMaxBuffer = (1 << 27);

}  // namespace

struct LzwCompressor {
    int32_t currentCode;   // -1 before the strip's first byte
    uint16_t codeWidth;
    uint16_t writeFailed;  // a flush wrote fewer bytes than asked
    int32_t largestCode;
    int32_t bitPosition;
    int32_t bitLimit;
    int32_t nextFreeCode;
    int32_t checkpoint;
    int32_t bestRatio;
    int32_t inputCount;
    int32_t outputBits;
    int64_t bytesWritten;  // all bytes written to the file for this strip
    uint32_t slots[kSlots];  // code << 20 | key; 0 when empty (codes start at 258)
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

void emptyDictionary(LzwCompressor* c) {
    std::memset(c->slots, 0, sizeof c->slots);
    c->nextFreeCode = kFirstTableCode;
    c->bestRatio = 0;
    c->inputCount = 0;
    c->outputBits = 0;
}

void clearDictionary(LzwWindow* context, LzwCompressor* c) {
    emptyDictionary(c);
    lzwPutCode(context, kClearCode, c);
    c->codeWidth = 9;
    c->largestCode = 511;
}

int32_t sampledRatio(const LzwCompressor* c) {
    if (c->inputCount <= 0x7FFFFF) return c->outputBits > 0 ? c->inputCount * 256 / c->outputBits : 0x7FFFFFFF;
    const int32_t scaled = c->outputBits / 256;
    return scaled == 0 ? 0x7FFFFFFF : c->inputCount / scaled;
}

// The code in the low bits, the byte spread over the high ones: two quick
// operations on the path from one code to the next.
inline uint32_t firstSlot(uint32_t key) { return (key ^ (key >> 6)) & (kSlots - 1); }

// The slot holding key, or the empty slot where it belongs (fewer than 4094
// of the slots are ever in use, so there always is one).
inline uint32_t findSlot(const LzwCompressor* c, uint32_t key) {
    uint32_t slot = firstSlot(key);
    for (;;) {
        const uint32_t held = c->slots[slot];
        if ((held & ((1u << kKeyBits) - 1)) == key || held == 0) return slot;
        slot = (slot + 1) & (kSlots - 1);
    }
}

inline void storeBigEndian32(uint8_t* to, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    std::memcpy(to, bytes, sizeof bytes);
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
    c->bitPosition = 0;
    c->bitLimit = bufferBytes(context) * 8 - 11;
    c->currentCode = -1;
    c->writeFailed = 0;
    c->bytesWritten = 0;
    return 1;
}

void lzwPutCode(LzwWindow* context, int32_t code, LzwCompressor* c) {
    const int32_t width = c->codeWidth;
    uint8_t* const buffer = context->codecBuffer;
    if (c->bitPosition + width > c->bitLimit) {
        const int32_t whole = c->bitPosition / 8;
        if (c->bitPosition % 8 == 0) {
            if (!writeOut(c, buffer, context->codecCount)) c->writeFailed = 1;
        } else {
            if (!writeOut(c, buffer, whole)) c->writeFailed = 1;
            if (whole < bufferBytes(context)) buffer[0] = buffer[whole];
        }
        c->bitPosition %= 8;
    }

    // Merge the code below the used high bits of the partly filled byte.
    const int32_t at = c->bitPosition / 8;
    const int32_t used = c->bitPosition % 8;
    const int32_t total = used + width;  // at most 7 + 12 bits
    const uint32_t kept = used ? static_cast<uint32_t>(buffer[at]) >> (8 - used) : 0;
    const uint32_t bits = ((kept << width) | (static_cast<uint32_t>(code) & ((1u << width) - 1)))
                          << (24 - total);
    const int32_t size = bufferBytes(context);
    const int32_t last = at + (total - 1) / 8;
    if (last < size) {
        buffer[at] = static_cast<uint8_t>(bits >> 16);
        if (total > 8) buffer[at + 1] = static_cast<uint8_t>(bits >> 8);
        if (total > 16) buffer[at + 2] = static_cast<uint8_t>(bits);
    }

    c->outputBits += width;
    c->bitPosition += width;
    context->codecCount = (c->bitPosition + 7) / 8;
}

int32_t lzwCompressRow(LzwWindow* context, const uint8_t* row, int32_t length,
                       LzwCompressor* c) {
    if (length <= 0) return c->writeFailed ? VX_ERR_WRITE : 1;
    int32_t i = 0;
    if (c->currentCode == -1) {
        lzwPutCode(context, kClearCode, c);
        c->currentCode = row[0];
        ++c->inputCount;
        i = 1;
    }
    const int32_t size = bufferBytes(context);
    uint8_t* const buffer = context->codecBuffer;
    int32_t current = c->currentCode;
    int32_t counted = i;  // bytes of the row already in the input count
    // The state a miss changes lives in locals; it goes back into c (and
    // comes out again) around the calls that use it there.
    int32_t position, width, next, largest, inputCount, outputBits;
    auto reload = [&] {
        position = c->bitPosition;
        width = c->codeWidth;
        next = c->nextFreeCode;
        largest = c->largestCode;
        inputCount = c->inputCount;
        outputBits = c->outputBits;
    };
    auto sync = [&] {
        c->bitPosition = position;
        c->codeWidth = static_cast<uint16_t>(width);
        c->nextFreeCode = next;
        c->largestCode = largest;
        c->inputCount = inputCount;
        c->outputBits = outputBits;
        context->codecCount = (position + 7) / 8;
    };
    reload();
    for (; i < length; ++i) {
        const uint32_t byte = row[i];
        const uint32_t key = static_cast<uint32_t>(current) + byte * 4096;
        const uint32_t slot = findSlot(c, key);
        const uint32_t held = c->slots[slot];
        if (held != 0) {
            current = static_cast<int32_t>(held >> kKeyBits);
            continue;
        }
        // The input count is brought up to this byte only where it is read.
        inputCount += i + 1 - counted;
        counted = i + 1;
        const int32_t at = position >> 3;
        if (position + width <= c->bitLimit && at + 4 <= size) {
            // The partly filled byte keeps its used high bits, the code
            // follows, and the bytes after it become 0 (nothing past the
            // used bytes is ever written out).
            const int32_t used = position & 7;
            const uint32_t kept = static_cast<uint32_t>(buffer[at] & (0xFF00u >> used)) << 24;
            const uint32_t bits = (static_cast<uint32_t>(current) & ((1u << width) - 1)) << (32 - used - width);
            storeBigEndian32(buffer + at, kept | bits);
            position += width;
            outputBits += width;
        } else {
            sync();
            lzwPutCode(context, current, c);
            reload();
        }
        c->slots[slot] = key | (static_cast<uint32_t>(next) << kKeyBits);
        ++next;
        current = static_cast<int32_t>(byte);
        if (next == kClearAt) {
            sync();
            clearDictionary(context, c);
            reload();
        } else if (next > largest) {
            if (width < kMaxWidth) ++width;
            largest = (1 << width) - 1;
        } else if (inputCount >= c->checkpoint) {
            c->checkpoint = inputCount + kCheckGap;
            sync();
            const int32_t ratio = sampledRatio(c);
            if (ratio > c->bestRatio) {
                c->bestRatio = ratio;
            } else {
                clearDictionary(context, c);
                reload();
            }
        }
    }
    inputCount += length - counted;
    sync();
    c->currentCode = current;
    return c->writeFailed ? VX_ERR_WRITE : 1;
}

int32_t lzwCompressFinish(LzwWindow* context, LzwCompressor* c) {
    if (c->currentCode != -1) {
        lzwPutCode(context, c->currentCode, c);
        c->currentCode = -1;
        // The decoder defines one more entry on reading that code; when it
        // reaches the next power of two the decoder reads a code wider, so
        // the end code must be written at that width too.
        if (c->nextFreeCode == c->largestCode && c->codeWidth < kMaxWidth) ++c->codeWidth;
    }
    lzwPutCode(context, kEndCode, c);
    if (!writeOut(c, context->codecBuffer, context->codecCount)) c->writeFailed = 1;
    return c->writeFailed ? VX_ERR_WRITE : 1;
}

int64_t lzwCompressedBytes(const LzwCompressor* compressor) {
    return compressor ? compressor->bytesWritten : 0;
}

void lzwCompressorFree(LzwCompressor* compressor) {
    if (compressor) kernelFree(compressor);
}
