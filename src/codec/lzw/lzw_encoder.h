// LZW encoder: the rows of one page into one LZW strip, written through the
// thread's stream file; the output buffer is the window's codecBuffer.
#pragma once

#include <cstdint>

#include "codec/lzw/lzw_window.h"

struct LzwCompressor;  // defined in lzw_encoder.cpp

// 1, or -1 when the block cannot be allocated or the context has no output
// buffer of at least 4 bytes.
int32_t lzwCompressStart(LzwWindow* context, LzwCompressor** compressor);
// 1, or -5 once a buffer flush has written fewer bytes than asked.
int32_t lzwCompressRow(LzwWindow* context, const uint8_t* row, int32_t length,
                       LzwCompressor* compressor);
// Appends the last codes and writes the buffer: 1, or -5 as above.
int32_t lzwCompressFinish(LzwWindow* context, LzwCompressor* compressor);
// Bytes written to the file since the start (the strip's coded size once
// finished).
int64_t lzwCompressedBytes(const LzwCompressor* compressor);
void lzwCompressorFree(LzwCompressor* compressor);
