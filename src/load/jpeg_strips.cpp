#include "load/jpeg_strips.h"

#include <cstring>

#include "codec/jpeg/jpeg_decoder.h"
#include "directory/page_walk.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "load/row_pipeline.h"
#include "load/strip_window.h"
#include "vxkernel.h"

namespace {

// A progressive stream's coefficients are held whole: up to 16 MiB for any
// strip, beyond that only as much as its bytes could code (an all-grey block
// takes about two bits a component).
constexpr uint64_t kJpegUnboundedCoefficients = 16u << 20;
constexpr uint64_t kJpegCoefficientGain = 4 * 64 * 2 * 4;

class DecoderGuard {
public:
    ~DecoderGuard() { jpegDecoderEnd(&decoder); }
    JpegDecoder decoder;
};

struct JpegSource {
    int32_t file;
    TiffDirectory* directory;
    JpegDecoder* decoder;
    JpegOutput output;
    StripWindow* stored;
    bool decoding;          // the current strip's stream has rows left
    uint32_t rowBytes;
};

// Which samples the page's photometric asks libjpeg for.
bool outputOf(const TiffDirectory* d, JpegOutput* output) {
    if (d->planarConfig == kPlanarSeparate || d->bitsPerSample[0] != 8) return false;
    switch (d->photometric) {
        case kPhotometricWhiteIsZero:
        case kPhotometricBlackIsZero:
            *output = JpegOutput::Grey;
            return d->samplesPerPixel == 1;
        case kPhotometricRgb:
        case kPhotometricYCbCr:
            *output = JpegOutput::Rgb;
            return d->samplesPerPixel == 3;
        case kPhotometricSeparated:
            *output = JpegOutput::Cmyk;
            return d->samplesPerPixel == 4;
        default: return false;
    }
}

// The page's JPEGTables, read into tables (left empty when there are none).
// False only when memory runs out.
bool readTables(int32_t file, const IfdCursor& page, int32_t fileSize, KernelBlock<uint8_t>& tables,
                uint32_t* bytes) {
    *bytes = 0;
    RawEntry entry{};
    const int64_t firstEntry = int64_t(page.ifdOffset) + entryCountBytes(page);
    if (!seekTo(file, firstEntry)) return true;
    if (findEntry(file, page, TAG_JPEG_TABLES, &entry) != 1) return true;
    if ((entry.type != TYPE_UNDEFINED && entry.type != TYPE_BYTE) || entry.count <= valueFieldBytes(page)) return true;
    if (entry.value > uint32_t(fileSize) || entry.count > uint32_t(fileSize) - entry.value) return true;
    if (!tables.allocate(entry.count)) return false;
    if (!seekTo(file, entry.value) || kernelRead(file, tables.get(), entry.count) != int32_t(entry.count))
        return true;
    *bytes = entry.count;
    return true;
}

int32_t beginJpegBlock(void* context, int32_t strip, int32_t) {
    JpegSource* s = static_cast<JpegSource*>(context);
    s->decoding = false;
    uint32_t got = 0;
    const uint8_t* data = s->stored->strip(s->file, s->directory, strip, &got);
    if (!data) return 1;  // nothing stored: blank rows
    // A stream that cannot be read gives blank rows; the strips after it
    // still load.
    const TiffDirectory* d = s->directory;
    // A tile may reach below the page; a page of one strip is one stream
    // whatever RowsPerStrip says.
    const int32_t rows = d->rowsPerStrip > d->imageLength ? d->rowsPerStrip : d->imageLength;
    JpegLimits limits{static_cast<uint32_t>(d->rowWidth), static_cast<uint32_t>(rows),
                      static_cast<uint64_t>(got) * kJpegCoefficientGain};
    if (limits.maxCoefficientBytes < kJpegUnboundedCoefficients) limits.maxCoefficientBytes = kJpegUnboundedCoefficients;
    s->decoding = jpegBeginImage(s->decoder, data, got, s->output, limits);
    return 1;
}

// Writes the whole stored row, blank once the stream is over.
int32_t readJpegRow(void* context, uint8_t* row) {
    JpegSource* s = static_cast<JpegSource*>(context);
    if (s->decoding)
        s->decoding = jpegReadRow(s->decoder, row, s->rowBytes);
    else
        std::memset(row, 0, s->rowBytes);
    return 1;
}

}  // namespace

bool jpegPageLoads(const TiffDirectory* directory) {
    JpegOutput output;
    return outputOf(directory, &output);
}

int32_t loadJpegStrips(const PageLoad& load) {
    TiffDirectory* const directory = load.directory;
    const uint32_t stripRowBytes = load.stripRowBytes;
    JpegOutput output;
    if (!outputOf(directory, &output)) return VX_ERR_LAYOUT;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return VX_ERR_LAYOUT;
    if (stripRowBytes == 0 || stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;

    KernelBlock<uint8_t> tables;
    uint32_t tablesBytes = 0;
    if (!readTables(load.file, *load.page, directory->fileSize, tables, &tablesBytes)) return VX_ERR_NO_MEMORY;
    DecoderGuard decoder;
    // Tables that cannot be read leave strips that need them blank.
    if (!jpegDecoderStart(&decoder.decoder, tables.get(), tablesBytes) &&
        !jpegDecoderStart(&decoder.decoder, nullptr, 0))
        return VX_ERR_NO_MEMORY;

    StripWindow stored;
    if (!stored.allocate(directory, load.maxStripBytes)) return VX_ERR_NO_MEMORY;

    JpegSource source{load.file, directory, &decoder.decoder, output, &stored, false, stripRowBytes};
    return runRowTraversal(rowPipelineOf(load, true, false), RowSource{beginJpegBlock, readJpegRow, &source, true});
}
