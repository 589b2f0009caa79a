// The comment index (0-9 text tags of the page, 21-40 EXIF fields, 41-67 GPS
// fields) and the field table the save side writes EXIF and GPS fields by.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "tiff/tiff_codes.h"
#include "vxtiff/vxtiff.h"

enum class CommentKind : uint8_t {
    None,       // not a comment index
    Bytes,      // texts and byte strings, returned as stored
    Rationals,  // pairs of 32-bit numbers, returned as stored
    Short       // one 16-bit number, returned in machine order
};

struct CommentEntry {
    uint16_t tag;  // in the page's IFD (0-9), the EXIF IFD (21-40) or the GPS IFD (41-67)
    const char* name;
    CommentKind kind;
};

constexpr uint32_t kFirstExifComment = 21;
constexpr uint32_t kFirstGpsComment = 41;

constexpr CommentEntry kCommentEntries[COMMENT_COUNT] = {
    {315, "Artist", CommentKind::Bytes},
    {33432, "Copyright", CommentKind::Bytes},
    {306, "DateTime", CommentKind::Bytes},
    {270, "ImageDescription", CommentKind::Bytes},
    {316, "HostComputer", CommentKind::Bytes},
    {271, "Make", CommentKind::Bytes},
    {272, "Model", CommentKind::Bytes},
    {269, "DocumentName", CommentKind::Bytes},
    {285, "PageName", CommentKind::Bytes},
    {305, "Software", CommentKind::Bytes},
    // 10 to 20 are not used
    {0, nullptr, CommentKind::None}, {0, nullptr, CommentKind::None},
    {0, nullptr, CommentKind::None}, {0, nullptr, CommentKind::None},
    {0, nullptr, CommentKind::None}, {0, nullptr, CommentKind::None},
    {0, nullptr, CommentKind::None}, {0, nullptr, CommentKind::None},
    {0, nullptr, CommentKind::None}, {0, nullptr, CommentKind::None},
    {0, nullptr, CommentKind::None},
    // EXIF
    {36864, "ExifVersion", CommentKind::Bytes},
    {36867, "DateTimeOriginal", CommentKind::Bytes},
    {36868, "DateTimeDigitized", CommentKind::Bytes},
    {37377, "ShutterSpeedValue", CommentKind::Rationals},
    {37378, "ApertureValue", CommentKind::Rationals},
    {37379, "BrightnessValue", CommentKind::Rationals},
    {37380, "ExposureBiasValue", CommentKind::Rationals},
    {37381, "MaxApertureValue", CommentKind::Rationals},
    {37382, "SubjectDistance", CommentKind::Rationals},
    {37383, "MeteringMode", CommentKind::Short},
    {37384, "LightSource", CommentKind::Short},
    {37385, "Flash", CommentKind::Short},
    {37386, "FocalLength", CommentKind::Rationals},
    {33434, "ExposureTime", CommentKind::Rationals},
    {33437, "FNumber", CommentKind::Rationals},
    {37500, "MakerNote", CommentKind::Bytes},
    {37510, "UserComment", CommentKind::Bytes},
    {37520, "SubsecTime", CommentKind::Bytes},
    {37521, "SubsecTimeOriginal", CommentKind::Bytes},
    {37522, "SubsecTimeDigitized", CommentKind::Bytes},
    // GPS: the tag is the index minus 41
    {0, "GPSVersionID", CommentKind::Bytes},
    {1, "GPSLatitudeRef", CommentKind::Bytes},
    {2, "GPSLatitude", CommentKind::Rationals},
    {3, "GPSLongitudeRef", CommentKind::Bytes},
    {4, "GPSLongitude", CommentKind::Rationals},
    {5, "GPSAltitudeRef", CommentKind::Bytes},
    {6, "GPSAltitude", CommentKind::Rationals},
    {7, "GPSTimeStamp", CommentKind::Rationals},
    {8, "GPSSatellites", CommentKind::Bytes},
    {9, "GPSStatus", CommentKind::Bytes},
    {10, "GPSMeasureMode", CommentKind::Bytes},
    {11, "GPSDOP", CommentKind::Rationals},
    {12, "GPSSpeedRef", CommentKind::Bytes},
    {13, "GPSSpeed", CommentKind::Rationals},
    {14, "GPSTrackRef", CommentKind::Bytes},
    {15, "GPSTrack", CommentKind::Rationals},
    {16, "GPSImgDirectionRef", CommentKind::Bytes},
    {17, "GPSImgDirection", CommentKind::Rationals},
    {18, "GPSMapDatum", CommentKind::Bytes},
    {19, "GPSDestLatitudeRef", CommentKind::Bytes},
    {20, "GPSDestLatitude", CommentKind::Rationals},
    {21, "GPSDestLongitudeRef", CommentKind::Bytes},
    {22, "GPSDestLongitude", CommentKind::Rationals},
    {23, "GPSDestBearingRef", CommentKind::Bytes},
    {24, "GPSDestBearing", CommentKind::Rationals},
    {25, "GPSDestDistanceRef", CommentKind::Bytes},
    {26, "GPSDestDistance", CommentKind::Rationals},
};

