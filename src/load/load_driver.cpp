// fltLoad: decodes one page of a TIFF file into the caller's bitmap, through
// the caller's row callback.
#include <cstring>

#include "codec/ycbcr/ycbcr_decoder.h"
#include "directory/deep_samples.h"
#include "directory/ifd.h"
#include "directory/page_walk.h"
#include "directory/tiff_directory.h"
#include "frame/bitmap_depth.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
#include "load/colour_convert.h"
#include "load/fill_bound.h"
#include "load/jpeg_stream_page.h"
#include "load/jpeg_strips.h"
#include "load/page_source.h"
#include "load/planar.h"
#include "load/row_flags.h"
#include "load/row_sinks.h"
#include "load/temporary_bitmap.h"
#include "load/wide_palette.h"
#include "load/ycbcr_planes.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace {

constexpr int32_t kPaletteEntries = 256;

bool hasWideSample(const TiffDirectory* d) {
    const int32_t count = d->bitsPerSampleCount < 5 ? d->bitsPerSampleCount : 5;
    for (int32_t i = 0; i < count; ++i)
        if (d->bitsPerSample[i] > 8) return true;
    return false;
}

// The parsed directory of this load and its strip tables.
class DirectoryHolder {
public:
    ~DirectoryHolder() {
        if (directory) {
            releaseDirectoryTables(directory);
            kernelFree(directory);
        }
    }
    TiffDirectory* directory = nullptr;
};

// The thread's fax row buffer belongs to this load while it runs; a load
// started from inside a callback gets the outer one's back afterwards.
class FaxRowBufferGuard {
public:
    explicit FaxRowBufferGuard(ThreadState* state) : state_(state), saved_(state->faxRowBuffer) {}
    ~FaxRowBufferGuard() {
        if (owned_) kernelFree(owned_);
        state_->faxRowBuffer = saved_;
    }
    bool allocate(uint32_t bytes) {
        owned_ = static_cast<uint8_t*>(kernelAlloc(bytes));
        if (!owned_) return false;
        state_->faxRowBuffer = owned_;
        return true;
    }

private:
    ThreadState* state_;
    uint8_t* saved_;
    uint8_t* owned_ = nullptr;
};

class OrientationRecordGuard {
public:
    ~OrientationRecordGuard() { kernelFree(record.workBuffer); }
    OrientationSinkRecord record{};
};

struct RotationStep {
    int32_t angle;   // 0, 90 or -90
    bool mirror;
    bool bottomUp;
};

// Rotation mode: how the stored image is turned before delivery.
RotationStep rotationFor(int32_t orientation) {
    switch (orientation) {
        case 2: return {0, true, false};
        case 3: return {0, true, true};
        case 5: return {-90, false, true};
        case 6: return {90, false, false};
        case 7: return {90, false, true};
        case 8: return {-90, false, false};
        default: return {0, false, false};
    }
}

// Callback-orientation mode: the wrapper (0 none, 1 reverse rows, 2 mirror
// rows) and the view perspective (-1: the bitmap's stays).
void callbackOrientationFor(int32_t orientation, int32_t* mode, int32_t* perspective) {
    *mode = 0;
    *perspective = -1;
    switch (orientation) {
        case 2: case 3: *mode = 2; break;
        case 5: *mode = 1; *perspective = 4; break;
        case 6: *perspective = 4; break;
        case 7: *mode = 1; *perspective = 8; break;
        case 8: *perspective = 8; break;
        default: break;
    }
}

// A caller's own geometry (BMP_INITIALIZED) must describe a real bitmap, as
// the module sizes its buffers from it.
bool isUsableGeometry(const BitmapDescriptor* bitmap) {
    if (bitmap->width <= 0 || bitmap->height <= 0 || !isBitmapDepth(bitmap->bitsPerPixel)) return false;
    const uint64_t packed = (static_cast<uint64_t>(bitmap->width) * bitmap->bitsPerPixel + 7) / 8;
    return bitmap->bytesPerLine >= packed && bitmap->bytesPerLine <= kMaxLoadBufferBytes;
}

