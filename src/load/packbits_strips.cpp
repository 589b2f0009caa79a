#include "load/packbits_strips.h"

#include <cstring>

#include "codec/bit_order.h"
#include "codec/packbits/packbits_decoder.h"
#include "frame/kernel_guard.h"
#include "load/row_pipeline.h"
#include "load/strip_extent.h"

namespace {

struct PackBitsSource {
    const TiffDirectory* directory;
    PackBitsInput input;
    int32_t rowBytes;
    // Rows of YCbCr blocks: the current row and what its last run or
    // literal reached past it (null for other pages).
    uint8_t* spill;
    int32_t pending;  // bytes of spill that belong to the next rows
};

// Encoders pack rows of their own length (libtiff's: a row of blocks divided
// by the vertical factor, or a tile's width of whole pixels), so a run or
// literal can cross from one row of blocks into the next: what it leaves past
// the row starts the next one.
void readPackBitsBlockRow(PackBitsSource* s, uint8_t* row) {
    int32_t have = s->pending;
    if (have < s->rowBytes) {
        int32_t stored = 0;
        readPackBitsSpan(s->spill + have, s->rowBytes - have, s->rowBytes + kPackBitsLongestRun - have, &s->input,
                         &stored);
        have += stored;
    }
    const int32_t taken = have < s->rowBytes ? have : s->rowBytes;
    std::memcpy(row, s->spill, static_cast<size_t>(taken));
    std::memset(row + taken, 0, static_cast<size_t>(s->rowBytes - taken));
    std::memmove(s->spill, s->spill + taken, static_cast<size_t>(have - taken));
    s->pending = have - taken;
}

int32_t beginPackBitsBlock(void* context, int32_t strip, int32_t) {
    PackBitsSource* s = static_cast<PackBitsSource*>(context);
    const uint32_t offset = s->directory->stripOffsets[strip];
    const uint32_t bytes = stripBytesInFile(s->directory, strip);
    if (!beginPackBitsStripAt(&s->input, offset, bytes)) startPackBitsStrip(&s->input, 0);
    s->pending = 0;
    return 1;
}

int32_t readPackBitsSourceRow(void* context, uint8_t* row) {
    PackBitsSource* s = static_cast<PackBitsSource*>(context);
    if (s->spill != nullptr) {
        readPackBitsBlockRow(s, row);
        return 1;
    }
    int32_t stored = 0;
    readPackBitsRow(row, s->rowBytes, &s->input, &stored);
    // The traversal leaves the stored row uncleared for this source.
    std::memset(row + stored, 0, static_cast<size_t>(s->rowBytes - stored));
    return 1;
}

// carryRuns: runs and literals may cross rows (rows of YCbCr blocks, planes
// packed in rows of another length).
int32_t loadPackBits(const PageLoad& load, bool carryRuns) {
    const TiffDirectory* directory = load.directory;
    const uint32_t stripRowBytes = load.stripRowBytes;
    if (directory->photometric == kPhotometricYCbCr && directory->totalBits != 24) return VX_ERR_LAYOUT;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    if (stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
    const int32_t inputBytes =
        directory->fileSize > 0 && directory->fileSize < kPackBitsInputBytes ? directory->fileSize : kPackBitsInputBytes;
    KernelBlock<uint8_t> buffer(static_cast<uint32_t>(inputBytes));
    if (!buffer) return VX_ERR_NO_MEMORY;
    const RowPipeline pipeline = rowPipelineOf(load, true, isTwelveBitPage(directory));
    KernelBlock<uint8_t> spill;
    if (carryRuns && !spill.allocate(stripRowBytes + kPackBitsLongestRun)) return VX_ERR_NO_MEMORY;
    PackBitsSource source{directory, {load.file, buffer.get(), inputBytes, 0, 0, 0, -1, 0, -1},
                          static_cast<int32_t>(stripRowBytes), spill.get(), 0};
    source.input.lsbFirst = storedLsbFirst(directory->fillOrder);
    return runRowTraversal(pipeline, RowSource{beginPackBitsBlock, readPackBitsSourceRow, &source, true});
}

}  // namespace

int32_t loadPackBitsStrips(const PageLoad& load) {
    return loadPackBits(load, storesYccBlocks(rowPipelineOf(load, true, false)));
}

int32_t loadPackBitsPlaneStrips(const PageLoad& load) { return loadPackBits(load, true); }
