// Strip (and tile) offset and byte-count tables of a full parse.
#include <algorithm>

#include "directory/parse_context.h"
#include "frame/kernel_guard.h"

namespace {

// A table of count values plus the closing 0; null when it cannot be made
// (also when its size does not fit in 32 bits).
uint32_t* allocateTable(uint32_t count) {
    const uint64_t bytes = (uint64_t(count) + 1) * 4;
    if (bytes > UINT32_MAX) return nullptr;
    return static_cast<uint32_t*>(kernelAlloc(uint32_t(bytes)));
}

// Bytes of one table value: SHORT 2, the 8-byte integers of BigTIFF 8,
// every other type read as LONG.
uint32_t tableValueBytes(const ParseContext& c, uint16_t type) {
    if (type == TYPE_SHORT) return 2;
    if (isBigTiff(c.cursor) && type >= TYPE_LONG8 && type <= TYPE_IFD8) return 8;
    return 4;
}

uint32_t tableValue(const uint8_t* p, uint32_t size, char order) {
    if (size == 2) return decode16(p, order);
    if (size == 8) return narrow(decode64(p, order));
    return decode32(p, order);
}

// 8-byte values do not fit in the table's own memory: they are read a chunk
// at a time and narrowed.
bool readWideValues(ParseContext& c, const DirectoryEntry& e, uint32_t* t) {
    constexpr uint32_t kChunk = 64;
    uint8_t bytes[kChunk * 8];
    for (uint32_t done = 0; done < e.count;) {
        const uint32_t n = e.count - done < kChunk ? e.count - done : kChunk;
        const bool read = done == 0 ? readValuesAt(c, e.value, bytes, n * 8)
                                    : kernelRead(c.file, bytes, n * 8) == int32_t(n * 8);
        if (!read) return false;
        for (uint32_t i = 0; i < n; ++i) t[done + i] = tableValue(bytes + i * 8, 8, c.byteOrder);
        done += n;
    }
    return true;
}

// Reads an entry's values into a fresh table: 1, 0 for values the file
// cannot hold or a short read, -1 when the table cannot be allocated.
int32_t readTable(ParseContext& c, const DirectoryEntry& e, uint32_t** out) {
    const uint32_t size = tableValueBytes(c, e.type);
    const bool inEntry = isBigTiff(c.cursor) ? uint64_t(e.count) * size <= valueFieldBytes(c.cursor)
                                             : e.count == 1 || (e.type == TYPE_SHORT && e.count == 2);
    // Values stored in the file cannot take more room than the file has; this
    // also keeps (count + 1) x 4 within 32 bits.
    if (!inEntry && uint64_t(e.count) * size > uint64_t(fileLength(c))) return 0;
    if ((uint64_t(e.count) + 1) * 4 > UINT32_MAX) return 0;

    KernelBlock<uint32_t> table;
    table.reset(allocateTable(e.count));
    if (!table) return VX_ERR_NO_MEMORY;
    uint32_t* t = table.get();
    if (e.count == 1) {
        t[0] = e.value;
    } else if (inEntry) {
        for (uint32_t i = 0; i < e.count; ++i) t[i] = tableValue(e.field + i * size, size, c.byteOrder);
    } else if (size == 8) {
        if (!readWideValues(c, e, t)) return 0;
    } else if (e.count > 0) {
        // Read into the table's own memory and widen in place; from the last
        // value down, so that no value is overwritten before it is decoded.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(t);
        if (!readValuesAt(c, e.value, bytes, e.count * size)) return 0;
        for (uint32_t i = e.count; i-- > 0;) t[i] = tableValue(bytes + i * size, size, c.byteOrder);
    }
    t[e.count] = 0;
    *out = table.release();
    return 1;
}

enum class Table { Offsets, ByteCounts };

int32_t replaceTable(ParseContext& c, const DirectoryEntry& e, Table which) {
    uint32_t* table = nullptr;
    const int32_t result = readTable(c, e, &table);
    if (result != 1) return result;
    // A second entry for the same table (strips and tiles both given)
    // replaces the first.
    TiffDirectory* d = c.directory;
    if (which == Table::Offsets) {
        if (d->stripOffsets) kernelFree(d->stripOffsets);
        d->stripOffsets = table;
        c.offsetsCount = e.count;
    } else {
        if (d->stripByteCounts) kernelFree(d->stripByteCounts);
        d->stripByteCounts = table;
        c.byteCountsCount = e.count;
    }
    d->stripCount = int32_t(e.count);
    return 1;
}

// Strips whose byte count is 0 (or not given) hold the bytes up to the next
// larger strip offset, or to the end of the file for the last one. Offsets
// of 0 or outside the file name no data and keep a count of 0. 1, or -1 when
// the sorted copy of the offsets cannot be made.
int32_t deriveMissingByteCounts(TiffDirectory* d, uint32_t n, int64_t fileSize) {
    const uint32_t* offsets = d->stripOffsets;
    uint32_t* counts = d->stripByteCounts;
    const uint32_t end = uint32_t(fileSize < 0 ? 0 : fileSize > int64_t(UINT32_MAX) ? UINT32_MAX : fileSize);
    if (std::find(counts, counts + n, 0u) == counts + n) return 1;

    KernelBlock<uint32_t> sorted;
    if (!sorted.allocate(uint32_t(uint64_t(n) * 4))) return VX_ERR_NO_MEMORY;  // n < 2^30: a table of n exists
    std::copy(offsets, offsets + n, sorted.get());
    std::sort(sorted.get(), sorted.get() + n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t offset = offsets[i];
        if (counts[i] != 0 || offset == 0 || offset >= end) continue;
        const uint32_t* next = std::upper_bound(sorted.get(), sorted.get() + n, offset);
        const uint32_t limit = next == sorted.get() + n || *next > end ? end : *next;
        counts[i] = limit - offset;
    }
    return 1;
}

}  // namespace

int32_t handleStripOffsets(ParseContext& c, const DirectoryEntry& e) {
    c.haveOffsets = true;
    return replaceTable(c, e, Table::Offsets);
}

int32_t handleStripByteCounts(ParseContext& c, const DirectoryEntry& e) {
    c.haveByteCounts = true;
    return replaceTable(c, e, Table::ByteCounts);
}

int32_t finishStripTables(ParseContext& c) {
    TiffDirectory* d = c.directory;
    // A page without strip offsets has no data to load.
    if (!c.haveOffsets) return 0;
    if (!c.haveByteCounts) {
        // Counts of 0, which the derivation below replaces.
        uint32_t* table = allocateTable(c.offsetsCount);  // fits: a table of that many exists
        if (table == nullptr) return VX_ERR_NO_MEMORY;
        for (uint32_t i = 0; i <= c.offsetsCount; ++i) table[i] = 0;
        d->stripByteCounts = table;
        c.byteCountsCount = c.offsetsCount;
    }
    // Both tables serve one strip count: the shorter table decides, so that
    // no strip has an offset without a byte count or the other way round.
    const uint32_t n = c.offsetsCount < c.byteCountsCount ? c.offsetsCount : c.byteCountsCount;
    d->stripCount = int32_t(n);
    d->stripOffsets[n] = 0;
    d->stripByteCounts[n] = 0;
    return deriveMissingByteCounts(d, n, fileLength(c));
}
