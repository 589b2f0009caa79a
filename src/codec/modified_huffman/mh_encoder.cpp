// Modified Huffman (compression 2) row encoder: alternating white and black
// runs, starting with white, as T.4 one-dimensional codes without EOLs; each
// row is padded with zero bits to a whole byte.
#include "codec/modified_huffman/mh_encoder.h"

#include "codec/modified_huffman/mh_code_tables.h"

namespace {

struct RunTable {
    uint8_t counts[256];
};

// For each byte value, how many bits from the most significant one have the
// given value before the first bit of the other value.
constexpr RunTable makeRunTable(int32_t bitValue) {
    RunTable t{};
    for (int32_t v = 0; v < 256; ++v) {
        int32_t n = 0;
        while (n < 8 && ((v >> (7 - n)) & 1) == bitValue) ++n;
        t.counts[v] = static_cast<uint8_t>(n);
    }
    return t;
}

constexpr RunTable kZeroRuns = makeRunTable(0);
constexpr RunTable kOneRuns = makeRunTable(1);

constexpr int32_t kLongestPlainRun = 2623;  // 2560 + 63: one make-up code and a terminating code

// Length of the run of table's colour that starts at bit start.
int32_t measureRun(const uint8_t* row, int32_t start, int32_t widthBits, const uint8_t* table) {
    int32_t left = widthBits - start;
    if (left <= 0) return 0;
    int32_t at = start / 8;
    int32_t run = 0;
    const int32_t offset = start % 8;
    if (offset != 0) {
        int32_t inByte = table[(row[at] << offset) & 0xFF];
        int32_t room = 8 - offset < left ? 8 - offset : left;
        if (inByte < room) return inByte;
        run = room;
        left -= room;
        ++at;
    }
    while (left >= 8) {
        const int32_t n = table[row[at]];
        run += n;
        if (n < 8) return run;
        left -= 8;
        ++at;
    }
    if (left > 0) {
        const int32_t n = table[row[at]];
        run += n < left ? n : left;
    }
    return run;
}

void storeByte(MhEncoder* e) {
    if (e->outputLength < e->outputCapacity) e->output[e->outputLength++] = static_cast<uint8_t>(e->bitBuffer);
    e->bitBuffer = 0;
    e->freeBits = 8;
}

void writeCode(MhEncoder* e, uint32_t value, int32_t length) {
    while (e->freeBits < length) {
        length -= e->freeBits;
        e->bitBuffer = static_cast<uint16_t>(e->bitBuffer | ((value >> length) & kLowBitMask32[e->freeBits]));
        storeByte(e);
    }
    e->freeBits = static_cast<uint16_t>(e->freeBits - length);
    e->bitBuffer = static_cast<uint16_t>(e->bitBuffer | ((value & kLowBitMask32[length]) << e->freeBits));
    if (e->freeBits == 0) storeByte(e);
}

void writeRun(MhEncoder* e, int32_t run, const uint8_t* codes, const uint8_t* lengths) {
    while (run > kLongestPlainRun) {
        writeCode(e, codes[kMhLastMakeUp], lengths[kMhLastMakeUp]);
        run -= 2560;
    }
    if (run >= kMhTerminatingCount) {
        const int32_t index = run / 64 + 63;
        writeCode(e, codes[index], lengths[index]);
        run -= 64 * (index - 63);
    }
    writeCode(e, codes[run], lengths[run]);
}

bool outputFull(const MhEncoder* e) { return e->outputLength >= e->outputCapacity; }

}  // namespace

int32_t mhEncoderStart(MhEncoder* encoder, int32_t width, int32_t blackFlag) {
    encoder->width = width > 0 ? width : 0;
    encoder->blackFlag = blackFlag ? 1 : 0;
    encoder->rowBytes = (encoder->width + 7) / 8;
    encoder->outputCapacity = 8 * encoder->rowBytes;
    encoder->whiteRuns = blackFlag ? kOneRuns.counts : kZeroRuns.counts;
    encoder->blackRuns = blackFlag ? kZeroRuns.counts : kOneRuns.counts;
    encoder->bitBuffer = 0;
    encoder->freeBits = 8;
    return 1;
}

int32_t mhEncodeRow(MhEncoder* encoder, const uint8_t* row, int32_t length, int32_t stripIndex) {
    const int32_t width = encoder->width;
    const int32_t rowBytes = encoder->rowBytes;
    if (!row || !encoder->output || rowBytes <= 0) return 1;
    for (int32_t consumed = 0; consumed + rowBytes <= length; consumed += rowBytes) {
        const uint8_t* bits = row + consumed;
        int32_t sum = 0;
        while (sum < width && !outputFull(encoder)) {
            const int32_t white = measureRun(bits, sum, width, encoder->whiteRuns);
            writeRun(encoder, white, kMhCodes.whiteCodes, kMhCodes.whiteLengths);
            if (sum + white >= width || outputFull(encoder)) break;
            const int32_t black = measureRun(bits, sum + white, width, encoder->blackRuns);
            writeRun(encoder, black, kMhCodes.blackCodes, kMhCodes.blackLengths);
            if (black == 0) break;  // cannot happen: a white run ends on a black bit
            sum += white + black;
        }
        if (encoder->freeBits != 8) storeByte(encoder);
    }
    return 1;
}

void mhEncoderFinish(MhEncoder* encoder) {
    if (encoder->freeBits != 8) storeByte(encoder);
}
