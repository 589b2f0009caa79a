// LZW encoder for compression 5: one strip per page, codes most significant
// bit first, 9 to 12 bits wide. The dictionary is an open-addressed hash of
// 9001 slots; it is cleared when code 4094 is reached and whenever the
// compression ratio, sampled every 10000 input bytes, stops improving.
#include "codec/lzw_encoder.h"

#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kFirstTableCode = 258;
constexpr int32_t kClearAt = 4094;
constexpr int32_t kHashSlots = 9001;
constexpr int32_t kCheckGap = 10000;
constexpr int32_t kMaxWidth = 12;
constexpr int32_t kMinBuffer = 4;   // a code plus a carried partial byte always fits
constexpr int32_t kMaxBuffer = (1 << 27);
constexpr int32_t kWriteFailed = -5;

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
    int32_t hashKeys[kHashSlots];
    uint16_t hashCodes[kHashSlots];
};

namespace {

int32_t bufferBytes(const TiffDirectory* context) {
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
    for (int32_t i = 0; i < kHashSlots; ++i) c->hashKeys[i] = -1;
    c->nextFreeCode = kFirstTableCode;
    c->bestRatio = 0;
    c->inputCount = 0;
    c->outputBits = 0;
}

void clearDictionary(TiffDirectory* context, LzwCompressor* c) {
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

// The slot holding key, or the empty slot where it belongs.
int32_t findSlot(const LzwCompressor* c, int32_t key, int32_t slot) {
    if (c->hashKeys[slot] == key || c->hashKeys[slot] < 0) return slot;
    const int32_t step = slot == 0 ? 1 : kHashSlots - slot;
    // 9001 is prime, so the probe visits every slot; fewer than 4094 are used.
    for (int32_t tries = 1; tries < kHashSlots; ++tries) {
        slot -= step;
        if (slot < 0) slot += kHashSlots;
        if (c->hashKeys[slot] == key || c->hashKeys[slot] < 0) return slot;
    }
    return -1;
}

}  // namespace

int32_t lzwCompressStart(TiffDirectory* context, LzwCompressor** compressor) {
    if (!compressor) return -1;
    // Without room for a code and a carried byte the encoder cannot work.
    if (bufferBytes(context) == 0) return -1;
    if (!*compressor) {
        *compressor = static_cast<LzwCompressor*>(kernelAlloc(sizeof(LzwCompressor)));
        if (!*compressor) return -1;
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

void lzwPutCode(TiffDirectory* context, int32_t code, LzwCompressor* c) {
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

int32_t lzwCompressRow(TiffDirectory* context, const uint8_t* row, int32_t length,
                       LzwCompressor* c) {
    if (length <= 0) return c->writeFailed ? kWriteFailed : 1;
    int32_t i = 0;
    if (c->currentCode == -1) {
        lzwPutCode(context, kClearCode, c);
        c->currentCode = row[0];
        ++c->inputCount;
        i = 1;
    }
    for (; i < length; ++i) {
        const int32_t byte = row[i];
        ++c->inputCount;
        const int32_t key = c->currentCode + byte * 4096;
        const int32_t slot = findSlot(c, key, c->currentCode ^ (byte * 32));
        if (slot >= 0 && c->hashKeys[slot] == key) {
            c->currentCode = c->hashCodes[slot];
            continue;
        }
        lzwPutCode(context, c->currentCode, c);
        if (slot >= 0) {
            c->hashKeys[slot] = key;
            c->hashCodes[slot] = static_cast<uint16_t>(c->nextFreeCode);
        }
        ++c->nextFreeCode;
        c->currentCode = byte;
        if (c->nextFreeCode == kClearAt) {
            clearDictionary(context, c);
        } else if (c->nextFreeCode > c->largestCode) {
            if (c->codeWidth < kMaxWidth) ++c->codeWidth;
            c->largestCode = (1 << c->codeWidth) - 1;
        } else if (c->inputCount >= c->checkpoint) {
            c->checkpoint = c->inputCount + kCheckGap;
            const int32_t ratio = sampledRatio(c);
            if (ratio > c->bestRatio)
                c->bestRatio = ratio;
            else
                clearDictionary(context, c);
        }
    }
    return c->writeFailed ? kWriteFailed : 1;
}

int32_t lzwCompressFinish(TiffDirectory* context, LzwCompressor* c) {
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
    return c->writeFailed ? kWriteFailed : 1;
}

int64_t lzwCompressedBytes(const LzwCompressor* compressor) {
    return compressor ? compressor->bytesWritten : 0;
}

void lzwCompressorFree(LzwCompressor* compressor) {
    if (compressor) kernelFree(compressor);
}
