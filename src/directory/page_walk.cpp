// Entry-level page walk and entry search of the tag and comment queries.
#include "directory/page_walk.h"

#include "directory/chain_guard.h"
#include "vxkernel.h"

namespace {

bool seekTo(int32_t file, uint32_t offset) {
    if (offset > uint32_t(INT32_MAX)) return false;
    return kernelSeek(file, int32_t(offset), 0) == int32_t(offset);
}

}  // namespace

int32_t walkToPageEntries(int32_t file, IfdCursor* cursor, int32_t pageNumber,
                          uint32_t lowestNextOffset) {
    uint32_t firstEntry = cursor->ifdOffset + 2;
    ChainGuard guard(cursor->ifdOffset);
    for (int32_t page = 2; page <= pageNumber; ++page) {
        if (cursor->entryCount < 0) return 0;
        if (kernelSeek(file, int32_t(cursor->entryCount) * 12, 1) < 0) return VX_ERR_SEEK;
        uint8_t bytes[4];
        if (kernelRead(file, bytes, 4) != 4) return VX_ERR_READ;
        const uint32_t next = decode32(bytes, cursor->byteOrder);
        if (next < lowestNextOffset || !guard.enter(next)) {
            // End of the chain (or a loop): the last page answers.
            return seekTo(file, firstEntry) ? 1 : VX_ERR_SEEK;
        }
        if (!seekTo(file, next)) return VX_ERR_SEEK;
        uint8_t count[2];
        if (kernelRead(file, count, 2) != 2) return VX_ERR_READ;
        cursor->ifdOffset = next;
        cursor->entryCount = int16_t(decode16(count, cursor->byteOrder));
        firstEntry = next + 2;
    }
    return 1;
}

int32_t findEntry(int32_t file, const IfdCursor& cursor, uint16_t tag, RawEntry* entry) {
    for (int32_t i = 0; i < cursor.entryCount; ++i) {
        uint8_t bytes[12];
        if (kernelRead(file, bytes, 12) != 12) return VX_ERR_READ;
        entry->tag = decode16(bytes, cursor.byteOrder);
        if (entry->tag != tag) continue;
        entry->type = decode16(bytes + 2, cursor.byteOrder);
        entry->count = decode32(bytes + 4, cursor.byteOrder);
        entry->value = decode32(bytes + 8, cursor.byteOrder);
        for (int j = 0; j < 4; ++j) entry->field[j] = bytes[8 + j];
        return 1;
    }
    return 0;
}
