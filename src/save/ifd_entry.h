// One 12-byte directory entry as the writers assemble it: in the machine's
// byte order until swapDirectoryEntries turns it into Motorola order.
#pragma once

#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct IfdEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint8_t value[4];  // the value itself, left-justified, or its file offset
};
#pragma pack(pop)
static_assert(sizeof(IfdEntry) == 12, "an IFD entry is 12 bytes");

// A 16-bit value held in the entry (left-justified, the rest zero).
inline void setShortValue(IfdEntry* entry, uint16_t value) {
    std::memset(entry->value, 0, 4);
    std::memcpy(entry->value, &value, 2);
}
// A 32-bit value or offset.
inline void setLongValue(IfdEntry* entry, uint32_t value) { std::memcpy(entry->value, &value, 4); }
// Up to four bytes held in the entry as they stand, zero-filled.
inline void setByteValues(IfdEntry* entry, const void* bytes, uint32_t length) {
    std::memset(entry->value, 0, 4);
    if (bytes && length > 0) std::memcpy(entry->value, bytes, length < 4 ? length : 4);
}
inline void setEntry(IfdEntry* entry, uint16_t tag, uint16_t type, uint32_t count) {
    entry->tag = tag;
    entry->type = type;
    entry->count = count;
    std::memset(entry->value, 0, 4);
}
