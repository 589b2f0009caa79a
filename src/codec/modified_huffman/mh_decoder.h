// Modified Huffman ("CCITT", compression 2) row decoder: one-dimensional T.4
// codes without EOLs, each row starting on a byte boundary.
#pragma once

#include <cstdint>

constexpr uint16_t kMhInvalidEntry = 0xFFFF;

struct MhDecoder {
    uint8_t* rows;                // output buffer; rows are rowBytes apart
    const uint8_t* input;         // where decoding starts (kept between calls when streaming)
    int32_t rowBytes;
    const uint8_t* whiteLengths;
    const uint8_t* blackLengths;
    // 8192 entries each, indexed by the next 13 bits: the code's length << 8
    // | its index, so that one access gives both; kMhInvalidEntry: no code.
    uint16_t* whiteLookup;
    uint16_t* blackLookup;
    int32_t rowPixels;
    bool lsbFirst;                // FillOrder 2: bytes refilled from the file are bit-reversed
};

// The bytes the decoder reads, owned by its caller: a buffer and, when
// streaming, the file it is topped up from.
struct MhStream {
    int32_t file;
    uint8_t* buffer;
    int32_t size;     // capacity of buffer
    int32_t count;    // bytes from the decoder's input on that are not yet decoded
    bool streaming;   // the buffer is topped up from file as it runs out
};

// Allocates and fills the two lookup tables: 1, or -1.
int32_t initMhDecoder(MhDecoder* decoder);
void freeMhDecoder(MhDecoder* decoder);
// Decodes up to rowCount rows into rows, reading stream; returns the number
// of complete rows.
//
// Not streaming: the count bytes from input (which lies inside buffer) are
// the whole strip; every call starts at input and leaves input and count as
// they were. Bits past them read as zeros, and a code that
// needs them ends the call (the row is incomplete).
// Streaming: input and count are the unread bytes and are saved back;
// when fewer than three are left, they move to the buffer's start and the
// buffer is topped up from file.
// A run that would pass the row's end ends that row (it counts as complete,
// pixels after the last run that fits stay white); the next row begins at
// the byte boundary after the overlong code.
int32_t decodeMhRows(MhDecoder* decoder, MhStream* stream, int32_t rowCount);
void reverseBits(uint8_t* buffer, int32_t length);
