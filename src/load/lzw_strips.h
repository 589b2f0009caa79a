// LZW (compression 5) pages: every strip or tile decoded with the LZW
// decoder, the horizontal predictor undone, rows converted and delivered
// through the shared traversal of load/row_pipeline.h.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "load/page_source.h"

// 1 when every row was delivered; the sink's value other than 1; -1 out of
// memory; -12 for a YCbCr page without 24 bits per pixel; -77 corrupt LZW
// data. The file stays open.
int32_t loadLzwStrips(const PageLoad& load);
