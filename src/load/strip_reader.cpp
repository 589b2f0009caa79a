#include "load/strip_reader.h"

#include <cstring>

#include "codec/bit_order.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "load/row_flags.h"
#include "load/row_pipeline.h"
#include "vxkernel.h"

namespace {

// Rows read by one call when they reach the host unchanged: large enough
// that the per-call cost vanishes, small enough to stay in cache until the
// host has copied them.
constexpr uint64_t kDirectChunkBytes = 128 * 1024;
// Zero bytes kept after a chunk's last row, as after the row buffer's.
constexpr uint64_t kDirectChunkSlack = 16;

struct UncompressedSource {
    int32_t file;
    const uint32_t* stripOffsets;
    uint32_t rowBytes;
    bool positioned;  // false when the strip's seek failed: its rows stay zero
    int64_t at;       // where the file stands, -1 when not known
    bool lsbFirst;    // FillOrder 2: bytes are reversed as they are read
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
    s->positioned = seekTo(s->file, offset);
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
        if (s->lsbFirst) reverseStoredBits(row + filled, static_cast<uint32_t>(got));
        filled += static_cast<uint32_t>(got);
        s->at += got;
    }
    return 1;
}

// Whether rows can be delivered straight from the bytes read: strips, one
// plane, no conversion, and a delivered line no longer than the stored row,
// so no padding has to be cleared inside a row.
bool rowsGoStraightToSink(const RowPipeline& pipeline, const RowTraversal& t) {
    return !t.tiled && t.planes == 1 && rowsAreDeliveredAsStored(pipeline) &&
           pipeline.target->bytesPerLine <= pipeline.stripRowBytes;
}

// The same rows, flags and calls as the row traversal gives these pages, but
// rows are read a chunk at a time and delivered where they were read. A
// chunk runs on into the following strips while each starts where the file
// stands, so pages of one-row strips are not read one row per call.
int32_t deliverStripsDirectly(const RowPipeline& pipeline, const RowTraversal& t, UncompressedSource* source) {
    const TiffDirectory* d = pipeline.directory;
    const BitmapDescriptor* target = pipeline.target;
    const uint64_t rowBytes = pipeline.stripRowBytes;
    uint64_t chunkRows = kDirectChunkBytes / rowBytes;
    if (chunkRows < 1) chunkRows = 1;
    if (chunkRows > static_cast<uint64_t>(t.planeRows)) chunkRows = static_cast<uint64_t>(t.planeRows);
    // At most the larger of one row and the chunk size: the traversal's plan
    // has already checked a row buffer of the row and its slack.
    const uint64_t chunkBytes = chunkRows * rowBytes;
    KernelBlock<uint8_t> chunk(static_cast<uint32_t>(chunkBytes + kDirectChunkSlack));
    if (!chunk) return VX_ERR_NO_MEMORY;

    int32_t bandIndex = 0;
    while (bandIndex < t.bandsPerPlane) {
        const TraversalBand band = traversalBand(t, bandIndex);
        const int32_t storedRows = storedBandRows(d, t, band, bandIndex, bandIndex);
        if (storedRows > 0) beginUncompressedBlock(source, bandIndex, storedRows);
        int32_t nextBand = bandIndex + 1;

        for (int32_t i = 0; i < band.rows;) {
            // Rows with stored data come a chunk at a time; the rest one by one.
            int32_t rows = 1;
            uint64_t wanted = 0;
            if (i < storedRows && source->positioned) {
                const uint64_t stored = static_cast<uint64_t>(storedRows - i);
                rows = static_cast<int32_t>(stored < chunkRows ? stored : chunkRows);
                wanted = static_cast<uint64_t>(rows) * rowBytes;
                // Whole following strips that start where these rows end
                // join the chunk; their rows follow on in the page too.
                if (i + rows == band.rows && storedRows == band.rows) {
                    while (nextBand < t.bandsPerPlane) {
                        const TraversalBand more = traversalBand(t, nextBand);
                        const int32_t moreStored = storedBandRows(d, t, more, nextBand, nextBand);
                        if (moreStored == 0 || moreStored != more.rows) break;
                        const uint64_t moreBytes = static_cast<uint64_t>(more.rows) * rowBytes;
                        if (wanted + moreBytes > chunkBytes) break;
                        if (static_cast<int64_t>(source->stripOffsets[nextBand]) !=
                            source->at + static_cast<int64_t>(wanted))
                            break;
                        wanted += moreBytes;
                        rows += more.rows;
                        ++nextBand;
                    }
                }
            }
            uint64_t got = 0;
            if (wanted > 0) {
                const int32_t read = kernelRead(source->file, chunk.get(), static_cast<uint32_t>(wanted));
                got = read > 0 ? static_cast<uint64_t>(read) : 0;
                if (got > wanted) got = wanted;
                if (source->lsbFirst) reverseStoredBits(chunk.get(), static_cast<uint32_t>(got));
                if (got < wanted) {
                    // End of file: the strip's later rows stay zero. A strip
                    // joined to the chunk starts inside the file, so a read
                    // that ends sooner found the file shorter than it was.
                    source->positioned = false;
                    source->at = -1;
                } else {
                    source->at += static_cast<int64_t>(got);
                }
            }
            const uint64_t used = wanted > 0 ? wanted : rowBytes;
            std::memset(chunk.get() + got, 0, static_cast<size_t>(used - got + kDirectChunkSlack));

            for (int32_t r = 0; r < rows; ++r) {
                const int64_t rowIndex = band.first + i + r;
                const int32_t result = pipeline.sink(pipeline.callbackParam, pipeline.target,
                                                     chunk.get() + static_cast<size_t>(r) * rowBytes,
                                                     rowFlags(rowIndex, target->height),
                                                     static_cast<int32_t>(rowIndex), 1, pipeline.sinkData);
                if (result != 1) return result;
            }
            i += rows;
        }
        bandIndex = nextBand;
    }
    return 1;
}

}  // namespace

int32_t loadUncompressedStrips(const PageLoad& load) {
    const TiffDirectory* directory = load.directory;
    if (directory->photometric == kPhotometricYCbCr && directory->totalBits != 24) return VX_ERR_LAYOUT;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    const RowPipeline pipeline = rowPipelineOf(load, true, load.twelveBit);
    UncompressedSource source{load.file, directory->stripOffsets, load.stripRowBytes, false, -1,
                              storedLsbFirst(directory->fillOrder)};
    RowTraversal traversal;
    const int32_t planned = planRowTraversal(pipeline, &traversal);
    if (planned != 1) return planned;
    if (rowsGoStraightToSink(pipeline, traversal)) return deliverStripsDirectly(pipeline, traversal, &source);
    return runRowTraversal(pipeline, RowSource{beginUncompressedBlock, readUncompressedRow, &source});
}

int32_t readStripChunk(int32_t file, int64_t* bytesLeft, const uint32_t** offsetCursor,
                       const uint32_t** countCursor, uint32_t byteCount, uint8_t* destination) {
    if (*bytesLeft == 0) {
        const uint32_t offset = **offsetCursor;
        if (offset == 0) return 0;
        if (offset > 0x7FFFFFFFu) return 0;
        seekTo(file, offset);  // a failed seek reads what the file gives
        *bytesLeft = **countCursor;
        ++*offsetCursor;
        ++*countCursor;
    }
    *bytesLeft -= byteCount;
    const int32_t got = kernelRead(file, destination, byteCount);
    return got > 0 ? got : 0;
}
