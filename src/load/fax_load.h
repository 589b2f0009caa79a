// Group 3 and Group 4 pages go to the fax codec library.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// Describes the page and its strips to faxDecode and returns its result.
int32_t loadFaxPage(LoadRequest* request, int32_t file, TiffDirectory* directory,
                    BitmapDescriptor* target, RowCallback sink, VxHostParam sinkData);
