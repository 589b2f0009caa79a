// Entry-level page walk and entry search of the tag and comment queries.
#include "directory/page_walk.h"

#include "directory/chain_guard.h"
#include "frame/file_seek.h"
#include "vxkernel.h"

int32_t walkToPageEntries(int32_t file, IfdCursor* cursor, int32_t pageNumber,
                          uint32_t lowestNextOffset) {
    const uint32_t countBytes = entryCountBytes(*cursor);
    uint32_t firstEntry = cursor->ifdOffset + countBytes;
    ChainGuard guard(cursor->ifdOffset);
    for (int32_t page = 2; page <= pageNumber; ++page) {
        if (cursor->entryCount < 0) return 0;
        const int32_t entriesBytes = int32_t(cursor->entryCount) * int32_t(entryBytes(*cursor));
        if (kernelSeek(file, entriesBytes, kSeekFromCurrent) < 0) return VX_ERR_SEEK;
        uint8_t bytes[8];
        const uint32_t linkBytes = offsetBytes(*cursor);
        if (kernelRead(file, bytes, linkBytes) != int32_t(linkBytes)) return VX_ERR_READ;
        const uint32_t next = decodeOffset(bytes, *cursor);
        if (next < lowestNextOffset || !guard.enter(next)) {
            // End of the chain (or a loop): the last page answers.
            return seekTo(file, firstEntry) ? 1 : VX_ERR_SEEK;
        }
        if (!seekTo(file, next)) return VX_ERR_SEEK;
        if (!readEntryCount(file, cursor)) return VX_ERR_READ;
        cursor->ifdOffset = next;
        firstEntry = next + countBytes;
    }
    return 1;
}

int32_t findEntry(int32_t file, const IfdCursor& cursor, uint16_t tag, RawEntry* entry) {
    const uint32_t size = entryBytes(cursor);
    for (int32_t i = 0; i < cursor.entryCount; ++i) {
        uint8_t bytes[20];
        if (kernelRead(file, bytes, size) != int32_t(size)) return VX_ERR_READ;
        entry->tag = decode16(bytes, cursor.byteOrder);
        if (entry->tag != tag) continue;
        entry->type = decode16(bytes + 2, cursor.byteOrder);
        entry->count = decodeEntryCount(bytes, cursor);
        const uint8_t* field = entryValueField(bytes, cursor);
        entry->value = entryValue(field, entry->type, entry->count, cursor);
        for (uint32_t j = 0; j < 8; ++j) entry->field[j] = j < valueFieldBytes(cursor) ? field[j] : 0;
        return 1;
    }
    return 0;
}