// Delivers the rotated or mirrored temporary bitmap to the caller, top row
// first, one row per call.
int32_t deliverRotated(LoadRequest* request, BitmapDescriptor* rotation, int32_t orientation) {
    const RotationStep step = rotationFor(orientation);
    if (step.angle != 0) {
        kernelReleaseBitmap(rotation);
        const int32_t turned = kernelRotateBitmap(rotation, step.angle, 1);
        kernelAccessBitmap(rotation);
        if (turned != 1) return VX_ERR_NO_MEMORY;
    }
    if (step.mirror && kernelMirrorBitmap(rotation) != 1) return VX_ERR_NO_MEMORY;

    BitmapDescriptor* bitmap = request->bitmap;
    const uint32_t lineBytes = bitmap->bytesPerLine;
    KernelBlock<uint8_t> row(lineBytes);
    if (!row) return VX_ERR_NO_MEMORY;
    kernelAccessBitmap(bitmap);
    int32_t result = 1;
    for (int32_t r = 0; r < bitmap->height && result == 1; ++r) {
        const int32_t source = step.bottomUp ? bitmap->height - 1 - r : r;
        std::memset(row.get(), 0, lineBytes);
        kernelGetRow(rotation, row.get(), source, lineBytes);
        result = request->rowCallback(request->callbackParam, bitmap, row.get(), rowFlags(r, bitmap->height), r,
                                      1, request->userData);
    }
    kernelReleaseBitmap(bitmap);
    return result;
}

// What the checks found out about the page, for the steps after them.
struct PageFacts {
    PageSource source;
    bool planarYcc;             // planar YCbCr: planes of two sizes, decoded by their own source
    bool widePalette;           // 16-bit palette indices, delivered as RGB
    bool twelveBit;             // 12-bit samples, delivered as their high 8 bits
    bool rgbPalette;            // RGB of fewer than 8 bits, shown through a palette
    int32_t parsedPhotometric;  // before palette-less pages turn grey
    int32_t storedBits;         // bits of one stored pixel
    int32_t storedPlaneBits;    // bits of one stored sample of a plane
};

