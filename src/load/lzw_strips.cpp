#include "load/lzw_strips.h"

#include <cstring>

#include "codec/bit_order.h"
#include "codec/lzw/lzw_decoder.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
#include "load/horizontal_predictor.h"
#include "load/row_pipeline.h"
#include "load/strip_extent.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kSingleStripWindow = 61440;
constexpr int32_t kSmallestWindow = 1024;
// With several strips the window holds a whole strip; these bytes are kept
// beyond the stream size for the decoder's look-ahead.
constexpr uint32_t kWindowSpare = 4;
constexpr uint32_t kStreamSpare = 2;
// Several strips: the window is also filled ahead, this much at a time when
// strips are small, so that strips which follow one another in the file
// cost one read for several.
constexpr uint32_t kReadAhead = 32768;

class DecoderGuard {
public:
    ~DecoderGuard() { lzwDecoderFree(decoder); }
    LzwDecoder* decoder = nullptr;
};

// The thread's stream points into a buffer of this call; it is cleared when
// the call ends, whatever the path.
class StreamGuard {
public:
    explicit StreamGuard(ThreadState* state) : state_(state) {}
    ~StreamGuard() {
        state_->buffer = nullptr;
        state_->bufferSize = 0;
        state_->bufferCount = 0;
        state_->streaming = 0;
    }

private:
    ThreadState* state_;
};

struct LzwSource {
    int32_t file;
    TiffDirectory* directory;
    LzwDecoder** decoder;
    LzwWindow input;  // the decoder's view of window
    uint8_t* window;
    int32_t streamSize;
    bool singleStrip;
    uint32_t rowBytes;
    uint8_t* differences;  // Predictor 2: the decoded row before the undo
    PredictorLayout predictor;
    // Several strips: the window holds the file's bytes from chunkOffset on
    // (chunkBytes of them, windowBytes at most), read by this loader alone,
    // so the file stands at their end.
    uint32_t windowBytes = 0;
    int64_t chunkOffset = 0;
    uint32_t chunkBytes = 0;
    // Where the file stands when only this loader has read from it since; -1: unknown.
    int64_t filePosition = -1;
};

// Several strips: makes the window hold the strip, reading from its offset
// on unless the bytes read last already hold it; its bytes that arrived.
uint32_t windowStrip(LzwSource* s, uint32_t offset, uint32_t bytes, uint8_t** at) {
    const TiffDirectory* d = s->directory;
    const int64_t end = static_cast<int64_t>(offset) + bytes;
    const bool held = s->chunkBytes > 0 && offset >= s->chunkOffset && end <= s->chunkOffset + s->chunkBytes;
    if (!held) {
        s->chunkBytes = 0;
        uint32_t wanted = s->windowBytes;
        const int64_t inFile = static_cast<int64_t>(d->fileSize) - offset;
        if (inFile < wanted) wanted = inFile > 0 ? static_cast<uint32_t>(inFile) : 0;
        if (s->filePosition != static_cast<int64_t>(offset) && !seekTo(s->file, offset)) wanted = 0;
        s->filePosition = -1;
        int32_t got = wanted > 0 ? kernelRead(s->file, s->window, wanted) : 0;
        if (got < 0) got = 0;
        if (static_cast<uint32_t>(got) > wanted) got = static_cast<int32_t>(wanted);
        if (got > 0) {
            s->filePosition = static_cast<int64_t>(offset) + got;
            s->chunkOffset = offset;
            s->chunkBytes = static_cast<uint32_t>(got);
            // Before the decoder starts: it tells the code order from the first bytes.
            if (storedLsbFirst(d->fillOrder)) reverseStoredBits(s->window, static_cast<uint32_t>(got));
        }
    }
    if (s->chunkBytes == 0 || offset < s->chunkOffset) {
        *at = s->window;
        return 0;
    }
    const uint32_t from = static_cast<uint32_t>(offset - s->chunkOffset);
    *at = s->window + from;
    const uint32_t there = s->chunkBytes - from;
    return bytes < there ? bytes : there;
}

