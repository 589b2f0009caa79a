#include "load/lzw_strips.h"

#include <cstring>

#include "codec/bit_order.h"
#include "codec/lzw/lzw_decoder.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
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
};

int32_t beginLzwBlock(void* context, int32_t strip, int32_t) {
    LzwSource* s = static_cast<LzwSource*>(context);
    TiffDirectory* d = s->directory;
    const uint32_t offset = d->stripOffsets[strip];
    // One strip streams to the end of the file, as its byte count may be a
    // guess; several strips stop at their own byte counts.
    uint32_t bytes = s->singleStrip ? static_cast<uint32_t>(d->fileSize) - offset
                                    : stripBytesInFile(d, strip);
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

// Predictor 2 over pixels of N bytes, the running sums kept in registers so
// that no byte of the destination is read back.
template <uint32_t N>
void undoBytePredictor(const uint8_t* source, uint8_t* destination, uint32_t bytes) {
    uint8_t sum[N] = {};
    uint32_t i = 0;
    for (; i < N && i < bytes; ++i) destination[i] = sum[i] = source[i];
    for (; i + N <= bytes; i += N)
        for (uint32_t k = 0; k < N; ++k) destination[i + k] = sum[k] = static_cast<uint8_t>(sum[k] + source[i + k]);
    for (uint32_t k = 0; k < N && i < bytes; ++i, ++k) destination[i] = sum[k] = static_cast<uint8_t>(sum[k] + source[i]);
}

}  // namespace

namespace {

// Samples of 2, 4 or 8 bytes in the file's byte order.
uint64_t loadSample(const uint8_t* p, int32_t bytes, bool motorola) {
    uint64_t v = 0;
    for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[motorola ? i : bytes - 1 - i];
    return v;
}

void storeSample(uint8_t* p, int32_t bytes, bool motorola, uint64_t v) {
    for (int32_t i = bytes - 1; i >= 0; --i, v >>= 8) p[motorola ? i : bytes - 1 - i] = static_cast<uint8_t>(v);
}

void undoWords(const PredictorLayout& layout, uint64_t samples, const uint8_t* source, uint8_t* destination) {
    const int32_t bytes = layout.sampleBytes;
    const uint64_t stride = static_cast<uint64_t>(layout.pixelBytes / bytes);
    const uint64_t mask = bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    std::memcpy(destination, source, static_cast<size_t>(samples * bytes));
    if (bytes == 2) {
        // The common case, without a loop over each sample's bytes.
        const size_t high = layout.motorola ? 0 : 1, low = 1 - high;
        for (uint64_t i = stride; i < samples; ++i) {
            uint8_t* at = destination + i * 2;
            const uint8_t* back = at - stride * 2;
            const uint32_t sum = (uint32_t(at[high]) << 8 | at[low]) + (uint32_t(back[high]) << 8 | back[low]);
            at[high] = static_cast<uint8_t>(sum >> 8);
            at[low] = static_cast<uint8_t>(sum);
        }
        return;
    }
    for (uint64_t i = stride; i < samples; ++i) {
        uint8_t* at = destination + i * bytes;
        const uint64_t sum = loadSample(at, bytes, layout.motorola) +
                             loadSample(at - stride * bytes, bytes, layout.motorola);
        storeSample(at, bytes, layout.motorola, sum & mask);
    }
}

// The row holds each sample's most significant bytes first, then the next
// ones, every byte differenced from the byte one pixel back. The bytes are
// summed in row order, keeping the last pixel's sums, and each is put where
// its sample lies.
void undoFloat(const PredictorLayout& layout, uint64_t samples, const uint8_t* source, uint8_t* destination) {
    const uint64_t bytes = static_cast<uint64_t>(layout.sampleBytes);
    const uint64_t stride = static_cast<uint64_t>(layout.pixelBytes) / bytes;
    uint8_t last[8] = {0};  // a pixel has at most five samples
    if (stride == 0 || stride > sizeof last) return;
    const uint8_t* in = source;
    uint64_t slot = 0;
    for (uint64_t k = 0; k < bytes; ++k) {
        const uint64_t place = layout.motorola ? k : bytes - 1 - k;
        for (uint64_t j = 0; j < samples; ++j) {
            last[slot] = static_cast<uint8_t>(last[slot] + *in++);
            destination[j * bytes + place] = last[slot];
            if (++slot == stride) slot = 0;
        }
    }
}

}  // namespace

