// TIFF header, byte order and the IFD chain, of classic TIFF (42) and of
// BigTIFF (43: 8-byte offsets and counts, 20-byte entries).
#pragma once

#include <cstdint>

// TIFF field types.
enum FieldType : uint16_t {
    TYPE_BYTE = 1,
    TYPE_ASCII = 2,
    TYPE_SHORT = 3,
    TYPE_LONG = 4,
    TYPE_RATIONAL = 5,
    TYPE_SBYTE = 6,
    TYPE_UNDEFINED = 7,
    TYPE_SSHORT = 8,
    TYPE_SLONG = 9,
    TYPE_SRATIONAL = 10,
    TYPE_FLOAT = 11,
    TYPE_DOUBLE = 12,
    TYPE_IFD = 13,  // sub-directory pointers as libtiff writes them
    TYPE_LONG8 = 16,  // BigTIFF only
    TYPE_SLONG8 = 17,
    TYPE_IFD8 = 18
};

// Bytes of one value of a field type; 0 for unknown types.
constexpr uint32_t fieldTypeSize(uint32_t type) {
    constexpr uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}
// The same in a file of either kind: the 8-byte types exist only in BigTIFF,
// so a classic file keeps them at size 0.
constexpr uint32_t fieldTypeSize(uint32_t type, bool bigTiff) {
    if (bigTiff && type >= TYPE_LONG8 && type <= TYPE_IFD8) return 8;
    return fieldTypeSize(type);
}

constexpr uint16_t kClassicMagic = 42;
constexpr uint16_t kBigTiffMagic = 43;
// A BigTIFF directory may announce up to 2^64 entries; more than a classic
// one can hold is taken as damage.
constexpr uint64_t kMaxEntryCount = 32767;

#pragma pack(push, 1)
struct IfdCursor {
    char byteOrder;       // 'I' or 'M'
    uint16_t magic;       // 42, or 43 for BigTIFF
    uint32_t ifdOffset;   // file offset of the current IFD
    int16_t entryCount;   // entries of the current IFD
};
#pragma pack(pop)

constexpr bool isBigTiff(const IfdCursor& cursor) { return cursor.magic == kBigTiffMagic; }
// Bytes of one entry, of the count before the entries, of an offset (the
// next-IFD link) and of the value field inside an entry.
constexpr uint32_t entryBytes(const IfdCursor& cursor) { return isBigTiff(cursor) ? 20 : 12; }
constexpr uint32_t entryCountBytes(const IfdCursor& cursor) { return isBigTiff(cursor) ? 8 : 2; }
constexpr uint32_t offsetBytes(const IfdCursor& cursor) { return isBigTiff(cursor) ? 8 : 4; }
constexpr uint32_t valueFieldBytes(const IfdCursor& cursor) { return isBigTiff(cursor) ? 8 : 4; }

// An 8-byte number as the module keeps it: the kernel's positions are 32-bit,
// so anything beyond 32 bits becomes the largest number, which is outside
// every file as any offset at or above 2^31 already is.
constexpr uint32_t narrow(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : uint32_t(value); }

// Number decoding in the file's byte order.
inline uint16_t decode16(const uint8_t* p, char byteOrder) {
    return byteOrder == 'M' ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t decode32(const uint8_t* p, char byteOrder) {
    return byteOrder == 'M'
               ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
               : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                     (uint32_t(p[3]) << 24);
}
inline uint64_t decode64(const uint8_t* p, char byteOrder) {
    const uint64_t first = decode32(p, byteOrder), second = decode32(p + 4, byteOrder);
    return byteOrder == 'M' ? (first << 32) | second : (second << 32) | first;
}
// The offset field of an IFD link or of a value, 4 or 8 bytes, narrowed.
inline uint32_t decodeOffset(const uint8_t* p, const IfdCursor& cursor) {
    return isBigTiff(cursor) ? narrow(decode64(p, cursor.byteOrder)) : decode32(p, cursor.byteOrder);
}
// An entry's count (at byte 4), narrowed.
inline uint32_t decodeEntryCount(const uint8_t* entry, const IfdCursor& cursor) {
    return isBigTiff(cursor) ? narrow(decode64(entry + 4, cursor.byteOrder)) : decode32(entry + 4, cursor.byteOrder);
}
// An entry's value field.
inline const uint8_t* entryValueField(const uint8_t* entry, const IfdCursor& cursor) {
    return entry + (isBigTiff(cursor) ? 12 : 8);
}
// True when count values of the type lie in the value field itself.
inline bool valuesInField(uint16_t type, uint32_t count, const IfdCursor& cursor) {
    return uint64_t(count) * fieldTypeSize(type, isBigTiff(cursor)) <= valueFieldBytes(cursor);
}
// The value field as one 32-bit number: the values' offset when they lie
// elsewhere, otherwise its first four bytes, or in BigTIFF a whole 8-byte
// value, narrowed. A classic field is always its four bytes.
inline uint32_t entryValue(const uint8_t* field, uint16_t type, uint32_t count, const IfdCursor& cursor) {
    if (!isBigTiff(cursor)) return decode32(field, cursor.byteOrder);
    if (!valuesInField(type, count, cursor) || fieldTypeSize(type, true) == 8)
        return narrow(decode64(field, cursor.byteOrder));
    return decode32(field, cursor.byteOrder);
}

// An entry count as the bytes before a directory's entries hold it (a
// BigTIFF count beyond kMaxEntryCount becomes -1, no directory).
inline int16_t decodeDirectoryEntryCount(const uint8_t* bytes, const IfdCursor& cursor) {
    if (!isBigTiff(cursor)) return int16_t(decode16(bytes, cursor.byteOrder));
    const uint64_t count = decode64(bytes, cursor.byteOrder);
    return count > kMaxEntryCount ? int16_t(-1) : int16_t(count);
}
// True when a next-directory offset can lead to a directory of the file.
// Compared as signed numbers: an offset above 2^31 is negative and fails.
// A directory starting in the last 64 bytes is never reached.
inline bool directoryOffsetReachable(uint32_t offset, int32_t fileSize) {
    const int64_t signedOffset = int32_t(offset);
    return signedOffset >= 8 && signedOffset < int64_t(fileSize) - 64;
}

inline void encode16(uint8_t* p, uint16_t v, char byteOrder) {
    if (byteOrder == 'M') { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
    else { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
}
inline void encode32(uint8_t* p, uint32_t v, char byteOrder) {
    if (byteOrder == 'M') {
        p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
    } else {
        p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
    }
}

// Reads the header and the first IFD's entry count; 1 or 0. On success the
// file stands at the first entry. A BigTIFF header must give 8-byte offsets.
int32_t readHeader(int32_t file, IfdCursor* cursor);
// The same, from the file's position (its start), for callers that seek to
// what they read next: where the file then stands is not said, which spares
// a seek when the first directory's count lies in the header's read.
int32_t readHeaderUnplaced(int32_t file, IfdCursor* cursor);
// From the current IFD's next-offset field, steps to the next IFD; 1 or 0.
int32_t nextDirectory(int32_t file, IfdCursor* cursor, int32_t fileSize);
// Reads the entry count at the file's position into cursor (a BigTIFF count
// beyond kMaxEntryCount becomes -1, no directory); false on a short read.
bool readEntryCount(int32_t file, IfdCursor* cursor);
// Converts count values of a field type between Motorola and machine order
// (the 8-byte types too: callers pass them only for BigTIFF files).
void swapValueBytes(void* values, uint32_t type, uint32_t count);