int32_t beginLzwBlock(void* context, int32_t strip, int32_t rowsWanted) {
    LzwSource* s = static_cast<LzwSource*>(context);
    TiffDirectory* d = s->directory;
    const uint32_t offset = d->stripOffsets[strip];
    const uint64_t decodedBytes = static_cast<uint64_t>(s->rowBytes) * static_cast<uint64_t>(rowsWanted > 0 ? rowsWanted : 0);
    if (!s->singleStrip) {
        // The strip lies wholly in the window (or as much of it as the file
        // holds), so the decoder never refills.
        uint8_t* at = nullptr;
        const uint32_t got = windowStrip(s, offset, stripBytesInFile(d, strip), &at);
        s->input = LzwWindow{at, static_cast<int32_t>(got), static_cast<int32_t>(got), d->fillOrder};
        const int32_t started = lzwDecoderStart(&s->input, s->decoder);
        if (started != 1) return started;
        lzwDecoderLimitInput(&s->input, *s->decoder, got);
        lzwDecoderSizeHistory(*s->decoder, decodedBytes);
        return 1;
    }
    // One strip streams to the end of the file, as its byte count may be a guess.
    uint32_t bytes = static_cast<uint32_t>(d->fileSize) - offset;
    if (!seekTo(s->file, offset)) bytes = 0;
    const uint32_t wanted = bytes < static_cast<uint32_t>(s->streamSize) ? bytes
                                                                       : static_cast<uint32_t>(s->streamSize);
    int32_t got = wanted > 0 ? kernelRead(s->file, s->window, wanted) : 0;
    if (got < 0) got = 0;
    if (static_cast<uint32_t>(got) > wanted) got = static_cast<int32_t>(wanted);
    // Before the decoder starts: it tells the code order from the first bytes.
    if (storedLsbFirst(d->fillOrder)) reverseStoredBits(s->window, static_cast<uint32_t>(got));
    s->input = LzwWindow{s->window, got, got, d->fillOrder};
    const int32_t started = lzwDecoderStart(&s->input, s->decoder);
    if (started != 1) return started;
    lzwDecoderLimitInput(&s->input, *s->decoder, static_cast<uint32_t>(got) < wanted ? static_cast<uint32_t>(got) : bytes);
    lzwDecoderSizeHistory(*s->decoder, decodedBytes);
    return 1;
}

int32_t readLzwRow(void* context, uint8_t* row) {
    LzwSource* s = static_cast<LzwSource*>(context);
    const bool undo = s->differences != nullptr;
    uint8_t* destination = undo ? s->differences : row;
    const int32_t result =
        lzwDecodeRow(&s->input, destination, static_cast<int32_t>(s->rowBytes), *s->decoder);
    if (result != 1) return result;
    if (undo)
        undoHorizontalPredictor(s->predictor, s->directory->rowWidth, s->differences, row, s->rowBytes);
    return 1;
}

// A whole row where the decoder holds it, once the strip is decoded to its
// end; rows that the strip cut short or has not yet reached are read into
// the row buffer instead (and so are all rows that need the predictor
// undone: their pages do not offer this).
uint8_t* storedLzwRow(void* context) {
    LzwSource* s = static_cast<LzwSource*>(context);
    return lzwDecodedBytes(&s->input, *s->decoder, static_cast<int32_t>(s->rowBytes));
}

}  // namespace

int32_t loadLzwStrips(const PageLoad& load) {
    TiffDirectory* const directory = load.directory;
    const int32_t file = load.file;
    const uint32_t stripRowBytes = load.stripRowBytes, maxStripBytes = load.maxStripBytes;
    if (directory->photometric == kPhotometricYCbCr && directory->totalBits != 24) return VX_ERR_LAYOUT;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    if (stripRowBytes == 0 || stripRowBytes > 0x7FFFFFF0u) return VX_ERR_NO_MEMORY;
    ThreadState* state = currentThreadState();
    if (state == nullptr) return VX_ERR_NO_MEMORY;

    const bool singleStrip = directory->stripCount <= 1;
    KernelBlock<uint8_t> window;
    int32_t streamSize = 0;
    uint32_t windowBytes = 0;
    if (!singleStrip) {
        // A strip is never larger than the file that holds it.
        uint32_t largest = maxStripBytes;
        if (directory->fileSize >= 0 && largest > static_cast<uint32_t>(directory->fileSize))
            largest = static_cast<uint32_t>(directory->fileSize);
        uint32_t ahead = kReadAhead;
        if (directory->fileSize >= 0 && ahead > static_cast<uint32_t>(directory->fileSize))
            ahead = static_cast<uint32_t>(directory->fileSize);
        windowBytes = largest > ahead ? largest : ahead;
        if (!window.allocate(windowBytes + kWindowSpare)) return VX_ERR_NO_MEMORY;
        streamSize = static_cast<int32_t>(largest + kStreamSpare);
    } else {
        for (streamSize = kSingleStripWindow;; streamSize /= 2) {
            if (window.allocate(static_cast<uint32_t>(streamSize))) break;
            if (streamSize < kSmallestWindow) return VX_ERR_NO_MEMORY;
        }
    }

    const PredictorLayout predictor = predictorLayout(directory);
    KernelBlock<uint8_t> differences;
    if (predictor.kind != PREDICTOR_NONE && !differences.allocate(stripRowBytes)) return VX_ERR_NO_MEMORY;

    StreamGuard streamGuard(state);
    state->file = file;
    state->buffer = window.get();
    state->bufferSize = streamSize;
    state->bufferCount = singleStrip ? streamSize : 0;
    state->streaming = singleStrip ? 1 : directory->stripCount;

    DecoderGuard decoder;
    LzwSource source{file,        directory,     &decoder.decoder,  LzwWindow{},   window.get(),
                     streamSize,  singleStrip,   stripRowBytes,     differences.get(),
                     predictor,   windowBytes};
    // The decoder stores every byte of each row it is asked for (zeros past
    // the strip's end), and so does the predictor undo.
    return runRowTraversal(rowPipelineOf(load, true, isTwelveBitPage(directory)),
                           RowSource{beginLzwBlock, readLzwRow, &source, true,
                                     predictor.kind == PREDICTOR_NONE ? storedLzwRow : nullptr});
}
