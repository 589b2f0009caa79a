// fltLoad: decodes one page of a TIFF file into the caller's bitmap, through
// the caller's row callback.
#include <cstring>

#include "codec/lzw_strips.h"
#include "directory/chain_guard.h"
#include "directory/deep_samples.h"
#include "directory/ifd.h"
#include "directory/tiff_directory.h"
#include "frame/bitmap_depth.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
#include "load/colour_convert.h"
#include "load/deflate_strips.h"
#include "load/fax_load.h"
#include "load/fill_bound.h"
#include "load/jpeg_strips.h"
#include "load/jpeg_stream_page.h"
#include "load/mh_loop.h"
#include "load/packbits_reader.h"
#include "load/planar.h"
#include "load/row_sinks.h"
#include "load/strip_reader.h"
#include "load/wide_palette.h"
#include "load/ycbcr_planes.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace {

constexpr uint64_t kMaxRowBytes = 0x7FFFFFF0u;
constexpr int32_t kPaletteEntries = 256;

bool isDeflateCompression(int32_t compression) {
    return VXTIFF_HAVE_DEFLATE && (compression == kCompressionDeflate || compression == kCompressionOldDeflate);
}

bool isJpegCompression(int32_t compression) { return VXTIFF_HAVE_JPEG && compression == kCompressionJpeg; }

bool isLoadedCompression(int32_t compression) {
    return compression == kCompressionNone || isFaxCoding(compression) || compression == kCompressionLzw ||
           compression == kCompressionPackBits || isDeflateCompression(compression) || isJpegCompression(compression);
}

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

// A bitmap the module makes for itself (rotation, planes), accessed while it
// lives.
class TemporaryBitmap {
public:
    ~TemporaryBitmap() { release(); }
    bool make(int32_t width, int32_t height, int32_t bitsPerPixel) {
        std::memset(&bitmap, 0, sizeof bitmap);
        if (kernelInitBitmap(&bitmap, width, height, bitsPerPixel) != 1) return false;
        if (kernelAllocBitmap(&bitmap, 1) != 1) {
            kernelFreeBitmap(&bitmap);
            return false;
        }
        allocated_ = true;
        kernelAccessBitmap(&bitmap);
        return true;
    }
    void release() {
        if (!allocated_) return;
        kernelReleaseBitmap(&bitmap);
        kernelFreeBitmap(&bitmap);
        allocated_ = false;
    }
    BitmapDescriptor bitmap{};

private:
    bool allocated_ = false;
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

// Steps along the chain to the requested page. A page number beyond the chain
// loads the last page reached, and so does a chain that loops.
int32_t walkToPage(int32_t file, IfdCursor* cursor, TiffDirectory* directory, int32_t pageNumber) {
    ChainGuard chain(cursor->ifdOffset);
    for (int32_t page = 1; page < pageNumber; ++page) {
        if (nextDirectory(file, cursor, directory->fileSize) != 1) break;
        if (!chain.enter(cursor->ifdOffset)) break;
        releaseDirectoryTables(directory);
        const int32_t parsed = parseDirectory(file, cursor, directory, 1);
        if (parsed != 1) return parsed == 0 ? VX_ERR_NOT_TIFF : parsed;
    }
    return 1;
}

// A caller's own geometry (BMP_INITIALIZED) must describe a real bitmap, as
// the module sizes its buffers from it.
bool isUsableGeometry(const BitmapDescriptor* bitmap) {
    if (bitmap->width <= 0 || bitmap->height <= 0 || !isBitmapDepth(bitmap->bitsPerPixel)) return false;
    const uint64_t packed = (static_cast<uint64_t>(bitmap->width) * bitmap->bitsPerPixel + 7) / 8;
    return bitmap->bytesPerLine >= packed && bitmap->bytesPerLine <= kMaxRowBytes;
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
        uint32_t flags = ROW_ALWAYS;
        if (r == 0) flags |= ROW_FIRST;
        if (r == bitmap->height - 1) flags |= ROW_LAST;
        result = request->rowCallback(request->callbackParam, bitmap, row.get(), flags, r, 1,
                                      request->userData);
    }
    kernelReleaseBitmap(bitmap);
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
    const int32_t fileSize = kernelSeek(file.get(), 0, 2);
    if (fileSize < 0 || !seekTo(file.get(), 0)) return VX_ERR_SEEK;
    d->fileSize = fileSize;

