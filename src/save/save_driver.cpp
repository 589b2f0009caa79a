// fltSave: validates the request, maps the format onto a path and its marks,
// and writes the second page of an EXIF save.
#include "frame/bitmap_depth.h"
#include "save/save_paths.h"

namespace {

bool hasHostCallbacks(const SaveRequest* request) {
    return request->prepareCallback && request->rowCallback && request->releaseCallback;
}

// One page: validation and format mapping, then the path.
int32_t savePage(SaveRequest* request) {
    if (!request->bitmap) return VX_ERR_PARAMETER;
    const int32_t bits = request->bitsPerPixel;
    if (!isBitmapDepth(bits)) return VX_ERR_BITS;

    SaveMarks marks;
    switch (request->format) {
        case FMT_TIF_CMYK:
        case FMT_TIF_LZW_CMYK:
        case FMT_TIF_PACKBITS_CMYK:
            if (bits != 24 && bits != 32) return VX_ERR_BITS;
            marks.cmyk = true;
            break;
        case FMT_TIF_YCC:
        case FMT_TIF_LZW_YCC:
        case FMT_TIF_PACKBITS_YCC:
        case FMT_TIF_EXIF_YCC:
            if (bits != 24) return VX_ERR_BITS;
            marks.ycbcr = true;
            break;
        default: break;
    }
    switch (request->format) {
        case FMT_TIF_CMYK:
        case FMT_TIF_YCC: request->format = FMT_TIF; break;
        case FMT_TIF_LZW_CMYK:
        case FMT_TIF_LZW_YCC: request->format = FMT_TIF_LZW; break;
        case FMT_TIF_PACKBITS_CMYK:
        case FMT_TIF_PACKBITS_YCC: request->format = FMT_TIF_PACKBITS; break;
        case FMT_TIF_EXIF_YCC: request->format = FMT_TIF_EXIF; break;
        default: break;
    }
    if (request->format == FMT_TIF_EXIF) {
        marks.exif = true;
        request->format = FMT_TIF;
        const int32_t perspective = request->bitmap->viewPerspective;
        if (perspective == 4 || perspective == 8) return VX_ERR_PARAMETER;
    }

    if (request->format == FMT_CCITT) {
        if (bits != 1) return VX_ERR_BITS;
        if (!hasHostCallbacks(request)) return VX_ERR_PARAMETER;
        return saveHuffmanPage(request);
    }
    if (request->format >= FMT_CCITT_G3_1D && request->format <= FMT_CCITT_G4) {
        if (bits != 1) return VX_ERR_BITS;
        // The fax library needs the callbacks too; refused here, before the
        // file is created or a page linked into an existing one.
        if (!hasHostCallbacks(request)) return VX_ERR_PARAMETER;
        return saveFaxPage(request);
    }
    if (!hasHostCallbacks(request)) return VX_ERR_PARAMETER;
    return saveGeneralPage(request, marks);
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltSave(SaveRequest* request) {
    if (!request) return VX_ERR_PARAMETER;
    if (request->format != FMT_TIF_EXIF && request->format != FMT_TIF_EXIF_YCC) return savePage(request);

    // An EXIF save always starts a new file, so a request to append one is
    // refused before any file is touched: starting anew would drop every
    // page the file holds.
    if (request->flags & SAVE_FLAG_APPEND) return VX_ERR_PARAMETER;
    // Neither page carries a SubfileType entry.
    request->options.pageNumber = 1;
    request->flags &= ~uint32_t(SAVE_FLAG_APPEND);
    request->options.flags |= SAVE_NO_SUBFILE_TYPE;
    const int32_t result = savePage(request);
    if (result != 1 || !request->secondBitmap) return result;

    request->bitmap = request->secondBitmap;
    request->options.pageNumber = 2;
    request->flags &= ~uint32_t(SAVE_FLAG_2000);
    request->extraTag = nullptr;
    request->format = (request->options.flags & SAVE_EXIF_SECOND_YCC) ? FMT_TIF_YCC : FMT_TIF;
    return savePage(request);
}
