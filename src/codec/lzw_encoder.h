// LZW encoder: the rows of one page into one LZW strip, written through the
// thread's stream file; the output buffer is the context's codecBuffer.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

struct LzwCompressor;  // defined in lzw_encoder.cpp

int32_t lzwCompressStart(TiffDirectory* context, LzwCompressor** compressor);
int32_t lzwCompressRow(TiffDirectory* context, const uint8_t* row, int32_t length,
                       LzwCompressor* compressor);
int32_t lzwCompressFinish(TiffDirectory* context, LzwCompressor* compressor);
void lzwPutCode(TiffDirectory* context, int32_t code, LzwCompressor* compressor);
void lzwCompressorFree(LzwCompressor* compressor);
