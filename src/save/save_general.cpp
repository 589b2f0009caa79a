// The general save path: uncompressed, PackBits and LZW pages, with CMYK and
// YCbCr conversion of 24- and 32-bit rows.
#include <cstring>

#include "codec/lzw/lzw_encoder.h"
#include "codec/packbits/packbits_encoder.h"
#include "codec/ycbcr/ycbcr_encoder.h"
#include "frame/thread_state.h"
#include "save/directory_writer.h"
#include "save/file_writes.h"
#include "save/host_bitmap.h"
#include "save/output_file.h"
#include "save/save_paths.h"
#include "save/strip_plan.h"
#include "save/write_batch.h"
#include "save/writer_flags.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr int32_t kLzwBufferFirst = 61440;
constexpr int32_t kLzwBufferFloor = 1024;  // halving to this or below gives up
constexpr int64_t kPackBitsBufferFloor = 8192;

// The page's coding, from the (rewritten) format.
StripCoding codingOf(int32_t format) {
    if (format == FMT_TIF) return StripCoding::None;
    if (format == FMT_TIF_LZW) return StripCoding::Lzw;
    return StripCoding::PackBits;
}

int32_t compressionOf(StripCoding coding) {
    switch (coding) {
        case StripCoding::None: return kCompressionNone;
        case StripCoding::Lzw: return kCompressionLzw;
        default: return kCompressionPackBits;
    }
}

// C, M, Y, K (and the fourth input byte) from blue, green, red (, x) pixels.
void cmykRow(const uint8_t* in, uint8_t* out, int32_t width, bool withExtra) {
    const int32_t inStep = withExtra ? 4 : 3;
    for (int32_t x = 0; x < width; ++x, in += inStep) {
        const int32_t c = 255 - in[2], m = 255 - in[1], y = 255 - in[0];
        int32_t k = c < m ? c : m;
        if (y < k) k = y;
        *out++ = uint8_t(c - k);
        *out++ = uint8_t(m - k);
        *out++ = uint8_t(y - k);
        *out++ = uint8_t(k);
        if (withExtra) *out++ = in[3];
    }
}

// The LZW encoder's output buffer and the thread's stream fields that point
// at it; both are let go together.
class LzwSink {
public:
    ~LzwSink() {
        if (compressor) lzwCompressorFree(compressor);
        if (state) {
            state->file = -1;
            state->buffer = nullptr;
            state->bufferSize = 0;
            state->bufferCount = 0;
        }
    }
    // 61440 bytes, halved while memory is short; false once at 1024 or below.
    bool allocate(ThreadState* threadState) {
        int32_t size = kLzwBufferFirst;
        while (!buffer.allocate(uint32_t(size))) {
            size /= 2;
            if (size <= kLzwBufferFloor) return false;
        }
        state = threadState;
        state->file = -1;
        state->buffer = buffer.get();
        state->bufferSize = size;
        state->bufferCount = 0;
        window = LzwWindow{buffer.get(), size, 0, kFillMsbFirst};
        return true;
    }
    // The output file, once it is open.
    void attach(int32_t file) {
        if (state) state->file = file;
    }

    KernelBlock<uint8_t> buffer;
    LzwWindow window{};
    LzwCompressor* compressor = nullptr;
    ThreadState* state = nullptr;
};

}  // namespace

