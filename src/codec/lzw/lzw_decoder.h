// LZW decoder: resumable, a requested number of bytes per call, reading its
// input through an LzwWindow (codecBuffer, codecCount, codecSize)
// and refilling it from the thread's stream.
#pragma once

#include <cstdint>

#include "codec/lzw/lzw_window.h"

struct LzwDecoder;  // defined in lzw_decoder.cpp; allocated by lzwDecoderStart

// Allocates the decoder when *decoder is null, else restarts it for a new strip.
// 1, or -1 when the block cannot be allocated.
int32_t lzwDecoderStart(LzwWindow* directory, LzwDecoder** decoder);
// Stores exactly count bytes into destination: 1, or -77 for a string that
// does not fit the stack.
int32_t lzwDecodeRow(LzwWindow* directory, uint8_t* destination, int32_t count,
                     LzwDecoder* decoder);
// The next count bytes where they lie in the decoder's history, in place of
// lzwDecodeRow: only once the strip is decoded to its end (a request that
// finds no bytes ready decodes on, as lzwDecodeRow would, so a small strip
// is decoded whole by its first) and all of them are there; null otherwise,
// with nothing taken (lzwDecodeRow then stores them, and returns a failure
// the decoding met). They stay as they are until the next lzwDecoderStart.
uint8_t* lzwDecodedBytes(LzwWindow* directory, LzwDecoder* decoder, int32_t count);
// Optional, right after lzwDecoderStart: the strip holds stripBytes bytes in
// all (those already in the window included). Without it, refills go on
// until the file ends.
void lzwDecoderLimitInput(LzwWindow* directory, LzwDecoder* decoder, uint32_t stripBytes);
// Optional, right after lzwDecoderStart: the strip decodes to about
// decodedBytes bytes. The history is then made large enough to hold a whole
// table's strings of such a strip, within a fixed bound; speed only.
void lzwDecoderSizeHistory(LzwDecoder* decoder, uint64_t decodedBytes);
// The next code; -1 once the input is used up.
int32_t lzwReadCode(LzwWindow* directory, LzwDecoder* decoder);
// Frees the block (null is fine).
void lzwDecoderFree(LzwDecoder* decoder);
