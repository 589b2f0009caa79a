// Group 3 and Group 4 pages go to the fax codec library.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "load/page_source.h"
#include "vxfax.h"

// Describes the page and its strips to faxDecode and returns its result.
int32_t loadFaxPage(const PageLoad& load);

// A tiled page (tiles not as wide as the target): each tile decoded on its
// own into a band of rows, delivered a row at a time like a stripped page.
int32_t loadFaxTiles(const PageLoad& load);

// The two records loadFaxPage hands to faxDecode: 1, or -15 for a compression
// other than 3 and 4. The strip tables stay the directory's.
int32_t describeFaxPage(const TiffDirectory* directory, const BitmapDescriptor* target,
                        FaxPageRecord* page, FaxStripLayout* strips);
