#include "load/ycbcr_planes.h"

#include <cstring>

#include "codec/ycbcr/ycbcr_decoder.h"
#include "frame/kernel_guard.h"
#include "load/deflate_strips.h"
#include "load/fill_bound.h"
#include "load/lzw_strips.h"
#include "load/packbits_strips.h"
#include "load/row_flags.h"
#include "load/row_sinks.h"
#include "load/strip_reader.h"
#include "load/temporary_bitmap.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kPlanes = 3;  // Y, Cb, Cr

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// Every strip or tile starts its blocks anew, as on chunky pages: a chroma
// plane holds ceil(block / factor) samples for each block of the luma plane.
// Page extent `total` in luma pixels, cut into blocks of `block` pixels.
int64_t planeExtent(int64_t total, int64_t block, int32_t factor) {
    const int64_t blocks = ceilDiv(total, block);
    const int64_t last = total - (blocks - 1) * block;
    return (blocks - 1) * ceilDiv(block, factor) + ceilDiv(last, factor);
}

// The chroma sample that luma pixel i shares.
int64_t planeIndex(int64_t i, int64_t block, int32_t factor) {
    return i / block * ceilDiv(block, factor) + i % block / factor;
}

// How the page is cut: blocks of blockWidth x blockRows luma pixels,
// stripsPerPlane of them in each plane.
struct PlaneLayout {
    int64_t blockWidth;
    int64_t blockRows;
    int64_t stripsPerPlane;
    bool tiled;
};

PlaneLayout layoutOf(const TiffDirectory* d) {
    PlaneLayout l;
    l.tiled = d->rowWidth != d->imageWidth;
    l.blockWidth = d->rowWidth;
    l.blockRows = d->rowsPerStrip > 0 && d->rowsPerStrip <= d->imageLength ? d->rowsPerStrip : d->imageLength;
    // Planes stored as one strip each are read whole, whatever RowsPerStrip says.
    if (!l.tiled && d->stripCount <= kPlanes) l.blockRows = d->imageLength;
    l.stripsPerPlane = ceilDiv(d->imageWidth, l.blockWidth) * ceilDiv(d->imageLength, l.blockRows);
    return l;
}

// A plane as a page of 8-bit grey samples of its own size, its strips the
// plane's part of the page's tables. The tables stay the page's.
void planeView(const TiffDirectory* d, const PlaneLayout& l, int32_t plane, TiffDirectory* view) {
    const int32_t h = plane == 0 ? 1 : d->ycbcrSubsamplingH;
    const int32_t v = plane == 0 ? 1 : d->ycbcrSubsamplingV;
    *view = *d;
    view->planarConfig = kPlanarChunky;
    view->photometric = kPhotometricBlackIsZero;
    view->samplesPerPixel = 1;
    view->bitsPerSampleCount = 1;
    view->bitsPerSample[0] = 8;
    view->totalBits = view->bitsPerPixel = 8;
    view->extraBits = 0;
    view->imageWidth = view->width = static_cast<int32_t>(planeExtent(d->imageWidth, l.blockWidth, h));
    view->imageLength = view->height = static_cast<int32_t>(planeExtent(d->imageLength, l.blockRows, v));
    view->rowWidth = l.tiled ? static_cast<int32_t>(ceilDiv(l.blockWidth, h)) : view->imageWidth;
    view->rowsPerStrip = static_cast<int32_t>(ceilDiv(l.blockRows, v));
    const int64_t first = plane * l.stripsPerPlane;
    const int64_t left = d->stripCount - first;
    view->stripCount = static_cast<int32_t>(left <= 0 ? 0 : (left < l.stripsPerPlane ? left : l.stripsPerPlane));
    view->stripOffsets = view->stripCount > 0 ? d->stripOffsets + first : nullptr;
    view->stripByteCounts = view->stripCount > 0 ? d->stripByteCounts + first : nullptr;
}

int32_t decodePlane(const PageLoad& page, BitmapDescriptor* plane, TiffDirectory* view) {
    // A plane the tables do not reach stays zero, as missing strips do.
    if (view->stripCount <= 0) return 1;
    // The plane as a grey page of its own, stored into its bitmap.
    PageLoad load = page;
    load.directory = view;
    load.target = plane;
    load.sink = storeRowsSink;
    load.sinkData = 0;
    load.stripRowBytes = static_cast<uint32_t>(view->rowWidth);
    load.twelveBit = false;
    load.ycc = nullptr;
    switch (view->compression) {
        case kCompressionNone: return loadUncompressedStrips(load);
        case kCompressionPackBits: return loadPackBitsPlaneStrips(load);
        case kCompressionLzw: return loadLzwStrips(load);
        default: return loadDeflateStrips(load);
    }
}