PredictorLayout predictorLayout(const TiffDirectory* d) {
    // Samples wider than 8 bits are differenced in their own units.
    if (d->storedSampleBits != 0) {
        const int32_t bits = d->storedSampleBits;
        const int32_t bytes = bits / 8;
        const bool motorola = d->storedMotorola != 0;
        const int32_t pixel = bytes * d->storedSamples;
        if (d->predictor == kPredictorHorizontal && (bits == 16 || bits == 32 || bits == 64))
            return {PREDICTOR_WORDS, pixel, bytes, motorola};
        if (d->predictor == kPredictorFloatingPoint && d->sampleFormat == kSampleFormatFloat && bits % 8 == 0)
            return {PREDICTOR_FLOAT, pixel, bytes, motorola};
        return {PREDICTOR_NONE, 0};
    }
    if (d->predictor != kPredictorHorizontal || isTwelveBitPage(d)) return {PREDICTOR_NONE, 0};
    if (d->bitsPerSample[0] == 8 && d->totalBits > 0 && d->totalBits % 8 == 0)
        return {PREDICTOR_BYTES, d->planarConfig == kPlanarSeparate ? 1 : d->totalBits / 8};
    if (d->bitsPerPixel == 16 && d->planarConfig != kPlanarSeparate) return {PREDICTOR_555, 2};
    return {PREDICTOR_NONE, 0};
}

void undoHorizontalPredictor(PredictorLayout layout, int32_t pixels, const uint8_t* source,
                             uint8_t* destination, uint32_t rowBytes) {
    if (pixels <= 0) return;
    if ((layout.kind == PREDICTOR_WORDS || layout.kind == PREDICTOR_FLOAT) && layout.sampleBytes > 0 &&
        layout.pixelBytes >= layout.sampleBytes) {
        const uint64_t perPixel = static_cast<uint64_t>(layout.pixelBytes / layout.sampleBytes);
        uint64_t samples = static_cast<uint64_t>(pixels) * perPixel;
        const uint64_t fit = rowBytes / static_cast<uint32_t>(layout.sampleBytes);
        if (samples > fit) samples = fit;
        const uint64_t used = samples * static_cast<uint64_t>(layout.sampleBytes);
        if (layout.kind == PREDICTOR_WORDS)
            undoWords(layout, samples, source, destination);
        else
            undoFloat(layout, samples, source, destination);
        if (rowBytes > used) std::memcpy(destination + used, source + used, rowBytes - used);
        return;
    }
    if (layout.kind == PREDICTOR_BYTES && layout.pixelBytes > 0) {
        const uint64_t want = static_cast<uint64_t>(pixels) * static_cast<uint64_t>(layout.pixelBytes);
        const uint32_t bytes = want < rowBytes ? static_cast<uint32_t>(want) : rowBytes;
        const uint32_t back = static_cast<uint32_t>(layout.pixelBytes);
        switch (back) {
            case 1: undoBytePredictor<1>(source, destination, bytes); return;
            case 2: undoBytePredictor<2>(source, destination, bytes); return;
            case 3: undoBytePredictor<3>(source, destination, bytes); return;
            case 4: undoBytePredictor<4>(source, destination, bytes); return;
            default: break;
        }
        for (uint32_t i = 0; i < bytes; ++i)
            destination[i] = i < back ? source[i] : static_cast<uint8_t>(source[i] + destination[i - back]);
        return;
    }
    if (layout.kind == PREDICTOR_555) {
        const uint32_t units = static_cast<uint32_t>(pixels) < rowBytes / 2 ? static_cast<uint32_t>(pixels)
                                                                            : rowBytes / 2;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < units; ++i) {
            const uint32_t delta = source[2 * i] | (source[2 * i + 1] << 8);
            uint32_t value = delta & 0x7FFF;  // bit 15 carries no data: stored as 0
            if (i > 0) {
                const uint32_t red = ((delta >> 10) + (previous >> 10)) & 31;
                const uint32_t green = ((delta >> 5) + (previous >> 5)) & 31;
                const uint32_t blue = (delta + previous) & 31;
                value = (red << 10) | (green << 5) | blue;
            }
            destination[2 * i] = static_cast<uint8_t>(value);
            destination[2 * i + 1] = static_cast<uint8_t>(value >> 8);
            previous = value;
        }
        if (rowBytes > units * 2) std::memcpy(destination + units * 2, source + units * 2, rowBytes - units * 2);
        return;
    }
    std::memcpy(destination, source, rowBytes);
}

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
    if (!singleStrip) {
        // A strip is never larger than the file that holds it.
        uint32_t largest = maxStripBytes;
        if (directory->fileSize >= 0 && largest > static_cast<uint32_t>(directory->fileSize))
            largest = static_cast<uint32_t>(directory->fileSize);
        if (!window.allocate(largest + kWindowSpare)) return VX_ERR_NO_MEMORY;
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
    LzwSource source{file,       directory,     &decoder.decoder,  LzwWindow{},
                     window.get(), streamSize,  singleStrip,       stripRowBytes,
                     differences.get(), predictor};
    return runRowTraversal(rowPipelineOf(load, true, isTwelveBitPage(directory)), RowSource{beginLzwBlock, readLzwRow, &source});
}
