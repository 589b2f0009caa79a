// Deflate (zlib-wrapped) data, decoded a whole block at a time through
// libdeflate: a strip or tile is inflated into a buffer of its own rows.
#pragma once

#include <cstdint>

// Most bytes one stored byte of a Deflate stream can inflate to (a run of
// 258 bytes costs at least two bits).
constexpr uint64_t kDeflateGain = 1032;

// libdeflate's decompressor, which keeps no state between blocks.
struct DeflateDecoder {
    void* state = nullptr;
};

// False when the decompressor cannot be made.
bool deflateDecoderStart(DeflateDecoder* decoder);
void deflateDecoderEnd(DeflateDecoder* decoder);

enum class InflateResult {
    Done,      // the stream fitted: *produced bytes, perhaps fewer than asked
    TooLong,   // the stream inflates past outBytes; out holds nothing usable
    Damaged    // not a valid zlib stream; out holds nothing usable
};

// Inflates the zlib stream of inBytes bytes into out, never writing past
// outBytes.
InflateResult deflateDecodeBlock(DeflateDecoder* decoder, const uint8_t* in, uint32_t inBytes, uint8_t* out,
                                 uint32_t outBytes, uint32_t* produced);
