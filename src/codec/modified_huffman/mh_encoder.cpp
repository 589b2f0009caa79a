// Modified Huffman (compression 2) row encoder: alternating white and black
// runs, starting with white, as T.4 one-dimensional codes without EOLs; each
// row is padded with zero bits to a whole byte.
#include "codec/modified_huffman/mh_encoder.h"

#include <string.h>

#include "codec/modified_huffman/mh_code_tables.h"

namespace {

constexpr int32_t kLongestPlainRun = 2623;  // 2560 + 63: one make-up code and a terminating code
constexpr int32_t kLargestMakeUpRun = 2560;

// The 64 pixels from byte at on, the first one in the top bit; bytes past
// the row read as 0.
inline uint64_t loadPixels(const uint8_t* row, int32_t at, int32_t rowBytes) {
    uint64_t v = 0;
    if (rowBytes - at >= 8) {
        uint8_t b[8];
        memcpy(b, row + at, 8);
        for (int32_t i = 0; i < 8; ++i) v = (v << 8) | b[i];
        return v;
    }
    for (int32_t i = 0; at + i < rowBytes; ++i) v |= static_cast<uint64_t>(row[at + i]) << (56 - 8 * i);
    return v;
}

inline int32_t leadingZeros(uint64_t v) {  // v != 0
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index = 0;
    _BitScanReverse64(&index, v);
    return 63 - static_cast<int32_t>(index);
#else
    return __builtin_clzll(v);
#endif
}

// Length of the run that starts at pixel start and ends at the first pixel
// of the other colour or at width. flip turns the run's colour into 0 bits
// (0 for a run of 0 bits, all ones for a run of 1 bits), so that the run is
// a count of leading zeros, up to 64 pixels a step.
int32_t measureRun(const uint8_t* row, int32_t rowBytes, int32_t start, int32_t width, uint64_t flip) {
    int32_t pos = start;
    while (pos < width) {
        const int32_t shift = pos & 7;
        // The bits shifted in at the bottom read as the run's colour; they
        // lie past the 64 - shift pixels this step looks at.
        const uint64_t other = (loadPixels(row, pos >> 3, rowBytes) ^ flip) << shift;
        if (other != 0) {
            pos += leadingZeros(other);
            break;
        }
        pos += 64 - shift;
    }
    return (pos < width ? pos : width) - start;
}

// Code bits on their way out, most significant first. Bytes are stored four
// at a time; past the output capacity they are dropped.
struct CodeWriter {
    uint8_t* output;
    int32_t length;
    int32_t capacity;
    uint64_t bits;   // the low `count` bits are pending
    int32_t count;   // below 32 between codes
};

inline void storeByte(CodeWriter& w, uint8_t byte) {
    if (w.length < w.capacity) w.output[w.length++] = byte;
}

inline void writeCode(CodeWriter& w, uint32_t value, int32_t length) {
    w.bits = (w.bits << length) | value;
    w.count += length;
    if (w.count < 32) return;
    w.count -= 32;
    const uint32_t v = static_cast<uint32_t>(w.bits >> w.count);
    if (w.capacity - w.length >= 4) {
        uint8_t* to = w.output + w.length;
        to[0] = static_cast<uint8_t>(v >> 24);
        to[1] = static_cast<uint8_t>(v >> 16);
        to[2] = static_cast<uint8_t>(v >> 8);
        to[3] = static_cast<uint8_t>(v);
        w.length += 4;
        return;
    }
    for (int32_t shift = 24; shift >= 0; shift -= 8) storeByte(w, static_cast<uint8_t>(v >> shift));
}

// Pads the pending bits with zeros to a whole byte and stores them.
inline void finishRow(CodeWriter& w) {
    const int32_t pad = (8 - (w.count & 7)) & 7;
    w.bits <<= pad;
    w.count += pad;
    while (w.count > 0) {
        w.count -= 8;
        storeByte(w, static_cast<uint8_t>(w.bits >> w.count));
    }
    w.bits = 0;
}

void writeRun(CodeWriter& w, int32_t run, const uint8_t* codes, const uint8_t* lengths) {
    while (run > kLongestPlainRun) {
        writeCode(w, codes[kMhLastMakeUp], lengths[kMhLastMakeUp]);
        run -= kLargestMakeUpRun;
    }
    if (run >= kMhTerminatingCount) {
        const int32_t index = run / 64 + 63;
        writeCode(w, codes[index], lengths[index]);
        run -= 64 * (index - 63);
    }
    writeCode(w, codes[run], lengths[run]);
}

}  // namespace

int32_t mhEncoderStart(MhEncoder* encoder, int32_t width, int32_t blackFlag) {
    encoder->width = width > 0 ? width : 0;
    encoder->blackFlag = blackFlag ? 1 : 0;
    encoder->rowBytes = (encoder->width + 7) / 8;
    encoder->outputCapacity = 8 * encoder->rowBytes;
    encoder->bitBuffer = 0;
    encoder->freeBits = 8;
    return 1;
}

int32_t mhEncodeRow(MhEncoder* encoder, const uint8_t* row, int32_t length, int32_t stripIndex) {
    const int32_t width = encoder->width;
    const int32_t rowBytes = encoder->rowBytes;
    if (!row || !encoder->output || rowBytes <= 0) return 1;
    // White is bit value 0 unless the black flag says 0 is black.
    const uint64_t whiteFlip = encoder->blackFlag ? ~0ull : 0;
    const uint64_t blackFlip = ~whiteFlip;
    // Every row ends padded, so no bits are pending from an earlier call.
    CodeWriter w{encoder->output, encoder->outputLength, encoder->outputCapacity, 0, 0};
    for (int32_t consumed = 0; consumed + rowBytes <= length; consumed += rowBytes) {
        const uint8_t* bits = row + consumed;
        // Coding stops once the output is full: what follows would be dropped.
        int32_t sum = 0;
        while (sum < width && w.length < w.capacity) {
            const int32_t white = measureRun(bits, rowBytes, sum, width, whiteFlip);
            writeRun(w, white, kMhCodes.whiteCodes, kMhCodes.whiteLengths);
            if (sum + white >= width) break;
            const int32_t black = measureRun(bits, rowBytes, sum + white, width, blackFlip);
            writeRun(w, black, kMhCodes.blackCodes, kMhCodes.blackLengths);
            sum += white + black;
        }
        finishRow(w);
    }
    encoder->outputLength = w.length;
    return 1;
}

void mhEncoderFinish(MhEncoder* encoder) {
    // Rows end padded, so this stores nothing after mhEncodeRow.
    if (encoder->freeBits != 8 && encoder->outputLength < encoder->outputCapacity)
        encoder->output[encoder->outputLength++] = static_cast<uint8_t>(encoder->bitBuffer);
    encoder->bitBuffer = 0;
    encoder->freeBits = 8;
}
