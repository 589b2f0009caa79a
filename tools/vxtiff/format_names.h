// The module's format identifiers as the tool names them.
#pragma once

#include <cstdint>
#include <string>

#include "tool_common.h"

#include "vxtiff/vxtiff.h"

namespace vxtool {

struct FormatName {
    int32_t id;
    const char* name;          // the --format spelling
    const char* description;
};

// Both lookups scan this table from the top and return the first match, so each identifier and
// each spelling needs one row of its own.
constexpr FormatName kFormatNames[] = {
    {FMT_TIF, "none", "uncompressed"},
    {FMT_TIF_LZW, "lzw", "LZW"},
    {FMT_CCITT, "ccitt", "CCITT modified Huffman"},
    {FMT_CCITT_G3_1D, "g3", "CCITT Group 3, one-dimensional"},
    {FMT_CCITT_G3_2D, "g3-2d", "CCITT Group 3, two-dimensional"},
    {FMT_CCITT_G4, "g4", "CCITT Group 4"},
    {FMT_TIF_CMYK, "cmyk", "CMYK, uncompressed"},
    {FMT_TIF_LZW_CMYK, "lzw-cmyk", "CMYK, LZW"},
    {FMT_TIF_PACKBITS, "packbits", "PackBits"},
    {FMT_TIF_PACKBITS_CMYK, "packbits-cmyk", "CMYK, PackBits"},
    {FMT_TIF_YCC, "ycc", "YCbCr, uncompressed"},
    {FMT_TIF_LZW_YCC, "lzw-ycc", "YCbCr, LZW"},
    {FMT_TIF_PACKBITS_YCC, "packbits-ycc", "YCbCr, PackBits"},
    {FMT_TIF_EXIF, "exif", "EXIF, uncompressed"},
    {FMT_TIF_EXIF_YCC, "exif-ycc", "EXIF, YCbCr"},
};

// Returns a pointer into the table, so nobody has to free it. An identifier without a row gives
// null, which the caller must check before reading name or description.
inline const FormatName* formatById(int32_t id) {
    for (const FormatName& f : kFormatNames)
        if (f.id == id) return &f;
    return nullptr;
}

// Only the --format spelling is compared, not the description, and letter case does not count:
// "LZW" and "lzw" find the same row. An unlisted name gives null.
inline const FormatName* formatByName(const std::string& name) {
    for (const FormatName& f : kFormatNames)
        if (sameNameIgnoringCase(name, f.name)) return &f;
    return nullptr;
}

// This and the predicates below list their identifiers by hand, apart from the table, so a new
// format needs its row and a place in each group it belongs to.
inline bool isFaxFormat(int32_t id) {
    return id == FMT_CCITT || id == FMT_CCITT_G3_1D || id == FMT_CCITT_G3_2D || id == FMT_CCITT_G4;
}
inline bool isCmykFormat(int32_t id) {
    return id == FMT_TIF_CMYK || id == FMT_TIF_LZW_CMYK || id == FMT_TIF_PACKBITS_CMYK;
}
// The groups overlap: FMT_TIF_EXIF_YCC is in this one and in the EXIF one, so a true answer here
// does not rule out the other.
inline bool isYccFormat(int32_t id) {
    return id == FMT_TIF_YCC || id == FMT_TIF_LZW_YCC || id == FMT_TIF_PACKBITS_YCC || id == FMT_TIF_EXIF_YCC;
}
inline bool isExifFormat(int32_t id) { return id == FMT_TIF_EXIF || id == FMT_TIF_EXIF_YCC; }

}  // namespace vxtool
