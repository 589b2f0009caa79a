// Deflate (compression 8 and 32946) pages: every strip or tile inflated whole,
// the horizontal predictor undone, rows converted and delivered through the
// shared traversal.
#pragma once

#include <cstdint>

#include "load/page_source.h"

// 1 when every row was delivered; the sink's value other than 1; -1 out of
// memory; -12 for a YCbCr page without 24 bits per pixel. Damaged strips
// deliver blank rows. maxStripBytes is the largest strip, at most the file's
// size. The file stays open.
int32_t loadDeflateStrips(const PageLoad& load);