    // The page.
    IfdCursor cursor{};
    if (readHeader(file.get(), &cursor) != 1) return VX_ERR_NOT_TIFF;
    int32_t result = parseDirectory(file.get(), &cursor, d, 1);
    if (result != 1) return result == 0 ? VX_ERR_NOT_TIFF : result;
    result = walkToPage(file.get(), &cursor, d, request->options.pageNumber);
    if (result != 1) return result;

    // Layouts that are not loaded.
    const bool planarYcc = isPlanarYccPage(d);
    if (d->photometric == kPhotometricYCbCr &&
        (d->totalBits != 24 || (d->planarConfig == kPlanarSeparate && !planarYcc)))
        return VX_ERR_LAYOUT;
    if (d->planarConfig == kPlanarSeparate && d->bitsPerSampleCount == 1) d->planarConfig = kPlanarChunky;
    loadAsJpegStream(file.get(), d);  // old-style JPEG of a whole stream: a JPEG page from here on
    if (!isLoadedCompression(d->compression)) return VX_ERR_COMPRESSION;
    // JPEG rows come out of libjpeg as grey, RGB (from YCbCr of any
    // subsampling too) or CMYK samples of 8 bits.
    if (isJpegCompression(d->compression)) {
        if (!jpegPageLoads(d)) return VX_ERR_LAYOUT;
        if (d->photometric == kPhotometricYCbCr) {
            d->photometric = kPhotometricRgb;
            d->ycbcrSubsamplingH = d->ycbcrSubsamplingV = 1;
        }
    }
    // Samples wider than 8 bits and floats are read as stored and reduced to
    // 8 bits a sample (16-bit palette indices to RGB); from here on the page
    // is described as 8-bit.
    const bool widePalette = isWidePalettePage(d);
    narrowDeepSamples(d, cursor.byteOrder == 'M');
    const int32_t storedBits = storedPixelBits(d);
    const int32_t storedPlaneBits = d->storedSampleBits != 0 ? d->storedSampleBits : d->bitsPerSample[0];
    if (d->width <= 0 || d->height <= 0 || d->imageWidth <= 0 || d->imageLength <= 0) return VX_ERR_NOT_TIFF;
    if (d->stripOffsets == nullptr || d->stripByteCounts == nullptr || d->stripCount < 1) return VX_ERR_NOT_TIFF;
    if (d->rowWidth <= 0) return VX_ERR_LAYOUT;  // a tile width of 0

    const bool reorient = d->orientation != 1 && d->orientation != 4;
    const bool keepOrientation = (request->options.flags & LOAD_KEEP_ORIENTATION) != 0;
    const bool rotationMode = reorient && !keepOrientation;
    const bool callbackMode = reorient && keepOrientation;

    // Palette-less pages of 8 bits (or 4, but not 4-bit CMYK) load as grey.
    const int32_t parsedPhotometric = d->photometric;
    if ((d->bitsPerPixel == 8 || (d->bitsPerPixel == 4 && d->photometric != kPhotometricSeparated)) &&
        d->colorMapEntries == 0 && d->photometric > kPhotometricBlackIsZero)
        d->photometric = kPhotometricBlackIsZero;

    // 12-bit grey or palette samples are delivered as their high 8 bits.
    const bool twelveBit = d->bitsPerPixel == 12 && d->bitsPerSample[0] == 12;
    if (twelveBit) d->bitsPerPixel = 8;
    if (!isBitmapDepth(d->bitsPerPixel)) return VX_ERR_BITS;
    if (isFaxCoding(d->compression) && d->bitsPerPixel != 1) return VX_ERR_BITS;
    // A 16-bit bitmap is 5-5-5 RGB, which the save side writes as one 16-bit
    // RGB sample; other samples of more than 8 bits (16-bit grey, 48-bit RGB)
    // have no bitmap form, except through the 12-bit reduction above.
    const bool rgb555 = d->photometric == kPhotometricRgb && d->samplesPerPixel == 1 && d->totalBits == 16;
    if (hasWideSample(d) && !twelveBit && !rgb555) return VX_ERR_BITS;
    // Other pixels of 16 bits (CMYK of 4 bits an ink) are no 5-5-5 RGB, and
    // RGB packed into fewer than 8 bits has a palette only for three samples
    // of 1 or 2 bits: the others would load as wrong colours.
    if (d->bitsPerPixel == 16 && !rgb555) return VX_ERR_BITS;
    const bool rgbPalette = d->photometric == kPhotometricRgb && d->bitsPerPixel < 8 && d->colorMapCount == 0;
    if (rgbPalette && !rgbPaletteFits(d)) return VX_ERR_BITS;

