// Modified Huffman ("CCITT", compression 2) row encoder.
#pragma once

#include <cstdint>

struct MhEncoder {
    const uint8_t* rowBuffer;   // the row to code
    uint8_t* output;            // output area, 8 x rowBytes
    int32_t rowBytes;
    uint16_t bitBuffer;
    uint16_t freeBits;          // 8 = empty
    uint16_t blackFlag;         // set: bit value 0 means black
    int32_t width;
    int32_t outputLength;       // bytes stored for the current row; reset by the caller
    int32_t outputCapacity;
};

int32_t mhEncoderStart(MhEncoder* encoder, int32_t width, int32_t blackFlag);
int32_t mhEncodeRow(MhEncoder* encoder, const uint8_t* row, int32_t length, int32_t stripIndex);
void mhEncoderFinish(MhEncoder* encoder);
