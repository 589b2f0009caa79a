// Checked writes and positions for the save side: every write is compared
// with the count asked for, so that a short write never passes for success.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "frame/file_seek.h"
#include "vxkernel.h"

// True when all count bytes were written.
inline bool writeExactly(int32_t file, const void* data, uint32_t count) {
    if (count == 0) return true;
    return kernelWrite(file, data, count) == int32_t(count);
}

// The current position, or -1.
inline int32_t filePosition(int32_t file) { return kernelSeek(file, 0, kSeekFromCurrent); }

inline bool write16(int32_t file, uint16_t value, char byteOrder) {
    uint8_t bytes[2];
    encode16(bytes, value, byteOrder);
    return writeExactly(file, bytes, 2);
}

inline bool write32(int32_t file, uint32_t value, char byteOrder) {
    uint8_t bytes[4];
    encode32(bytes, value, byteOrder);
    return writeExactly(file, bytes, 4);
}

// Writes count values of a field type from machine order into the file's
// order, through a small buffer so that the caller's data stays untouched.
inline bool writeValues(int32_t file, const void* values, uint32_t type, uint32_t count,
                        char byteOrder) {
    const uint32_t size = fieldTypeSize(type);
    const uint64_t total = uint64_t(size) * count;
    if (byteOrder != 'M' || size <= 1) {
        if (total > INT32_MAX) return false;
        return writeExactly(file, values, uint32_t(total));
    }
    // 512 is a multiple of every value size, so no value is split.
    uint8_t chunk[512];
    const uint8_t* from = static_cast<const uint8_t*>(values);
    for (uint64_t done = 0; done < total;) {
        const uint32_t bytes = total - done < sizeof chunk ? uint32_t(total - done) : uint32_t(sizeof chunk);
        for (uint32_t i = 0; i < bytes; ++i) chunk[i] = from[done + i];
        swapValueBytes(chunk, type, bytes / size);
        if (!writeExactly(file, chunk, bytes)) return false;
        done += bytes;
    }
    return true;
}

// One strip array, 32-bit values in file order: the byte counts themselves,
// or (asOffsets) the offsets of strips laid one after another from first.
inline bool writeStripArray(int32_t file, const uint32_t* byteCounts, uint32_t count, bool asOffsets,
                            uint32_t first, char byteOrder) {
    uint8_t chunk[1024];
    uint32_t used = 0;
    uint32_t offset = first;
    for (uint32_t i = 0; i < count; ++i) {
        encode32(chunk + used, asOffsets ? offset : byteCounts[i], byteOrder);
        offset += byteCounts[i];
        used += 4;
        if (used == sizeof chunk) {
            if (!writeExactly(file, chunk, used)) return false;
            used = 0;
        }
    }
    return writeExactly(file, chunk, used);
}
