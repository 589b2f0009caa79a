// TIFF header, byte order and the IFD chain.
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
    TYPE_IFD = 13  // sub-directory pointers as libtiff writes them
};

// Bytes of one value of a field type; 0 for unknown types.
constexpr uint32_t fieldTypeSize(uint32_t type) {
    constexpr uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

#pragma pack(push, 1)
struct IfdCursor {
    char byteOrder;       // 'I' or 'M'
    uint16_t magic;       // 42
    uint32_t ifdOffset;   // file offset of the current IFD
    int16_t entryCount;   // entries of the current IFD
};
#pragma pack(pop)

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
// file stands at the first entry.
int32_t readHeader(int32_t file, IfdCursor* cursor);
// From the current IFD's next-offset field, steps to the next IFD; 1 or 0.
int32_t nextDirectory(int32_t file, IfdCursor* cursor, int32_t fileSize);
// Converts count values of a field type between Motorola and machine order.
void swapValueBytes(void* values, uint32_t type, uint32_t count);
