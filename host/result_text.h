// What each result code of the exports means, for messages.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

namespace vxhost {

struct ResultMeaning {
    int32_t code;
    const char* text;
};

constexpr ResultMeaning kResultMeanings[] = {
    {VX_SUCCESS, "success"},
    {VX_NO, "not a supported TIFF"},
    {VX_ERR_NO_MEMORY, "out of memory"},
    {VX_ERR_SEEK, "a seek failed"},
    {VX_ERR_WRITE, "a write came back short"},
    {VX_ERR_READ, "a read came back short"},
    {VX_ERR_NO_FILE_NAME, "no file name"},
    {VX_ERR_NOT_TIFF, "no valid TIFF header or directory"},
    {VX_ERR_OPEN, "cannot be opened"},
    {VX_ERR_SUBSAMPLING, "YCbCr subsampling factor not supported"},
    {VX_ERR_LAYOUT, "layout not supported"},
    {VX_ERR_PARAMETER, "invalid parameter"},
    {VX_ERR_CREATE, "cannot be created"},
    {VX_ERR_COMPRESSION, "compression not supported"},
    {VX_ERR_BITS, "bits per pixel not supported for the format"},
    {VX_ERR_NO_STAMP, "holds no stamp"},
    {VX_ERR_LZW_STRING, "corrupt LZW data"},
    {VX_ERR_FIELD_TYPE, "field type does not fit the comment"},
};

// The meaning of a code, or "unknown result" for a code not in the table.
constexpr const char* resultMeaning(int32_t code) {
    for (const ResultMeaning& m : kResultMeanings)
        if (m.code == code) return m.text;
    return "unknown result";
}

}  // namespace vxhost
