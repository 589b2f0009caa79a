// PackBits (compression 32773) row decoder over an input buffer refilled
// from the file.
#pragma once

#include <cstdint>

// The input of one strip: a buffer refilled from the file, never beyond the
// strip's byte count.
struct PackBitsInput {
    int32_t file;
    uint8_t* buffer;
    int32_t capacity;    // size of buffer
    int32_t position;    // next byte to take
    int32_t valid;       // bytes of buffer that hold strip data
    uint32_t stripLeft;  // bytes of the strip not yet read into buffer
    // What the buffer holds of the file: refills read a whole buffer, so the
    // bytes after a strip may already be there when the next strip begins.
    int64_t bufferOffset;  // file offset of buffer[0]; -1 when unknown
    int32_t bufferFilled;  // bytes of buffer read from the file
    int64_t fileOffset;    // where the file stands; -1 when unknown
    bool lsbFirst = false; // FillOrder 2: bytes are reversed as they are read
};

// Positions input at the start of a strip of byteCount bytes (the file
// already stands at its offset).
void startPackBitsStrip(PackBitsInput* input, uint32_t byteCount);

// Positions input at the strip of byteCount bytes at offset: from the bytes
// already buffered when the strip starts among them, else by a seek. False
// when the seek fails.
bool beginPackBitsStripAt(PackBitsInput* input, uint32_t offset, uint32_t byteCount);

// Decodes one row of rowBytes bytes. Runs and literals that go past the row
// still count in full but are not stored; when the strip's data ends the row
// stops. Returns the compressed bytes consumed; *stored, when given, receives
// the bytes of the row that were decoded. The bytes past them hold nothing
// meaningful: whole runs and literals are copied in pieces of up to
// kPackBitsLongestRun bytes wherever the row has room for them.
int32_t readPackBitsRow(uint8_t* row, int32_t rowBytes, PackBitsInput* input, int32_t* stored = nullptr);

// As readPackBitsRow, but the bytes of a run or literal past rowBytes are
// stored too, as far as room (at least rowBytes) reaches; nothing is written
// past room.
int32_t readPackBitsSpan(uint8_t* row, int32_t rowBytes, int32_t room, PackBitsInput* input,
                         int32_t* stored = nullptr);

// The most bytes one run or literal makes.
constexpr int32_t kPackBitsLongestRun = 128;