// The layouts, compressions and depths that load; the page's description is
// adjusted to what the decoders deliver (JPEG's RGB, 8-bit samples, grey).
int32_t checkPage(int32_t file, TiffDirectory* d, const IfdCursor& cursor, PageFacts* facts) {
    facts->planarYcc = isPlanarYccPage(d);
    if (d->photometric == kPhotometricYCbCr &&
        (d->totalBits != 24 || (d->planarConfig == kPlanarSeparate && !facts->planarYcc)))
        return VX_ERR_LAYOUT;
    if (d->planarConfig == kPlanarSeparate && d->bitsPerSampleCount == 1) d->planarConfig = kPlanarChunky;
    loadAsJpegStream(file, d);  // old-style JPEG of a whole stream: a JPEG page from here on
    facts->source = pageSourceFor(d->compression);
    if (facts->source == nullptr) return VX_ERR_COMPRESSION;
    if (facts->planarYcc) facts->source = loadPlanarYccPage;
    // JPEG rows come out of libjpeg as grey, RGB (from YCbCr of any
    // subsampling too) or CMYK samples of 8 bits.
    if (d->compression == kCompressionJpeg) {
        if (!jpegPageLoads(d)) return VX_ERR_LAYOUT;
        if (d->photometric == kPhotometricYCbCr) {
            d->photometric = kPhotometricRgb;
            d->ycbcrSubsamplingH = d->ycbcrSubsamplingV = 1;
        }
    }
    // Samples wider than 8 bits and floats are read as stored and reduced to
    // 8 bits a sample (16-bit palette indices to RGB); from here on the page
    // is described as 8-bit.
    facts->widePalette = isWidePalettePage(d);
    narrowDeepSamples(d, cursor.byteOrder == 'M');
    facts->storedBits = storedPixelBits(d);
    facts->storedPlaneBits = d->storedSampleBits != 0 ? d->storedSampleBits : d->bitsPerSample[0];
    if (d->width <= 0 || d->height <= 0 || d->imageWidth <= 0 || d->imageLength <= 0) return VX_ERR_NOT_TIFF;
    if (d->stripOffsets == nullptr || d->stripByteCounts == nullptr || d->stripCount < 1) return VX_ERR_NOT_TIFF;
    if (d->rowWidth <= 0) return VX_ERR_LAYOUT;  // a tile width of 0

    // Palette-less pages of 8 bits (or 4, but not 4-bit CMYK) load as grey.
    facts->parsedPhotometric = d->photometric;
    if ((d->bitsPerPixel == 8 || (d->bitsPerPixel == 4 && d->photometric != kPhotometricSeparated)) &&
        d->colorMapEntries == 0 && d->photometric > kPhotometricBlackIsZero)
        d->photometric = kPhotometricBlackIsZero;

    // 12-bit grey or palette samples are delivered as their high 8 bits.
    facts->twelveBit = d->bitsPerPixel == 12 && d->bitsPerSample[0] == 12;
    if (facts->twelveBit) d->bitsPerPixel = 8;
    if (!isBitmapDepth(d->bitsPerPixel)) return VX_ERR_BITS;
    if (isFaxCoding(d->compression) && d->bitsPerPixel != 1) return VX_ERR_BITS;
    // A 16-bit bitmap is 5-5-5 RGB, which the save side writes as one 16-bit
    // RGB sample; other samples of more than 8 bits (16-bit grey, 48-bit RGB)
    // have no bitmap form, except through the 12-bit reduction above.
    const bool rgb555 = d->photometric == kPhotometricRgb && d->samplesPerPixel == 1 && d->totalBits == 16;
    if (hasWideSample(d) && !facts->twelveBit && !rgb555) return VX_ERR_BITS;
    // Other pixels of 16 bits (CMYK of 4 bits an ink) are no 5-5-5 RGB, and
    // RGB packed into fewer than 8 bits has a palette only for three samples
    // of 1 or 2 bits: the others would load as wrong colours.
    if (d->bitsPerPixel == 16 && !rgb555) return VX_ERR_BITS;
    facts->rgbPalette = d->photometric == kPhotometricRgb && d->bitsPerPixel < 8 && d->colorMapCount == 0;
    if (facts->rgbPalette && !rgbPaletteFits(d)) return VX_ERR_BITS;
    return 1;
}

