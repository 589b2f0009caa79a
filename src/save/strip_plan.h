// How a page is cut into strips, and the planned size of each strip.
#pragma once

#include <cstdint>

#include "frame/kernel_guard.h"

struct StripPlan {
    int32_t rowBytes;       // bytes of one row as written
    int32_t rowsPerStrip;
    int32_t stripCount;
    KernelBlock<uint32_t> byteCounts;  // one per strip: planned, then coded size
};

enum class StripCoding { None, PackBits, Lzw };

// Largest uncompressed page the writer takes on: strip offsets are 32-bit
// and the kernel's file positions stop at 2^31 - 1.
constexpr int64_t kMaxPageBytes = 0x7FFFFFFF;

// Bytes of one packed row of width pixels at bits per pixel.
constexpr int64_t packedRowBytes(int32_t bits, int32_t width) {
    return (int64_t(bits) * width + 7) / 8;
}

// Worst-case PackBits size of length input bytes: 129 for every started 128.
constexpr int64_t packBitsWorstBytes(int64_t length) { return (length + 127) / 128 * 129; }

// Strips of about 8 KiB (of worst-case coded data for PackBits); one strip
// for LZW; a page that would fit one strip is written a row per strip.
// 1, or -1 when the table cannot be allocated. rowBytes and height must be
// at least 1 and their product at most kMaxPageBytes.
int32_t planStrips(StripPlan* plan, int32_t rowBytes, int32_t height, StripCoding coding);

// One strip per row, each of rowBytes (the Modified Huffman layout).
int32_t planRowStrips(StripPlan* plan, int32_t rowBytes, int32_t height);
