// The module's own row sinks: storing rows into a temporary bitmap, and
// mirroring or reversing rows on their way to the host.
#include "load/row_sinks.h"

#include <cstring>

#include "frame/thread_state.h"
#include "vxkernel.h"

namespace {

// Grows the record's work buffer to exactly bytes when it is smaller; it
// never shrinks, so a smaller later block reuses it. false when out of memory.
bool growWorkBuffer(OrientationSinkRecord* record, uint64_t bytes) {
    // The size is kept in a signed 32-bit workSize, so a larger request fails here before any cast
    // can cut it short.
    if (bytes > INT32_MAX) return false;
    if (record->workBuffer != nullptr && static_cast<uint64_t>(record->workSize) >= bytes) return true;
    void* grown = record->workBuffer != nullptr ? kernelRealloc(record->workBuffer, static_cast<uint32_t>(bytes))
                                                : kernelAlloc(static_cast<uint32_t>(bytes));
    // On failure the record keeps its previous pointer and size.
    if (grown == nullptr) return false;
    record->workBuffer = static_cast<uint8_t*>(grown);
    record->workSize = static_cast<int32_t>(bytes);
    return true;
}

// Coded rows: mirrored or flipped into the work buffer.
int32_t orientCodedRows(OrientationSinkRecord* record, BitmapDescriptor* bitmap, uint8_t* rows,
                        int32_t* firstRow, int32_t rowCount) {
    const bool mirror = (record->mode & 0x2) != 0;
    const uint32_t blockSize = kernelCodedRowsSize(rows, rowCount);
    // A size of 0 for a positive row count is treated as failure; without this check an empty
    // buffer could be handed to the kernel calls below.
    if (blockSize == 0 && rowCount > 0) return VX_ERR_NO_MEMORY;  // no such block in memory
    // Mirroring reserves two extra bytes per row: a 1000-byte block of 8 rows asks for 1016. The
    // sum is made in 64 bits so growWorkBuffer can reject it.
    const uint64_t size = static_cast<uint64_t>(blockSize) + (mirror ? 2ull * static_cast<uint64_t>(rowCount) : 0);
    if (!growWorkBuffer(record, size)) return VX_ERR_NO_MEMORY;
    // Mirroring leaves each row at its place in the page, so firstRow changes only for a flip.
    if (mirror) return kernelMirrorCodedRows(rows, record->workBuffer, rowCount);
    *firstRow = bitmap->height - rowCount - *firstRow;
    return kernelFlipCodedRows(rows, record->workBuffer, rowCount);
}

}  // namespace

int32_t VXAPI storeRowsSink(VxHostParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t rowFlags,
                            int32_t firstRow, int32_t rowCount, VxHostParam) {
    if (bitmap == nullptr || rows == nullptr || rowCount <= 0) return 0;
    int32_t stored;
    if (rowFlags & ROW_COMPRESSED) {
        ThreadState* state = currentThreadState();
        stored = kernelPutCodedRows(bitmap, state != nullptr ? state->faxRowBuffer : nullptr, rows, firstRow,
                                    rowCount);
    } else {
        // Multiplied in 64 bits, so a product too large for the kernel's 32-bit count is refused
        // rather than wrapped.
        const uint64_t bytes = static_cast<uint64_t>(rowCount) * bitmap->bytesPerLine;
        if (bytes > UINT32_MAX) return 0;
        stored = kernelPutRows(bitmap, rows, firstRow, static_cast<uint32_t>(bytes));
    }
    // Any positive kernel result becomes 1, the only value that lets the row traversal go on.
    return stored >= 1 ? 1 : 0;
}

int32_t VXAPI orientationSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                              uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam sinkData) {
    OrientationSinkRecord* record = reinterpret_cast<OrientationSinkRecord*>(sinkData);
    if (record == nullptr || record->rowCallback == nullptr || bitmap == nullptr || rows == nullptr ||
        rowCount <= 0)
        return VX_ERR_PARAMETER;
    const bool mirror = (record->mode & 0x2) != 0;
    uint8_t* delivered = rows;

    if (rowFlags & ROW_COMPRESSED) {
        const int32_t result = orientCodedRows(record, bitmap, rows, &firstRow, rowCount);
        if (result != 1) return result;
        delivered = record->workBuffer;
    } else if (mirror) {
        // Pixel rows are mirrored in place, so the caller's own buffer is changed and no work
        // buffer is needed.
        for (int32_t i = 0; i < rowCount; ++i)
            kernelMirrorRow(rows + static_cast<size_t>(i) * bitmap->bytesPerLine, bitmap->width,
                            bitmap->bitsPerPixel);
    } else {
        const size_t line = bitmap->bytesPerLine;
        if (!growWorkBuffer(record, static_cast<uint64_t>(rowCount) * line)) return VX_ERR_NO_MEMORY;
        // Row i of the block lands at rowCount - 1 - i, in a separate buffer because source and
        // destination rows would otherwise overwrite each other.
        for (int32_t i = 0; i < rowCount; ++i)
            std::memcpy(record->workBuffer + static_cast<size_t>(rowCount - 1 - i) * line,
                        rows + static_cast<size_t>(i) * line, line);
        delivered = record->workBuffer;
        // The block moves as well as its rows: in a bitmap 100 rows high, 8 rows from row 16 are
        // delivered from row 76.
        firstRow = bitmap->height - rowCount - firstRow;
    }
    // The host gets its own userData, not this sink's record, and its result goes back unchanged.
    return record->rowCallback(callbackParam, bitmap, delivered, rowFlags, firstRow, rowCount, record->userData);
}
