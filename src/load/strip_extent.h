// Where a page's stored strips (or tiles) lie in its file, as far as the
// file reaches.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// Whether the strip's offset lies inside the file (strip below stripCount).
bool stripInFile(const TiffDirectory* directory, int64_t strip);

// The strip's usable extent: its byte count clamped to the file, 0 when the
// offset is 0 or outside the file.
uint32_t stripBytesInFile(const TiffDirectory* directory, int32_t strip);
