// TIFF header check and the two steps along the IFD chain.
#include "directory/ifd.h"

#include "frame/file_seek.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kClassicHeaderBytes = 8;
constexpr int32_t kBigTiffHeaderBytes = 16;

// The BigTIFF header's second half: offset size 8, a reserved 0, then the
// first IFD's 8-byte offset.
bool decodeBigTiffHeader(const uint8_t* header, IfdCursor* cursor) {
    if (decode16(header + 4, cursor->byteOrder) != 8 || decode16(header + 6, cursor->byteOrder) != 0)
        return false;
    cursor->ifdOffset = decodeOffset(header + 8, *cursor);
    return true;
}

}  // namespace

bool readEntryCount(int32_t file, IfdCursor* cursor) {
    uint8_t bytes[8];
    const uint32_t size = entryCountBytes(*cursor);
    if (kernelRead(file, bytes, size) != int32_t(size)) return false;
    cursor->entryCount = decodeDirectoryEntryCount(bytes, *cursor);
    return true;
}

namespace {

// The header and the first IFD's count; placed tells whether the file then
// stands at the first entry.
int32_t readHeaderAndCount(int32_t file, IfdCursor* cursor, bool* placed) {
    *placed = false;
    // Either header in one read; a first directory that starts inside what
    // was read (a classic one at 8) needs no second read for its count.
    uint8_t header[kBigTiffHeaderBytes];
    const int32_t got = kernelRead(file, header, kBigTiffHeaderBytes);
    if (got < kClassicHeaderBytes) return 0;
    if (header[0] == 'I' && header[1] == 'I')
        cursor->byteOrder = 'I';
    else if (header[0] == 'M' && header[1] == 'M')
        cursor->byteOrder = 'M';
    else
        return 0;
    cursor->magic = decode16(header + 2, cursor->byteOrder);
    if (cursor->magic == kClassicMagic)
        cursor->ifdOffset = decode32(header + 4, cursor->byteOrder);
    else if (cursor->magic != kBigTiffMagic || got < kBigTiffHeaderBytes || !decodeBigTiffHeader(header, cursor))
        return 0;
    if (uint64_t(cursor->ifdOffset) + entryCountBytes(*cursor) <= uint64_t(got)) {
        cursor->entryCount = decodeDirectoryEntryCount(header + cursor->ifdOffset, *cursor);
        return 1;
    }
    if (!seekTo(file, cursor->ifdOffset) || !readEntryCount(file, cursor)) return 0;
    *placed = true;
    return 1;
}

}  // namespace

int32_t readHeader(int32_t file, IfdCursor* cursor) {
    bool placed = false;
    if (readHeaderAndCount(file, cursor, &placed) != 1) return 0;
    return placed || seekTo(file, int64_t(cursor->ifdOffset) + entryCountBytes(*cursor)) ? 1 : 0;
}

int32_t readHeaderUnplaced(int32_t file, IfdCursor* cursor) {
    bool placed = false;
    return readHeaderAndCount(file, cursor, &placed);
}

int32_t nextDirectory(int32_t file, IfdCursor* cursor, int32_t fileSize) {
    uint8_t bytes[8];
    const uint32_t size = offsetBytes(*cursor);
    if (kernelRead(file, bytes, size) != int32_t(size)) return 0;
    const uint32_t offset = decodeOffset(bytes, *cursor);
    if (!directoryOffsetReachable(offset, fileSize)) return 0;
    if (!seekTo(file, offset)) return 0;
    cursor->ifdOffset = offset;
    return readEntryCount(file, cursor) ? 1 : 0;
}

void swapValueBytes(void* values, uint32_t type, uint32_t count) {
    uint32_t width;  // bytes swapped as one unit
    uint64_t units;
    switch (type) {
        case TYPE_SHORT:
        case TYPE_SSHORT: width = 2; units = count; break;
        case TYPE_LONG:
        case TYPE_SLONG:
        case TYPE_FLOAT: width = 4; units = count; break;
        case TYPE_RATIONAL:
        case TYPE_SRATIONAL: width = 4; units = uint64_t(count) * 2; break;
        case TYPE_DOUBLE:
        case TYPE_LONG8:
        case TYPE_SLONG8:
        case TYPE_IFD8: width = 8; units = count; break;
        default: return;  // single bytes and unknown types stay as they are
    }
    uint8_t* p = static_cast<uint8_t*>(values);
    for (uint64_t i = 0; i < units; ++i, p += width)
        for (uint32_t a = 0, b = width - 1; a < b; ++a, --b) {
            const uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
}
