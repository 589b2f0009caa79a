// fltInfo: describes one page of an open file.
#include <cstring>

#include "directory/chain_guard.h"
#include "directory/deep_samples.h"
#include "directory/format_id.h"
#include "directory/jpeg_stream.h"
#include "directory/tiff_directory.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"

namespace {

// What the query reports of a page, kept from the last page that parsed
// completely: a later page whose parse fails leaves the record half-filled.
struct PageSummary {
    int32_t page;
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t compression;
    int32_t photometric;
    int32_t t4Options;
    uint32_t flags;
    int32_t viewPerspective;
    uint32_t xResolution;
    uint32_t yResolution;
    JpegStreamExtent jpegStream;
};

PageSummary summarise(const TiffDirectory& d, int32_t page) {
    // Samples wider than 8 bits are delivered as 8-bit samples, 16-bit
    // palette indices as RGB.
    int32_t extraBits = 0;
    int32_t bits = deepSampleBits(&d) != 0 ? deepDeliveredBits(&d, &extraBits) : d.bitsPerPixel;
    if (isWidePalettePage(&d)) bits = 24;
    return {page, d.width, d.height, bits, d.compression, d.photometric,
            d.t4Options, d.flags, d.viewPerspective, d.xResolution, d.yResolution, declaredJpegStream(&d)};
}

// Bytes of the page as a bitmap with rows padded to 4 bytes; -1 when that
// does not fit in the record's 32-bit field.
int64_t bitmapBytes(const PageSummary& s) {
    if (s.bitsPerPixel < 0) return -1;
    // width < 2^31 and bitsPerPixel < 2^19: the row fits in 64 bits.
    const int64_t rowBytes = (int64_t(s.width) * s.bitsPerPixel + 31) / 32 * 4;
    if (s.height > 0 && rowBytes > INT32_MAX / s.height) return -1;
    return rowBytes * s.height;
}

// Steps to the requested page; 1 with the summary of the page reached, or the
// parser's negative result.
int32_t walkToPage(int32_t file, IfdCursor& cursor, TiffDirectory* d, int32_t pageNumber,
                   PageSummary* reached) {
    ChainGuard guard(cursor.ifdOffset);
    int32_t page = 1;
    *reached = summarise(*d, page);
    while (page < pageNumber) {
        if (nextDirectory(file, &cursor, d->fileSize) != 1) break;
        if (!guard.enter(cursor.ifdOffset) || !guard.withinEntryBudget(cursor.entryCount)) break;
        const int32_t result = parseDirectory(file, &cursor, d, 0);
        if (result == 0) break;
        if (result < 0) return result;
        *reached = summarise(*d, ++page);
    }
    return 1;
}

int32_t describe(InfoRequest* request, TiffDirectory* d) {
    const int32_t file = request->fileHandle;
    const int32_t end = kernelSeek(file, 0, 2);
    if (end < 0) return 0;
    d->fileSize = end;
    d->options = &request->options;
    if (!seekTo(file, 0)) return 0;

    IfdCursor cursor{};
    if (readHeader(file, &cursor) != 1) return 0;
    const int32_t first = parseDirectory(file, &cursor, d, 0);
    if (first != 1) return first;

    PageSummary s;
    const int32_t walked = walkToPage(file, cursor, d, request->options.pageNumber, &s);
    if (walked != 1) return walked;

    const int32_t format = formatIdentifier(s.compression, s.photometric, s.t4Options,
                                            (s.flags & DIR_EXIF) != 0);
    if (format == 0) return 0;
    JpegStreamExtent stream;
    if (s.compression == kCompressionOldJpeg && !holdsJpegStream(file, s.jpegStream, d->fileSize, &stream)) return 0;
    const int64_t imageSize = bitmapBytes(s);
    if (imageSize < 0) return 0;  // no bitmap of the toolkit can hold the page

    FileInfoRecord* info = request->info;
    info->format = format;
    if (const char* name = compressionName(s.compression)) {
        std::memset(info->compressionName, 0, sizeof info->compressionName);
        std::strncpy(info->compressionName, name, sizeof info->compressionName - 1);
    }
    if (isFaxLibraryCoding(s.compression)) info->flags |= INFO_FAX;
    if (s.flags & DIR_REORIENT) info->flags |= INFO_REORIENT;
    info->width = s.width;
    info->height = s.height;
    info->bitsPerPixel = s.bitsPerPixel;
    info->viewPerspective = s.viewPerspective;
    info->colorOrder = s.bitsPerPixel <= 16 ? 1 : 0;
    info->imageSize = int32_t(imageSize);
    info->xResolution = s.xResolution;
    info->yResolution = s.yResolution;
    info->pageNumber = s.page;
    if ((s.flags & DIR_NO_COLORMAP) && s.bitsPerPixel == 8) info->flags |= INFO_GREYSCALE;
    return 1;
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltInfo(InfoRequest* request) {
    if (request == nullptr || request->info == nullptr) return 0;
    KernelBlock<TiffDirectory> directory;
    if (!directory.allocateZeroed(sizeof(TiffDirectory))) return VX_ERR_NO_MEMORY;
    const int32_t result = describe(request, directory.get());
    releaseDirectoryTables(directory.get());
    return result;
}