    uint64_t stripRowBytes;
    if (d->photometric == kPhotometricYCbCr) {
        const uint64_t h = static_cast<uint64_t>(d->ycbcrSubsamplingH), v = static_cast<uint64_t>(d->ycbcrSubsamplingV);
        stripRowBytes = (static_cast<uint64_t>(d->rowWidth) + h - 1) / h * (h * v + 2);
    } else {
        stripRowBytes = (static_cast<uint64_t>(storedBits) * static_cast<uint64_t>(d->rowWidth) + 7) / 8;
    }
    if (stripRowBytes == 0 || stripRowBytes > kMaxRowBytes) return VX_ERR_NO_MEMORY;

    uint64_t totalStripBytes = 0;
    uint32_t maxStripBytes = 0;
    for (int32_t i = 0; i < d->stripCount; ++i) {
        const uint32_t count = d->stripByteCounts[i];
        totalStripBytes += count;
        if (count > maxStripBytes) maxStripBytes = count;
    }
    d->totalStripBytes = totalStripBytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(totalStripBytes);
    if (maxStripBytes > static_cast<uint32_t>(fileSize)) maxStripBytes = static_cast<uint32_t>(fileSize);

    // The caller's bitmap. A page whose rows could not all be held in 32
    // bits of memory is refused before anything is allocated for it.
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

    uint8_t palette[kPaletteEntries * 4];
    std::memset(palette, 0, sizeof palette);
    KernelBlock<uint8_t> widePaletteTable;
    if (widePalette) {
        if (!widePaletteTable.allocateZeroed(kWidePaletteBytes)) return VX_ERR_NO_MEMORY;
        result = readWideColorMap(file.get(), d, widePaletteTable.get());
        if (result != 1) return result;
        d->widePalette = widePaletteTable.get();
        d->colorMapCount = d->colorMapEntries = 0;  // the bitmap is RGB, of no palette
    } else if (d->colorMapCount != 0) {
        result = readColorMap(file.get(), d, palette, cursor.byteOrder == 'M');
        if (result != 1) return result;
    } else if (d->photometric < kPhotometricRgb || isFaxCoding(d->compression)) {
        buildGreyPalette(d, palette);
    } else if (d->photometric == kPhotometricSeparated && d->bitsPerPixel == 4) {
        d->photometric = kPhotometricRgb;
        d->colorMapEntries = 16;
        buildCmykPalette(palette);
    } else if (rgbPalette) {
        buildRgbPalette(d, palette);
    }
    if (bitmap->bitsPerPixel <= 8 && bitmap->colorCount > 0) {
        const int32_t count = bitmap->colorCount < kPaletteEntries ? bitmap->colorCount : kPaletteEntries;
        bitmap->paletteHandle = kernelCreatePalette(palette, count);
        if (bitmap->paletteHandle == nullptr) return VX_ERR_NO_MEMORY;
    }
    bitmap->colorCount = d->colorMapEntries < kPaletteEntries ? d->colorMapEntries : kPaletteEntries;

    // Where the decoder's rows go.
    BitmapDescriptor* target = bitmap;
    RowCallback sink = request->rowCallback;
    VxHostParam sinkData = request->userData;
    TemporaryBitmap rotation;
    FaxRowBufferGuard faxRowBuffer(state);
    OrientationRecordGuard orientation;
    if (rotationMode) {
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
        if (!rotation.make(d->imageWidth, d->imageLength, bitmap->bitsPerPixel)) return VX_ERR_NO_MEMORY;
        if (!faxRowBuffer.allocate(rotation.bitmap.bytesPerLine)) return VX_ERR_NO_MEMORY;
        target = &rotation.bitmap;
        sink = storeRowsSink;
        sinkData = 0;
        // The rows arrive upright: a bottom-up perspective (orientation 3)
        // would have the host turn them a second time.
        bitmap->viewPerspective = 0;
    } else if (callbackMode) {
        int32_t mode = 0, perspective = -1;
        callbackOrientationFor(d->orientation, &mode, &perspective);
        if (perspective >= 0) bitmap->viewPerspective = perspective;
        d->viewPerspective = bitmap->viewPerspective;
        if (mode != 0) {
            orientation.record.mode = mode;
            orientation.record.rowCallback = request->rowCallback;
            orientation.record.userData = request->userData;
            sink = orientationSink;
            sinkData = reinterpret_cast<VxHostParam>(&orientation.record);
        }
    }

