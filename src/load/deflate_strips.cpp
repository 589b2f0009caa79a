#include "load/deflate_strips.h"

#include <cstring>

#include "codec/deflate/deflate_decoder.h"
#include "frame/kernel_guard.h"
#include "load/horizontal_predictor.h"
#include "load/row_pipeline.h"
#include "load/strip_window.h"
#include "vxkernel.h"

namespace {

class DecoderGuard {
public:
    ~DecoderGuard() { deflateDecoderEnd(&decoder); }
    DeflateDecoder decoder;
};

struct DeflateSource {
    int32_t file;
    TiffDirectory* directory;
    DeflateDecoder* decoder;
    StripWindow* stored;
    uint8_t* inflated;        // the strip's rows
    uint32_t inflatedBytes;
    uint32_t produced;        // bytes of rows the current strip gave
    uint32_t nextRow;         // offset of the next row in inflated
    uint32_t rowBytes;
    PredictorLayout predictor;
};

int32_t beginDeflateBlock(void* context, int32_t strip, int32_t) {
    DeflateSource* s = static_cast<DeflateSource*>(context);
    s->produced = 0;
    s->nextRow = 0;
    uint32_t bytes = 0;
    const uint8_t* data = s->stored->strip(s->file, s->directory, strip, &bytes);
    if (!data) return 1;  // nothing stored: blank rows
    uint32_t produced = 0;
    // A strip that is damaged, or would inflate past a whole block of rows,
    // gives blank rows; the strips after it still load.
    if (deflateDecodeBlock(s->decoder, data, bytes, s->inflated, s->inflatedBytes, &produced) ==
        InflateResult::Done)
        s->produced = produced;
    return 1;
}

// Writes the whole stored row: what the stream gave, zero past its end.
int32_t readDeflateRow(void* context, uint8_t* row) {
    DeflateSource* s = static_cast<DeflateSource*>(context);
    const uint32_t left = s->nextRow < s->produced ? s->produced - s->nextRow : 0;
    const uint32_t bytes = left < s->rowBytes ? left : s->rowBytes;
    const uint8_t* from = s->inflated + s->nextRow;
    s->nextRow += bytes;
    if (s->predictor.kind != PREDICTOR_NONE && bytes == s->rowBytes)
        undoHorizontalPredictor(s->predictor, s->directory->rowWidth, from, row, s->rowBytes);
    else if (bytes > 0)
        std::memcpy(row, from, bytes);
    if (bytes < s->rowBytes) std::memset(row + bytes, 0, s->rowBytes - bytes);
    return 1;
}

// A whole row the stream gave, where it was inflated; rows that need the
// predictor undone, or that the stream cut short, are read into the row
// buffer instead.
uint8_t* storedDeflateRow(void* context) {
    DeflateSource* s = static_cast<DeflateSource*>(context);
    if (s->predictor.kind != PREDICTOR_NONE || s->nextRow >= s->produced ||
        s->produced - s->nextRow < s->rowBytes)
        return nullptr;
    uint8_t* row = s->inflated + s->nextRow;
    s->nextRow += s->rowBytes;
    return row;
}

}  // namespace

int32_t loadDeflateStrips(const PageLoad& load) {
    TiffDirectory* const directory = load.directory;
    const uint32_t stripRowBytes = load.stripRowBytes, maxStripBytes = load.maxStripBytes;
    if (directory->photometric == kPhotometricYCbCr && directory->totalBits != 24) return VX_ERR_LAYOUT;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    if (stripRowBytes == 0 || stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;

    // A strip never inflates to more than its rows, nor to more than its
    // bytes can fill (the driver has cut maxStripBytes to the file).
    const uint64_t rows = static_cast<uint64_t>(storedRowsFor(directory, directory->rowsPerStrip > 0 ? directory->rowsPerStrip : 1));
    uint64_t inflatedBytes = rows * stripRowBytes;
    const uint64_t fillable = static_cast<uint64_t>(maxStripBytes) * kDeflateGain;
    if (inflatedBytes > fillable) inflatedBytes = fillable;
    if (inflatedBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;

    StripWindow stored;
    if (!stored.allocate(directory, maxStripBytes)) return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> inflated;
    if (inflatedBytes > 0 && !inflated.allocate(static_cast<uint32_t>(inflatedBytes))) return VX_ERR_NO_MEMORY;
    DecoderGuard decoder;
    if (!deflateDecoderStart(&decoder.decoder)) return VX_ERR_NO_MEMORY;

    DeflateSource source{load.file,
                         directory,
                         &decoder.decoder,
                         &stored,
                         inflated.get(),
                         static_cast<uint32_t>(inflatedBytes),
                         0,
                         0,
                         stripRowBytes,
                         predictorLayout(directory)};
    return runRowTraversal(rowPipelineOf(load, true, isTwelveBitPage(directory)), RowSource{beginDeflateBlock, readDeflateRow, &source, true, storedDeflateRow});
}
