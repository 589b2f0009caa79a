// The word the save driver hands to the directory writer.
#pragma once

#include <cstdint>

enum : uint32_t {
    WRITE_NEW_FILE = 1,  // the page starts a new file: the header comes first
    WRITE_CMYK = 2,
    WRITE_YCBCR = 4,
    WRITE_EXIF = 8
};