// Row i of a plane, zeros where the plane has none.
void planeRow(BitmapDescriptor* plane, int64_t i, uint8_t* row) {
    if (i >= plane->height || kernelGetRow(plane, row, static_cast<int32_t>(i), plane->bytesPerLine) != 1)
        std::memset(row, 0, plane->bytesPerLine);
}

}  // namespace

bool isPlanarYccPage(const TiffDirectory* d) {
    if (d->photometric != kPhotometricYCbCr || d->planarConfig != kPlanarSeparate) return false;
    if (d->bitsPerSampleCount != kPlanes || d->totalBits != 24) return false;
    for (int32_t k = 0; k < kPlanes; ++k)
        if (d->bitsPerSample[k] != 8) return false;
    if (d->ycbcrSubsamplingH < 1 || d->ycbcrSubsamplingH > kMaxYccFactor || d->ycbcrSubsamplingV < 1 ||
        d->ycbcrSubsamplingV > kMaxYccFactor)
        return false;
    switch (d->compression) {
        case kCompressionNone: case kCompressionPackBits: case kCompressionLzw: return true;
        case kCompressionDeflate: case kCompressionOldDeflate: return VXTIFF_HAVE_DEFLATE != 0;
        default: return false;
    }
}

int32_t loadPlanarYccPage(const PageLoad& load) {
    const TiffDirectory* d = load.directory;
    BitmapDescriptor* target = load.target;
    if (d->rowWidth <= 0 || d->imageWidth <= 0 || d->imageLength <= 0) return VX_ERR_LAYOUT;
    const PlaneLayout layout = layoutOf(d);

    TemporaryBitmap planes[kPlanes];
    TiffDirectory view;
    for (int32_t k = 0; k < kPlanes; ++k) {
        planeView(d, layout, k, &view);
        const uint64_t pixels = static_cast<uint64_t>(view.imageWidth) * static_cast<uint64_t>(view.imageLength);
        const uint64_t bytes = (static_cast<uint64_t>(view.imageWidth) + 3) / 4 * 4 * view.imageLength;
        if (!temporaryFitsFill(d, bytes, pixels)) return VX_ERR_NO_MEMORY;
        if (!planes[k].make(view.imageWidth, view.imageLength, 8)) return VX_ERR_NO_MEMORY;
        const int32_t result = decodePlane(load, &planes[k].bitmap, &view);
        if (result != 1) return result;
    }

    KernelBlock<uint8_t> rows[kPlanes];
    for (int32_t k = 0; k < kPlanes; ++k)
        if (!rows[k].allocate(planes[k].bitmap.bytesPerLine)) return VX_ERR_NO_MEMORY;
    const uint32_t lineBytes = target->bytesPerLine;
    KernelBlock<uint8_t> out(lineBytes);
    if (!out) return VX_ERR_NO_MEMORY;

    // Pixels of the page that fit the target's line; rows past the page are
    // converted from zero samples, as on chunky pages. Each pixel's chroma
    // sample is the same on every row.
    int64_t pixels = d->imageWidth < target->width ? d->imageWidth : target->width;
    if (pixels > lineBytes / 3) pixels = lineBytes / 3;
    const int32_t h = d->ycbcrSubsamplingH, v = d->ycbcrSubsamplingV;
    KernelBlock<uint32_t> chroma;
    if (!chroma.allocate(static_cast<uint32_t>(pixels > 0 ? pixels : 1) * sizeof(uint32_t))) return VX_ERR_NO_MEMORY;
    for (int64_t x = 0; x < pixels; ++x)
        chroma.get()[x] = static_cast<uint32_t>(planeIndex(x, layout.blockWidth, h));
    int32_t result = 1;
    for (int32_t i = 0; i < target->height && result == 1; ++i) {
        const bool stored = i < d->imageLength;
        planeRow(&planes[0].bitmap, stored ? i : INT32_MAX, rows[0].get());
        const int64_t chromaRow = stored ? planeIndex(i, layout.blockRows, v) : INT32_MAX;
        planeRow(&planes[1].bitmap, chromaRow, rows[1].get());
        planeRow(&planes[2].bitmap, chromaRow, rows[2].get());
        std::memset(out.get() + 3 * pixels, 0, lineBytes - static_cast<uint32_t>(3 * pixels));
        yccPlaneRowToRgb(rows[0].get(), rows[1].get(), rows[2].get(), chroma.get(), pixels, out.get(), load.ycc);
        result = load.sink(load.callbackParam, target, out.get(), rowFlags(i, target->height), i, 1, load.sinkData);
    }
    return result;
}
