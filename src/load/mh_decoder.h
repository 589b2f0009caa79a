// Modified Huffman ("CCITT", compression 2) row decoder: one-dimensional T.4
// codes without EOLs, each row starting on a byte boundary.
#pragma once

#include <cstdint>

struct MhDecoder {
    uint8_t* rows;                // output buffer; rows are rowBytes apart
    const uint8_t* input;         // where decoding starts (kept between calls when streaming)
    int32_t rowBytes;
    const uint8_t* whiteLengths;
    const uint8_t* blackLengths;
    uint8_t* whiteLookup;         // 8192 entries each
    uint8_t* blackLookup;
    int32_t rowPixels;
};

// Allocates and fills the two lookup tables: 1, or -1.
int32_t initMhDecoder(MhDecoder* decoder);
void freeMhDecoder(MhDecoder* decoder);
// Decodes up to rowCount rows into rows, reading the thread's stream
// (ThreadState buffer, bufferCount, bufferSize, streaming, file); returns the
// number of complete rows.
int32_t decodeMhRows(MhDecoder* decoder, int32_t rowCount);
void reverseBits(uint8_t* buffer, int32_t length);
