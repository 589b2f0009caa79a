#include "load/mh_strips.h"

#include <cstring>

#include "codec/modified_huffman/mh_decoder.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "load/fill_bound.h"
#include "load/row_pipeline.h"
#include "load/strip_extent.h"
#include "load/strip_reader.h"
#include "vxkernel.h"

namespace {

constexpr uint32_t kStreamBufferBytes = 31744;
constexpr uint32_t kSmallestStreamBuffer = 1024;
constexpr uint32_t kStripSpare = 4;   // beyond a whole strip: the decoder's look-ahead
constexpr uint32_t kOutputSpare = 8;

class MhDecoderGuard {
public:
    ~MhDecoderGuard() { freeMhDecoder(&decoder); }
    MhDecoder decoder{};
};

struct MhSource {
    int32_t file;
    const TiffDirectory* directory;
    MhStream stream;      // the decoder's view of input
    MhDecoder* decoder;
    uint8_t* input;
    uint32_t inputSize;
    bool streaming;       // one strip, read on demand
    uint32_t rowBytes;
    int32_t rowsWanted;   // several strips: rows asked of the current strip
    int32_t rowsDecoded;  // complete rows the decoder returned
    int32_t nextRow;
    bool failed;          // streaming: an invalid code ended the strip
};

// Bytes that come from the file are bit-reversed once for FillOrder 2.
void takeIn(const TiffDirectory* directory, uint8_t* bytes, int32_t count) {
    if (directory->fillOrder != kFillMsbFirst && count > 0) reverseBits(bytes, count);
}

// The input buffer past the bytes just read holds zeros (the whole buffer
// once cost as much as decoding a page of text).
void clearAfter(MhSource* s, int32_t got) {
    const uint32_t kept = got > 0 ? static_cast<uint32_t>(got) : 0u;
    if (kept < s->inputSize) std::memset(s->input + kept, 0, s->inputSize - kept);
}

int32_t beginMhBlock(void* context, int32_t strip, int32_t rowsWanted) {
    MhSource* s = static_cast<MhSource*>(context);
    const uint32_t offset = s->directory->stripOffsets[strip];
    s->decoder->input = s->input;
    s->nextRow = 0;
    s->rowsDecoded = 0;
    s->rowsWanted = rowsWanted;
    s->failed = false;
    if (s->streaming) {
        int32_t got = 0;
        if (seekTo(s->file, offset)) got = kernelRead(s->file, s->input, s->inputSize);
        if (got < 0) got = 0;
        clearAfter(s, got);
        takeIn(s->directory, s->input, got);
        s->stream = MhStream{s->file, s->input, static_cast<int32_t>(s->inputSize),
                             static_cast<int32_t>(s->inputSize), true};
        return 1;
    }
    // The whole strip, as far as the file holds it.
    uint32_t bytes = stripBytesInFile(s->directory, strip);
    if (bytes > s->inputSize - kStripSpare) bytes = s->inputSize - kStripSpare;
    int64_t left = 0;
    const uint32_t* offsets = s->directory->stripOffsets + strip;
    const uint32_t* counts = s->directory->stripByteCounts + strip;
    const int32_t got = bytes > 0 ? readStripChunk(s->file, &left, &offsets, &counts, bytes, s->input) : 0;
    clearAfter(s, got);
    takeIn(s->directory, s->input, got);
    s->stream = MhStream{s->file, s->input, static_cast<int32_t>(s->inputSize), got, false};
    s->rowsDecoded = decodeMhRows(s->decoder, &s->stream, rowsWanted);
    return 1;
}

int32_t readMhRow(void* context, uint8_t* row) {
    MhSource* s = static_cast<MhSource*>(context);
    if (s->streaming) {
        if (s->failed) return 1;  // white after an invalid code
        if (decodeMhRows(s->decoder, &s->stream, 1) < 1) s->failed = true;
        std::memcpy(row, s->decoder->rows, s->rowBytes);  // the failed row as far as it got
        return 1;
    }
    // Complete rows, then the row the invalid code interrupted; then white.
    if (s->nextRow <= s->rowsDecoded && s->nextRow < s->rowsWanted)
        std::memcpy(row, s->decoder->rows + static_cast<size_t>(s->nextRow) * s->rowBytes, s->rowBytes);
    ++s->nextRow;
    return 1;
}

}  // namespace

int32_t loadModifiedHuffmanStrips(const PageLoad& load) {
    TiffDirectory* const directory = load.directory;
    const uint32_t stripRowBytes = load.stripRowBytes;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    if (stripRowBytes == 0 || stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
    const bool streaming = directory->stripCount <= 1;
    KernelBlock<uint8_t> input;
    uint32_t inputSize = 0;
    if (streaming) {
        for (inputSize = kStreamBufferBytes;; inputSize /= 2) {
            if (inputSize < kSmallestStreamBuffer) return VX_ERR_NO_MEMORY;
            if (input.allocate(inputSize)) break;
        }
    } else {
        uint32_t largest = load.maxStripBytes;
        if (directory->fileSize >= 0 && largest > static_cast<uint32_t>(directory->fileSize))
            largest = static_cast<uint32_t>(directory->fileSize);
        inputSize = largest + kStripSpare;
        if (!input.allocate(inputSize)) return VX_ERR_NO_MEMORY;
    }

    // Output rows: one at a time when streaming, else a strip's worth.
    int64_t rows = directory->rowsPerStrip;
    if (rows <= 0 || rows > directory->imageLength) rows = directory->imageLength;
    if (rows > load.target->height) rows = load.target->height;
    if (streaming || rows < 1) rows = 1;
    const uint64_t outputBytes = static_cast<uint64_t>(stripRowBytes) * static_cast<uint64_t>(rows) + kOutputSpare;
    if (outputBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
    if (!temporaryFitsFill(directory, outputBytes, static_cast<uint64_t>(directory->rowWidth) * static_cast<uint64_t>(rows)))
        return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> output(static_cast<uint32_t>(outputBytes));
    if (!output) return VX_ERR_NO_MEMORY;

    MhDecoderGuard guard;
    if (initMhDecoder(&guard.decoder) != 1) return VX_ERR_NO_MEMORY;
    guard.decoder.rows = output.get();
    guard.decoder.rowBytes = static_cast<int32_t>(stripRowBytes);
    guard.decoder.rowPixels = directory->rowWidth;
    guard.decoder.input = input.get();
    guard.decoder.lsbFirst = directory->fillOrder != kFillMsbFirst;

    MhSource source{load.file, directory, MhStream{}, &guard.decoder, input.get(), inputSize, streaming,
                    stripRowBytes, 0, 0, 0, false};
    return runRowTraversal(rowPipelineOf(load, false, false), RowSource{beginMhBlock, readMhRow, &source});
}