int32_t saveGeneralPage(SaveRequest* request, const SaveMarks& marks) {
    // Declared in the order of release: the host's bitmap goes after the file
    // is closed.
    ThreadState* state = currentThreadState();
    if (!state) return VX_ERR_NO_MEMORY;
    HostBitmap host(request);

    // Everything that can be refused or run out of memory comes before the
    // output is created or touched.
    // The host delivers blue, green, red only when asked: the conversions
    // read that order, plain RGB pages are stored as delivered.
    const int32_t bits = request->bitsPerPixel;
    if (bits == 16 || marks.cmyk || marks.ycbcr)
        request->flags |= SAVE_FLAG_CONVERTING;
    else
        request->flags &= ~uint32_t(SAVE_FLAG_CONVERTING);
    int32_t result = host.prepare(bits);
    if (request->bitmap->bitsPerPixel == 24 && bits == 24)
        request->flags |= SAVE_FLAG_24_TO_24;
    else
        request->flags &= ~uint32_t(SAVE_FLAG_24_TO_24);
    if (result <= 0) return result;
    if (!host.usable(bits, true)) return VX_ERR_PARAMETER;

    const int32_t width = host.converted->width;
    const int32_t height = request->bitmap->height;
    const StripCoding coding = codingOf(request->format);

    // Row bytes as written, and the conversion buffer CMYK and YCbCr rows go through.
    int64_t rowBytes = packedRowBytes(bits, width);
    int64_t conversionBytes = 0;
    if (marks.cmyk) {
        rowBytes += width;
        conversionBytes = rowBytes;
    } else if (marks.ycbcr) {
        rowBytes = 4 * ((int64_t(width) + 1) / 2);
        // The units of a single pixel take 4 bytes, one more than its RGB.
        conversionBytes = rowBytes > 3 * int64_t(width) ? rowBytes : 3 * int64_t(width);
    }
    if (rowBytes * height > kMaxPageBytes) return VX_ERR_PARAMETER;
    KernelBlock<uint8_t> conversion;
    if (conversionBytes > 0 && !conversion.allocate(uint32_t(conversionBytes))) return VX_ERR_NO_MEMORY;

    StripPlan plan;
    if (planStrips(&plan, int32_t(rowBytes), height, coding) != 1) return VX_ERR_NO_MEMORY;

    uint8_t palette[768];
    const bool greyWithoutPalette = (request->options.flags & SAVE_GREY_WITHOUT_PALETTE) && bits == 8 &&
                                    kernelIsGreyscale(host.converted) == 1;
    if (!greyWithoutPalette) paletteFromBlock(host.paletteBlock, palette);

    // Coder start.
    KernelBlock<uint8_t> strip;
    uint8_t* stripEnd = nullptr;
    LzwSink lzw;
    if (coding == StripCoding::PackBits) {
        int64_t size = int64_t(plan.rowsPerStrip) * rowBytes;
        const int64_t worst = int64_t(plan.rowsPerStrip) * packBitsWorstBytes(rowBytes);
        if (size < kPackBitsBufferFloor) size = kPackBitsBufferFloor;
        if (size < worst) size = worst;
        if (size > INT32_MAX || !strip.allocate(uint32_t(size))) return VX_ERR_NO_MEMORY;
        stripEnd = strip.get();
    } else if (coding == StripCoding::Lzw) {
        if (!lzw.allocate(state)) return VX_ERR_NO_MEMORY;
        result = lzwCompressStart(&lzw.window, &lzw.compressor);
        if (result != 1) return result;
    }

    // Uncompressed rows and PackBits strips reach the file through the batch.
    WriteBatch batch;
    if (coding != StripCoding::Lzw) batch.allocate(rowBytes * height);

    KernelFile file;
    OutputPage destination;
    result = openOutputFile(request, file, destination);
    if (result != 1) return result;
    lzw.attach(file.get());

    if (marks.cmyk) destination.writerFlags |= WRITE_CMYK;
    if (marks.ycbcr) destination.writerFlags |= WRITE_YCBCR;
    if (marks.exif) destination.writerFlags |= WRITE_EXIF;
    DirectoryPage page{};
    page.width = width;
    page.height = host.converted->height;
    page.bits = bits;
    page.palette = greyWithoutPalette ? nullptr : palette;
    page.stripCount = plan.stripCount;
    page.byteCounts = plan.byteCounts.get();
    page.rowsPerStrip = plan.rowsPerStrip;
    page.compression = compressionOf(coding);
    page.viewPerspective = request->bitmap->viewPerspective;
    page.xResolution = host.converted->xResolution;
    page.yResolution = host.converted->yResolution;
    page.writerFlags = destination.writerFlags;
    result = writeDirectory(request, file.get(), page, &destination.cursor);
    if (result != 1) return result;

    // Rows, bottom row first for view perspective 2.
    const bool bottomUp = request->bitmap->viewPerspective == 2;
    int32_t stripIndex = 0, rowsInStrip = 0;
    for (int32_t k = 0; k < height && result == 1; ++k) {
        result = host.fetchRow(host.rowBuffer, bottomUp ? height - 1 - k : k);
        if (result != 1) break;
        const uint8_t* row = host.rowBuffer;
        if (marks.cmyk) {
            cmykRow(host.rowBuffer, conversion.get(), width, bits == 32);
            row = conversion.get();
        } else if (marks.ycbcr) {
            std::memcpy(conversion.get(), host.rowBuffer, size_t(3) * uint32_t(width));
            rgbToYcbcrRow(conversion.get(), width);
            row = conversion.get();
        }
        switch (coding) {
            case StripCoding::None:
                if (!batch.put(file.get(), row, uint32_t(rowBytes))) result = VX_ERR_WRITE;
                break;
            case StripCoding::PackBits:
                packBitsEncodeRow(&stripEnd, row, int32_t(rowBytes));
                if (++rowsInStrip == plan.rowsPerStrip) {
                    const uint32_t length = uint32_t(stripEnd - strip.get());
                    if (!batch.put(file.get(), strip.get(), length) || stripIndex >= plan.stripCount) {
                        result = VX_ERR_WRITE;
                        break;
                    }
                    plan.byteCounts[uint32_t(stripIndex++)] = length;
                    stripEnd = strip.get();
                    rowsInStrip = 0;
                }
                break;
            case StripCoding::Lzw:
                if (lzwCompressRow(&lzw.window, row, int32_t(rowBytes), lzw.compressor) < 0) result = VX_ERR_WRITE;
                break;
        }
    }

    // Finish: the last codes, the last strip, and the sizes coding decided.
    if (result == 1 && coding == StripCoding::Lzw) {
        if (lzwCompressFinish(&lzw.window, lzw.compressor) != 1) {
            result = VX_ERR_WRITE;
        } else {
            const int64_t coded = lzwCompressedBytes(lzw.compressor);
            plan.byteCounts[0] = uint32_t(coded);
            if (coded > kMaxPageBytes ||
                patchStripTables(file.get(), plan.byteCounts.get(), plan.stripCount, destination) != 1)
                result = VX_ERR_WRITE;
        }
    }
    if (result == 1 && coding == StripCoding::PackBits) {
        if (rowsInStrip > 0) {
            const uint32_t length = uint32_t(stripEnd - strip.get());
            if (stripIndex >= plan.stripCount || !batch.put(file.get(), strip.get(), length))
                result = VX_ERR_WRITE;
            else
                plan.byteCounts[uint32_t(stripIndex)] = length;
        }
        if (result == 1 && !batch.flush(file.get())) result = VX_ERR_WRITE;
        if (result == 1 && patchStripTables(file.get(), plan.byteCounts.get(), plan.stripCount, destination) != 1)
            result = VX_ERR_WRITE;
    }
    if (result == 1 && coding == StripCoding::None && !batch.flush(file.get())) result = VX_ERR_WRITE;
    // The page joins the file only now that all of it is there.
    if (result == 1) result = linkOutputPage(file.get(), destination);
    return result;  // the guards close the file, then release the host's bitmap
}