// The save side's field table: (field type, value length in bytes; -1 any
// length) for indices 21 to 67 in order, EXIF block first (index i at pair
// i - 21), one pair that belongs to no index, then the GPS block (index i at
// pair i - 20); behind the pairs the ExifVersion every written EXIF IFD carries.
struct CommentFieldTable {
    int32_t pairs[48][2];
    char exifVersion[4];
};

constexpr CommentFieldTable kCommentFieldTable = {
    {
        // EXIF, indices 21 to 40
        {TYPE_UNDEFINED, 4}, {TYPE_ASCII, 20}, {TYPE_ASCII, 20},
        {TYPE_SRATIONAL, 8}, {TYPE_RATIONAL, 8}, {TYPE_SRATIONAL, 8}, {TYPE_SRATIONAL, 8},
        {TYPE_RATIONAL, 8}, {TYPE_RATIONAL, 8},
        {TYPE_SHORT, 2}, {TYPE_SHORT, 2}, {TYPE_SHORT, 2},
        {TYPE_RATIONAL, 8}, {TYPE_RATIONAL, 8}, {TYPE_RATIONAL, 8},
        {TYPE_UNDEFINED, -1}, {TYPE_UNDEFINED, -1},
        {TYPE_ASCII, -1}, {TYPE_ASCII, -1}, {TYPE_ASCII, -1},
        // belongs to no index
        {TYPE_ASCII, -1},
        // GPS, indices 41 to 67
        {TYPE_BYTE, 4}, {TYPE_ASCII, 2}, {TYPE_RATIONAL, 24}, {TYPE_ASCII, 2},
        {TYPE_RATIONAL, 24}, {TYPE_BYTE, 1}, {TYPE_RATIONAL, 8}, {TYPE_RATIONAL, 24},
        {TYPE_ASCII, -1}, {TYPE_ASCII, 2}, {TYPE_ASCII, 2}, {TYPE_RATIONAL, 8},
        {TYPE_ASCII, 2}, {TYPE_RATIONAL, 8}, {TYPE_ASCII, 2}, {TYPE_RATIONAL, 8},
        {TYPE_ASCII, 2}, {TYPE_RATIONAL, 8}, {TYPE_ASCII, -1}, {TYPE_ASCII, 2},
        {TYPE_RATIONAL, 24}, {TYPE_ASCII, 2}, {TYPE_RATIONAL, 24}, {TYPE_ASCII, 2},
        {TYPE_RATIONAL, 8}, {TYPE_ASCII, 2}, {TYPE_RATIONAL, 8},
    },
    {'0', '1', '1', '0'},
};

// ---- accessors --------------------------------------------------------------

constexpr bool isCommentIndex(uint32_t index) {
    return index < COMMENT_COUNT && kCommentEntries[index].kind != CommentKind::None;
}
constexpr bool isExifComment(uint32_t index) {
    return index >= kFirstExifComment && index < kFirstGpsComment;
}
constexpr bool isGpsComment(uint32_t index) {
    return index >= kFirstGpsComment && index < COMMENT_COUNT;
}
// Tag, name and kind; 0, null and None for indices that are not comments.
constexpr uint16_t commentTag(uint32_t index) {
    return index < COMMENT_COUNT ? kCommentEntries[index].tag : 0;
}
constexpr const char* commentName(uint32_t index) {
    return index < COMMENT_COUNT ? kCommentEntries[index].name : nullptr;
}
constexpr CommentKind commentKind(uint32_t index) {
    return index < COMMENT_COUNT ? kCommentEntries[index].kind : CommentKind::None;
}
// Pair of the field table for an EXIF or GPS index; -1 for other indices.
constexpr int32_t commentFieldPair(uint32_t index) {
    return isExifComment(index) ? int32_t(index - kFirstExifComment)
           : isGpsComment(index) ? int32_t(index - kFirstExifComment + 1)
                                 : -1;
}
// Field type to write: the table's for EXIF and GPS indices, ASCII for the
// text tags, 0 for indices that are not comments.
constexpr int32_t commentFieldType(uint32_t index) {
    return commentFieldPair(index) >= 0 ? kCommentFieldTable.pairs[commentFieldPair(index)][0]
           : isCommentIndex(index)      ? int32_t(TYPE_ASCII)
                                        : 0;
}
// Byte length the save side requires; -1 any length (also for the texts).
constexpr int32_t commentFieldBytes(uint32_t index) {
    return commentFieldPair(index) >= 0 ? kCommentFieldTable.pairs[commentFieldPair(index)][1] : -1;
}

static_assert(sizeof(CommentFieldTable) == 48 * 8 + 4, "48 pairs and the version text");
static_assert(commentTag(67) == 26 && commentTag(41) == 0, "GPS tags follow the index");
static_assert(commentFieldType(21) == TYPE_UNDEFINED && commentFieldBytes(21) == 4, "ExifVersion");
static_assert(commentFieldType(40) == TYPE_ASCII && commentFieldBytes(41) == 4, "block edges");
static_assert(commentFieldType(67) == TYPE_RATIONAL && commentFieldBytes(67) == 8, "last pair");
