// The format identifier of a page and its compression name, from the page's
// Compression, PhotometricInterpretation, T4Options and ExifIFD presence.
// Shared by the file query, the tag and comment queries and the save side.
#pragma once

#include <cstdint>

#include "tiff/tiff_codes.h"
#include "vxtiff/vxtiff.h"

namespace format_id {

struct FormatRule {
    int32_t compression;
    int32_t plain;   // photometric neither 5 nor 6
    int32_t cmyk;    // photometric 5 (tested before 6)
    int32_t ycc;     // photometric 6
    const char* compressionName;  // null: uncompressed, no name reported
};

// Fax compressions take one identifier whatever the photometric; Group 3 is
// refined by T4Options below.
constexpr FormatRule kFormatRules[] = {
    {1, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC, nullptr},
    {2, FMT_CCITT, FMT_CCITT, FMT_CCITT, "CCITT"},
    {3, FMT_CCITT_G3_1D, FMT_CCITT_G3_1D, FMT_CCITT_G3_1D, "CCITT Group 3 Fax"},
    {4, FMT_CCITT_G4, FMT_CCITT_G4, FMT_CCITT_G4, "CCITT Group 4 Fax"},
    {5, FMT_TIF_LZW, FMT_TIF_LZW_CMYK, FMT_TIF_LZW_YCC, "LZW"},
    {32773, FMT_TIF_PACKBITS, FMT_TIF_PACKBITS_CMYK, FMT_TIF_PACKBITS_YCC, "Run Length"},
#if VXTIFF_HAVE_JPEG
    {7, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC, "JPEG"},
    // Only pages that hold a whole JPEG stream are described (fltInfo checks).
    {6, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC, "Old-style JPEG"},
#endif
#if VXTIFF_HAVE_DEFLATE
    // Compressions beyond the fifteen identifiers report those of the
    // uncompressed family, and their own name.
    {8, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC, "Deflate"},
    {32946, FMT_TIF, FMT_TIF_CMYK, FMT_TIF_YCC, "Deflate"},
#endif
};

constexpr const FormatRule* findRule(int32_t compression) {
    for (const FormatRule& rule : kFormatRules)
        if (rule.compression == compression) return &rule;
    return nullptr;
}

}  // namespace format_id

// The identifier, or 0 when the compression has none.
constexpr int32_t formatIdentifier(int32_t compression, int32_t photometric, int32_t t4Options,
                                   bool exif) {
    const format_id::FormatRule* rule = format_id::findRule(compression);
    if (rule == nullptr) return 0;
    if (compression == kCompressionGroup3 && (t4Options & kT4TwoDimensional)) return FMT_CCITT_G3_2D;
    if (photometric == kPhotometricSeparated) return rule->cmyk;
    const bool ycc = photometric == kPhotometricYCbCr;
    // An ExifIFD entry changes only the uncompressed family's non-CMYK identifiers.
    if (rule->plain == FMT_TIF && exif) return ycc ? FMT_TIF_EXIF_YCC : FMT_TIF_EXIF;
    return ycc ? rule->ycc : rule->plain;
}

// The name fltInfo reports, or null for uncompressed pages and unknown compressions.
constexpr const char* compressionName(int32_t compression) {
    const format_id::FormatRule* rule = format_id::findRule(compression);
    return rule ? rule->compressionName : nullptr;
}

// True for the fifteen identifiers of the module's formats.
constexpr bool isKnownFormat(int32_t format) {
    constexpr int32_t kKnown[] = {FMT_TIF, FMT_TIF_LZW, FMT_CCITT, FMT_CCITT_G3_1D,
                                  FMT_CCITT_G3_2D, FMT_CCITT_G4, FMT_TIF_CMYK,
                                  FMT_TIF_LZW_CMYK, FMT_TIF_PACKBITS, FMT_TIF_PACKBITS_CMYK,
                                  FMT_TIF_YCC, FMT_TIF_LZW_YCC, FMT_TIF_PACKBITS_YCC,
                                  FMT_TIF_EXIF, FMT_TIF_EXIF_YCC};
    for (int32_t known : kKnown)
        if (known == format) return true;
    return false;
}

static_assert(formatIdentifier(1, 6, 0, true) == FMT_TIF_EXIF_YCC, "EXIF YCbCr");
static_assert(formatIdentifier(1, 5, 0, true) == FMT_TIF_CMYK, "EXIF keeps CMYK");
static_assert(formatIdentifier(3, 2, 5, false) == FMT_CCITT_G3_2D, "two-dimensional Group 3");
static_assert(formatIdentifier(34712, 1, 0, false) == 0, "JPEG 2000 has no identifier");
