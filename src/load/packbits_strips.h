// PackBits (compression 32773) pages: the row decoder of codec/packbits run
// over every strip or tile through the shared traversal.
#pragma once

#include <cstdint>

#include "load/page_source.h"

// Input buffer of a PackBits page (no larger than the file): the file is read
// in pieces as large as the other strip readers', since a photo's PackBits
// data is as long as its pixels and every read call has its own cost.
constexpr int32_t kPackBitsInputBytes = 128 * 1024;

// Decodes and delivers every row of a PackBits page: 1, -1, -12 or the sink's
// value other than 1.
int32_t loadPackBitsStrips(const PageLoad& load);

// The same for a plane of 8-bit samples packed in rows of another length (a
// chroma plane that the encoder packed in rows of the page's width): what a
// run or literal makes past a row starts the next one.
int32_t loadPackBitsPlaneStrips(const PageLoad& load);
