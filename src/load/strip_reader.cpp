#include "load/strip_reader.h"

#include "load/row_pipeline.h"
#include "vxkernel.h"

namespace {

struct UncompressedSource {
    int32_t file;
    const uint32_t* stripOffsets;
    uint32_t rowBytes;
    bool positioned;  // false when the strip's seek failed: its rows stay zero
    int64_t at;       // where the file stands, -1 when not known
};

int32_t beginUncompressedBlock(void* context, int32_t strip, int32_t) {
    UncompressedSource* s = static_cast<UncompressedSource*>(context);
    const uint32_t offset = s->stripOffsets[strip];
    // Strips that follow one another in the file need no seek.
    if (s->at == offset) {
        s->positioned = true;
        return 1;
    }
    // Offsets are unsigned; the kernel's seek takes a signed count.
    s->positioned = offset <= 0x7FFFFFFFu &&
                    kernelSeek(s->file, static_cast<int32_t>(offset), 0) == static_cast<int32_t>(offset);
    s->at = s->positioned ? offset : -1;
    return 1;
}

// The rows of a block follow one another from the strip's offset. A short
// read stops filling the row; the rest of it stays zero.
int32_t readUncompressedRow(void* context, uint8_t* row) {
    UncompressedSource* s = static_cast<UncompressedSource*>(context);
    if (!s->positioned) return 1;
    uint32_t filled = 0;
    while (filled < s->rowBytes) {
        const int32_t got = kernelRead(s->file, row + filled, s->rowBytes - filled);
        if (got < 1) {
            s->positioned = false;  // end of file: the block's later rows stay zero too
            s->at = -1;
            break;
        }
        if (static_cast<uint32_t>(got) > s->rowBytes - filled) {
            s->at = -1;  // more than asked for: where the file stands is not known
            break;
        }
        filled += static_cast<uint32_t>(got);
        s->at += got;
    }
    return 1;
}

}  // namespace

int32_t loadUncompressedStrips(int32_t file, VxHostParam callbackParam, BitmapDescriptor* target,
                               RowCallback sink, TiffDirectory* directory, uint32_t stripRowBytes,
                               const uint32_t* stripOffsets, const uint32_t* stripByteCounts,
                               bool twelveBit, VxHostParam sinkData) {
    if (directory->photometric == 6 && directory->totalBits != 24) return -12;
    if (stripOffsets == nullptr || stripByteCounts == nullptr) return -12;
    RowPipeline pipeline{directory, target, sink, callbackParam, sinkData, stripRowBytes, true, twelveBit};
    UncompressedSource source{file, stripOffsets, stripRowBytes, false, -1};
    return runRowTraversal(pipeline, RowSource{beginUncompressedBlock, readUncompressedRow, &source});
}

int32_t readStripChunk(int32_t file, int64_t* bytesLeft, const uint32_t** offsetCursor,
                       const uint32_t** countCursor, uint32_t byteCount, uint8_t* destination) {
    if (*bytesLeft == 0) {
        const uint32_t offset = **offsetCursor;
        if (offset == 0) return 0;
        if (offset > 0x7FFFFFFFu) return 0;
        kernelSeek(file, static_cast<int32_t>(offset), 0);
        *bytesLeft = **countCursor;
        ++*offsetCursor;
        ++*countCursor;
    }
    *bytesLeft -= byteCount;
    const int32_t got = kernelRead(file, destination, byteCount);
    return got > 0 ? got : 0;
}
