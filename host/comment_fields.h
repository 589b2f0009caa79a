// The comments a page can carry, by comment index: text tags of the page,
// EXIF fields and GPS fields, with the kind fltComment returns them in and the
// field type and length a save accepts (-1: any length).
#pragma once

#include <cstdint>
#include <cstring>

namespace vxhost {

// Ties each comment index to the tag, type and length its value has in a TIFF or EXIF directory,
// so that code handling comments works from one table instead of a case per tag. The kind is
// coarser than the field type: Bytes covers ASCII, BYTE and UNDEFINED fields, Rationals covers
// signed and unsigned fractions, and Short stands for SHORT alone. Code that walks the table picks
// its group by index range, as the page walk does with indices up to 9.
enum class CommentKind { Bytes, Rationals, Short };

// TIFF field types the comments use.
enum : uint16_t { FIELD_BYTE = 1, FIELD_ASCII = 2, FIELD_SHORT = 3, FIELD_RATIONAL = 5,
                  // UNDEFINED data is raw bytes with no closing zero, so ExifVersion has 4 bytes
                  // for four characters, while an ASCII length counts the zero. The signed
                  // rational serves values that can be negative, such as ExposureBiasValue.
                  FIELD_UNDEFINED = 7, FIELD_SRATIONAL = 10 };

// Kind and fieldType describe the same value and must agree: a Rationals row needs one of the two
// rational types.
struct CommentField {
    // Not the position in the array: no row has an index from 10 to 20, so index 21 stands at
    // position 10. Search for it, never subscript with it.
    uint32_t index;
    // Has meaning only within its own directory; the GPS tags are the small numbers 0 to 26.
    uint16_t tag;
    // Must differ from the other names in more than letter case, because the lookup by name
    // accepts any case.
    const char* name;
    CommentKind kind;
    uint16_t fieldType;
    // The length of the whole value in bytes, not a count of values: 8 is one rational (two 32-bit
    // numbers), 24 is three, as in degrees, minutes and seconds.
    int32_t bytes;
};

// Indices 0 to 9 must stay the page's text tags, since textCommentsIn uses them as bit numbers in
// a 16-bit mask. Each source file including this header gets its own copy of the table, so compare
// fields by index, not by address.
constexpr CommentField kCommentFields[] = {
    {0, 315, "Artist", CommentKind::Bytes, FIELD_ASCII, -1},
    {1, 33432, "Copyright", CommentKind::Bytes, FIELD_ASCII, -1},
    {2, 306, "DateTime", CommentKind::Bytes, FIELD_ASCII, -1},
    {3, 270, "ImageDescription", CommentKind::Bytes, FIELD_ASCII, -1},
    {4, 316, "HostComputer", CommentKind::Bytes, FIELD_ASCII, -1},
    {5, 271, "Make", CommentKind::Bytes, FIELD_ASCII, -1},
    {6, 272, "Model", CommentKind::Bytes, FIELD_ASCII, -1},
    {7, 269, "DocumentName", CommentKind::Bytes, FIELD_ASCII, -1},
    {8, 285, "PageName", CommentKind::Bytes, FIELD_ASCII, -1},
    {9, 305, "Software", CommentKind::Bytes, FIELD_ASCII, -1},
    {21, 36864, "ExifVersion", CommentKind::Bytes, FIELD_UNDEFINED, 4},
    {22, 36867, "DateTimeOriginal", CommentKind::Bytes, FIELD_ASCII, 20},
    {23, 36868, "DateTimeDigitized", CommentKind::Bytes, FIELD_ASCII, 20},
    {24, 37377, "ShutterSpeedValue", CommentKind::Rationals, FIELD_SRATIONAL, 8},
    {25, 37378, "ApertureValue", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {26, 37379, "BrightnessValue", CommentKind::Rationals, FIELD_SRATIONAL, 8},
    {27, 37380, "ExposureBiasValue", CommentKind::Rationals, FIELD_SRATIONAL, 8},
    {28, 37381, "MaxApertureValue", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {29, 37382, "SubjectDistance", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {30, 37383, "MeteringMode", CommentKind::Short, FIELD_SHORT, 2},
    {31, 37384, "LightSource", CommentKind::Short, FIELD_SHORT, 2},
    {32, 37385, "Flash", CommentKind::Short, FIELD_SHORT, 2},
    {33, 37386, "FocalLength", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {34, 33434, "ExposureTime", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {35, 33437, "FNumber", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {36, 37500, "MakerNote", CommentKind::Bytes, FIELD_UNDEFINED, -1},
    {37, 37510, "UserComment", CommentKind::Bytes, FIELD_UNDEFINED, -1},
    {38, 37520, "SubsecTime", CommentKind::Bytes, FIELD_ASCII, -1},
    {39, 37521, "SubsecTimeOriginal", CommentKind::Bytes, FIELD_ASCII, -1},
    {40, 37522, "SubsecTimeDigitized", CommentKind::Bytes, FIELD_ASCII, -1},
    {41, 0, "GPSVersionID", CommentKind::Bytes, FIELD_BYTE, 4},
    {42, 1, "GPSLatitudeRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {43, 2, "GPSLatitude", CommentKind::Rationals, FIELD_RATIONAL, 24},
    {44, 3, "GPSLongitudeRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {45, 4, "GPSLongitude", CommentKind::Rationals, FIELD_RATIONAL, 24},
    {46, 5, "GPSAltitudeRef", CommentKind::Bytes, FIELD_BYTE, 1},
    {47, 6, "GPSAltitude", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {48, 7, "GPSTimeStamp", CommentKind::Rationals, FIELD_RATIONAL, 24},
    {49, 8, "GPSSatellites", CommentKind::Bytes, FIELD_ASCII, -1},
    {50, 9, "GPSStatus", CommentKind::Bytes, FIELD_ASCII, 2},
    {51, 10, "GPSMeasureMode", CommentKind::Bytes, FIELD_ASCII, 2},
    {52, 11, "GPSDOP", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {53, 12, "GPSSpeedRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {54, 13, "GPSSpeed", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {55, 14, "GPSTrackRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {56, 15, "GPSTrack", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {57, 16, "GPSImgDirectionRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {58, 17, "GPSImgDirection", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {59, 18, "GPSMapDatum", CommentKind::Bytes, FIELD_ASCII, -1},
    {60, 19, "GPSDestLatitudeRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {61, 20, "GPSDestLatitude", CommentKind::Rationals, FIELD_RATIONAL, 24},
    {62, 21, "GPSDestLongitudeRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {63, 22, "GPSDestLongitude", CommentKind::Rationals, FIELD_RATIONAL, 24},
    {64, 23, "GPSDestBearingRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {65, 24, "GPSDestBearing", CommentKind::Rationals, FIELD_RATIONAL, 8},
    {66, 25, "GPSDestDistanceRef", CommentKind::Bytes, FIELD_ASCII, 2},
    {67, 26, "GPSDestDistance", CommentKind::Rationals, FIELD_RATIONAL, 8},
};

// The field of a name (exact spelling, or any letter case), or null.
const CommentField* commentFieldNamed(const char* name);

}  // namespace vxhost