    // Planar pages are decoded plane under plane, then interleaved.
    BitmapDescriptor* decoderTarget = target;
    RowCallback decoderSink = sink;
    VxHostParam decoderData = sinkData;
    TemporaryBitmap planes;
    // Planar YCbCr has planes of two sizes and decodes them on its own.
    const bool planar = d->planarConfig == kPlanarSeparate && !planarYcc;
    if (planar) {
        const int64_t height = static_cast<int64_t>(target->height) * d->bitsPerSampleCount;
        if (height > 0x7FFFFFFF) return VX_ERR_NO_MEMORY;
        const uint64_t line = (static_cast<uint64_t>(target->width) * static_cast<uint64_t>(d->bitsPerSample[0]) + 31) / 32 * 4;
        const uint64_t pixels = static_cast<uint64_t>(target->width) * static_cast<uint64_t>(target->height);
        if (!temporaryFitsFill(d, line * static_cast<uint64_t>(height), pixels)) return VX_ERR_NO_MEMORY;
        if (!planes.make(target->width, static_cast<int32_t>(height), d->bitsPerSample[0])) return VX_ERR_NO_MEMORY;
        decoderTarget = &planes.bitmap;
        decoderSink = storeRowsSink;
        decoderData = 0;
        stripRowBytes = (static_cast<uint64_t>(d->rowWidth) * static_cast<uint64_t>(storedPlaneBits) + 7) / 8;
        if (stripRowBytes == 0 || stripRowBytes > kMaxRowBytes) return VX_ERR_NO_MEMORY;
    }

    if (d->photometric == kPhotometricYCbCr) buildYCbCrTables(d);

    const uint32_t rowBytes = static_cast<uint32_t>(stripRowBytes);
    const VxHostParam callbackParam = request->callbackParam;
    if (planarYcc) {
        result = loadPlanarYccPage(file.get(), callbackParam, target, sink, sinkData, d, maxStripBytes);
    } else switch (d->compression) {
        case kCompressionNone:
            result = loadUncompressedStrips(file.get(), callbackParam, decoderTarget, decoderSink, d, rowBytes,
                                            d->stripOffsets, d->stripByteCounts, twelveBit, decoderData);
            break;
        case kCompressionModifiedHuffman:
            result = loadModifiedHuffmanStrips(file.get(), callbackParam, decoderTarget, decoderSink, d,
                                               rowBytes, maxStripBytes, decoderData);
            break;
        case kCompressionGroup3:
        case kCompressionGroup4:
            result = loadFaxPage(request, file.get(), d, decoderTarget, decoderSink, decoderData);
            break;
        case kCompressionLzw:
            result = loadLzwStrips(file.get(), callbackParam, decoderTarget, decoderSink, d, rowBytes,
                                   maxStripBytes, decoderData);
            break;
        case kCompressionJpeg:
            result = loadJpegStrips(file.get(), cursor, callbackParam, decoderTarget, decoderSink, d, rowBytes,
                                    maxStripBytes, decoderData);
            break;
        case kCompressionDeflate:
        case kCompressionOldDeflate:
            result = loadDeflateStrips(file.get(), callbackParam, decoderTarget, decoderSink, d, rowBytes,
                                       maxStripBytes, decoderData);
            break;
        default:  // kCompressionPackBits
            result = loadPackBitsStrips(file.get(), callbackParam, decoderTarget, decoderSink, d, rowBytes,
                                        decoderData);
            break;
    }

    if (planar) {
        d->photometric = parsedPhotometric;
        if (result == 1) result = deliverPlanarRows(d, &planes.bitmap, target, sink, callbackParam, sinkData);
        planes.release();
    }
    file.close();
    releaseDirectoryTables(d);

    if (rotationMode && result == 1) result = deliverRotated(request, &rotation.bitmap, d->orientation);
    return result;
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltLoad(LoadRequest* request) {
    if (request == nullptr || request->bitmap == nullptr || request->rowCallback == nullptr) return VX_ERR_PARAMETER;
    return loadPage(request);
}