// Bytes of one stored row (of YCbCr blocks: a row of blocks), and the page's
// strip totals: the largest strip, cut to the file.
int32_t sizeRows(TiffDirectory* d, const PageFacts& facts, uint64_t* stripRowBytes, uint32_t* maxStripBytes) {
    if (d->photometric == kPhotometricYCbCr) {
        const uint64_t h = static_cast<uint64_t>(d->ycbcrSubsamplingH), v = static_cast<uint64_t>(d->ycbcrSubsamplingV);
        *stripRowBytes = (static_cast<uint64_t>(d->rowWidth) + h - 1) / h * (h * v + 2);
    } else {
        *stripRowBytes = (static_cast<uint64_t>(facts.storedBits) * static_cast<uint64_t>(d->rowWidth) + 7) / 8;
    }
    if (*stripRowBytes == 0 || *stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;

    uint64_t totalStripBytes = 0;
    uint32_t largest = 0;
    for (int32_t i = 0; i < d->stripCount; ++i) {
        const uint32_t count = d->stripByteCounts[i];
        totalStripBytes += count;
        if (count > largest) largest = count;
    }
    d->totalStripBytes = totalStripBytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(totalStripBytes);
    if (largest > static_cast<uint32_t>(d->fileSize)) largest = static_cast<uint32_t>(d->fileSize);
    *maxStripBytes = largest;
    return 1;
}

// The caller's bitmap: its geometry (unless the caller set it) and the
// page's resolution and perspective. A page whose rows could not all be held
// in 32 bits of memory is refused before anything is allocated for it.
int32_t prepareBitmap(BitmapDescriptor* bitmap, const TiffDirectory* d) {
    if (!(bitmap->flags & BMP_INITIALIZED)) {
        const uint64_t line = (static_cast<uint64_t>(d->width) * static_cast<uint64_t>(d->bitsPerPixel) + 31) / 32 * 4;
        if (line * static_cast<uint64_t>(d->height) > 0xFFFFFFFFu) return VX_ERR_NO_MEMORY;
        if (kernelInitBitmap(bitmap, d->width, d->height, d->bitsPerPixel) != 1) return VX_ERR_NO_MEMORY;
    } else if (!isUsableGeometry(bitmap)) {
        return VX_ERR_PARAMETER;
    }
    bitmap->xResolution = d->xResolution;
    bitmap->yResolution = d->yResolution;
    bitmap->viewPerspective = d->viewPerspective;
    bitmap->colorOrder = d->bitsPerPixel <= 16 ? 1 : 0;
    return 1;
}

// The page's palette (read, or made for grey, CMYK and packed RGB pages),
// given to the bitmap; a 16-bit index map goes to widePaletteTable instead.
int32_t setPalette(int32_t file, TiffDirectory* d, const IfdCursor& cursor, const PageFacts& facts,
                   BitmapDescriptor* bitmap, KernelBlock<uint8_t>& widePaletteTable) {
    uint8_t palette[kPaletteEntries * 4];
    std::memset(palette, 0, sizeof palette);
    int32_t result = 1;
    if (facts.widePalette) {
        if (!widePaletteTable.allocateZeroed(kWidePaletteBytes)) return VX_ERR_NO_MEMORY;
        result = readWideColorMap(file, d, widePaletteTable.get());
        if (result != 1) return result;
        d->widePalette = widePaletteTable.get();
        d->colorMapCount = d->colorMapEntries = 0;  // the bitmap is RGB, of no palette
    } else if (d->colorMapCount != 0) {
        result = readColorMap(file, d, palette, cursor.byteOrder == 'M');
        if (result != 1) return result;
    } else if (d->photometric < kPhotometricRgb || isFaxCoding(d->compression)) {
        buildGreyPalette(d, palette);
    } else if (d->photometric == kPhotometricSeparated && d->bitsPerPixel == 4) {
        d->photometric = kPhotometricRgb;
        d->colorMapEntries = 16;
        buildCmykPalette(palette);
    } else if (facts.rgbPalette) {
        buildRgbPalette(d, palette);
    }
    if (bitmap->bitsPerPixel <= 8 && bitmap->colorCount > 0) {
        const int32_t count = bitmap->colorCount < kPaletteEntries ? bitmap->colorCount : kPaletteEntries;
        bitmap->paletteHandle = kernelCreatePalette(palette, count);
        if (bitmap->paletteHandle == nullptr) return VX_ERR_NO_MEMORY;
    }
    bitmap->colorCount = d->colorMapEntries < kPaletteEntries ? d->colorMapEntries : kPaletteEntries;
    return 1;
}

// Where the decoder's rows go: the caller's bitmap and callback, or a turned
// copy (rotation), or the callback through an orientation wrapper (kept
// orientation); and for a planar page, first a bitmap of its planes.
class DeliveryPlan {
public:
    explicit DeliveryPlan(ThreadState* state) : faxRowBuffer(state) {}

    bool rotating = false;
    bool planar = false;
    // Where interleaved rows go.
    BitmapDescriptor* target = nullptr;
    RowCallback sink = nullptr;
    VxHostParam sinkData = 0;
    // Where the decoder's rows go: the above, or the planes.
    BitmapDescriptor* decoderTarget = nullptr;
    RowCallback decoderSink = nullptr;
    VxHostParam decoderData = 0;

    TemporaryBitmap rotation;
    FaxRowBufferGuard faxRowBuffer;
    OrientationRecordGuard orientation;
    TemporaryBitmap planes;
};

int32_t planDelivery(LoadRequest* request, TiffDirectory* d, const PageFacts& facts, uint64_t* stripRowBytes,
                     DeliveryPlan* plan) {
    BitmapDescriptor* bitmap = request->bitmap;
    const bool reorient = d->orientation != 1 && d->orientation != 4;
    const bool keepOrientation = (request->options.flags & LOAD_KEEP_ORIENTATION) != 0;
    plan->rotating = reorient && !keepOrientation;
    plan->target = bitmap;
    plan->sink = request->rowCallback;
    plan->sinkData = request->userData;
    if (plan->rotating) {
        // The stored copy, and the turned one that replaces it: a turn may
        // pad far more (a page of few rows becomes one of few pixels a row),
        // and padding counts as pixels the data would have to fill.
        const uint64_t bits = static_cast<uint64_t>(bitmap->bitsPerPixel);
        const uint64_t w = static_cast<uint64_t>(d->imageWidth), h = static_cast<uint64_t>(d->imageLength);
        uint64_t bytes = (w * bits + 31) / 32 * 4 * h;
        if (rotationFor(d->orientation).angle != 0) {
            const uint64_t turned = (h * bits + 31) / 32 * 4 * w;
            if (turned > bytes) bytes = turned;
        }
        if (!temporaryFitsFill(d, bytes, bytes * 8 / bits)) return VX_ERR_NO_MEMORY;
        if (!plan->rotation.make(d->imageWidth, d->imageLength, bitmap->bitsPerPixel)) return VX_ERR_NO_MEMORY;
        if (!plan->faxRowBuffer.allocate(plan->rotation.bitmap.bytesPerLine)) return VX_ERR_NO_MEMORY;
        plan->target = &plan->rotation.bitmap;
        plan->sink = storeRowsSink;
        plan->sinkData = 0;
        // The rows arrive upright: a bottom-up perspective (orientation 3)
        // would have the host turn them a second time.
        bitmap->viewPerspective = 0;
    } else if (reorient) {
        int32_t mode = 0, perspective = -1;
        callbackOrientationFor(d->orientation, &mode, &perspective);
        if (perspective >= 0) bitmap->viewPerspective = perspective;
        d->viewPerspective = bitmap->viewPerspective;
        if (mode != 0) {
            plan->orientation.record.mode = mode;
            plan->orientation.record.rowCallback = request->rowCallback;
            plan->orientation.record.userData = request->userData;
            plan->sink = orientationSink;
            plan->sinkData = reinterpret_cast<VxHostParam>(&plan->orientation.record);
        }
    }

    // Planar pages are decoded plane under plane, then interleaved. Planar
    // YCbCr has planes of two sizes and decodes them on its own.
    plan->decoderTarget = plan->target;
    plan->decoderSink = plan->sink;
    plan->decoderData = plan->sinkData;
    plan->planar = d->planarConfig == kPlanarSeparate && !facts.planarYcc;
    if (plan->planar) {
        const BitmapDescriptor* target = plan->target;
        const int64_t height = static_cast<int64_t>(target->height) * d->bitsPerSampleCount;
        if (height > 0x7FFFFFFF) return VX_ERR_NO_MEMORY;
        const uint64_t line = (static_cast<uint64_t>(target->width) * static_cast<uint64_t>(d->bitsPerSample[0]) + 31) / 32 * 4;
        const uint64_t pixels = static_cast<uint64_t>(target->width) * static_cast<uint64_t>(target->height);
        if (!temporaryFitsFill(d, line * static_cast<uint64_t>(height), pixels)) return VX_ERR_NO_MEMORY;
        if (!plan->planes.make(target->width, static_cast<int32_t>(height), d->bitsPerSample[0])) return VX_ERR_NO_MEMORY;
        plan->decoderTarget = &plan->planes.bitmap;
        plan->decoderSink = storeRowsSink;
        plan->decoderData = 0;
        *stripRowBytes = (static_cast<uint64_t>(d->rowWidth) * static_cast<uint64_t>(facts.storedPlaneBits) + 7) / 8;
        if (*stripRowBytes == 0 || *stripRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
    }
    return 1;
}

// Decodes the page into the plan's decoder target, interleaves the planes.
int32_t runPage(LoadRequest* request, int32_t file, const IfdCursor& cursor, TiffDirectory* d,
                const PageFacts& facts, uint32_t stripRowBytes, uint32_t maxStripBytes, DeliveryPlan* plan) {
    YccTables ycc;
    if (d->photometric == kPhotometricYCbCr) buildYccTables(d->referenceBlackWhite, d->ycbcrCoefficients, &ycc);

    const PageLoad load{request,
                        file,
                        &cursor,
                        d,
                        plan->decoderTarget,
                        plan->decoderSink,
                        request->callbackParam,
                        plan->decoderData,
                        stripRowBytes,
                        maxStripBytes,
                        facts.twelveBit,
                        d->photometric == kPhotometricYCbCr ? &ycc : nullptr};
    int32_t result = facts.source(load);

    if (plan->planar) {
        d->photometric = facts.parsedPhotometric;
        if (result == 1)
            result = deliverPlanarRows(d, &plan->planes.bitmap, plan->target, plan->sink, request->callbackParam,
                                       plan->sinkData);
        plan->planes.release();
    }
    return result;
}

int32_t loadPage(LoadRequest* request) {
    BitmapDescriptor* bitmap = request->bitmap;
    if (!isBitmapDepth(bitmap->bitsPerPixel)) return VX_ERR_BITS;
    if (request->fileName == nullptr) return VX_ERR_NO_FILE_NAME;
    ThreadState* state = currentThreadState();
    if (state == nullptr) return VX_ERR_NO_MEMORY;

    KernelFile file(request->fileName, kOpenReadMode, kOpenReadPermission);
    if (!file.isOpen()) return VX_ERR_OPEN;

    DirectoryHolder holder;
    holder.directory = static_cast<TiffDirectory*>(kernelAllocZeroed(sizeof(TiffDirectory), 1));
    if (holder.directory == nullptr) return VX_ERR_NO_MEMORY;
    TiffDirectory* d = holder.directory;
    d->fillOrder = kFillMsbFirst;
    d->photometric = kPhotometricWhiteIsZero;
    d->options = &request->options;
    // The handle just opened stands at the header: it is read before the
    // size is asked, which moves the file to its end.
    IfdCursor cursor{};
    const bool header = readHeaderUnplaced(file.get(), &cursor) == 1;
    const int32_t fileSize = kernelSeek(file.get(), 0, kSeekFromEnd);
    if (fileSize < 0) return VX_ERR_SEEK;
    if (!header) return VX_ERR_NOT_TIFF;
    d->fileSize = fileSize;

    // The page.
    int32_t result = walkToParsedPage(file.get(), request->fileName, &cursor, d, request->options.pageNumber);
    if (result != 1) return result;

    PageFacts facts{};
    if ((result = checkPage(file.get(), d, cursor, &facts)) != 1) return result;
    uint64_t stripRowBytes = 0;
    uint32_t maxStripBytes = 0;
    if ((result = sizeRows(d, facts, &stripRowBytes, &maxStripBytes)) != 1) return result;
    if ((result = prepareBitmap(bitmap, d)) != 1) return result;
    KernelBlock<uint8_t> widePaletteTable;
    if ((result = setPalette(file.get(), d, cursor, facts, bitmap, widePaletteTable)) != 1) return result;
    DeliveryPlan plan(state);
    if ((result = planDelivery(request, d, facts, &stripRowBytes, &plan)) != 1) return result;

    result = runPage(request, file.get(), cursor, d, facts, static_cast<uint32_t>(stripRowBytes), maxStripBytes,
                     &plan);
    file.close();
    releaseDirectoryTables(d);

    if (plan.rotating && result == 1) result = deliverRotated(request, &plan.rotation.bitmap, d->orientation);
    return result;
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltLoad(LoadRequest* request) {
    if (request == nullptr || request->bitmap == nullptr || request->rowCallback == nullptr) return VX_ERR_PARAMETER;
    return loadPage(request);
}
