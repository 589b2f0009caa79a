// Group 3 and Group 4 pages: the page and its strips described to the fax
// codec library, which reads and decodes them itself.
#include "load/fax_load.h"

int32_t describeFaxPage(const TiffDirectory* directory, const BitmapDescriptor* target,
                        FaxPageRecord* page, FaxStripLayout* strips) {
    int32_t coding;
    if (directory->compression == kCompressionGroup4)
        coding = FAX_G4;
    else if (directory->compression == kCompressionGroup3)
        coding = (directory->t4Options & kT4TwoDimensional) ? FAX_G3_2D : FAX_G3_1D;
    else
        return VX_ERR_COMPRESSION;

    int32_t flags = 0;
    switch (directory->viewPerspective) {
        case 0: flags = FAX_TOP_DOWN; break;
        case 4: flags = FAX_PERSPECTIVE_4; break;
        case 8: flags = FAX_PERSPECTIVE_8; break;
        default: break;  // 2 (bottom-up) has no bit of its own
    }
    if (directory->photometric != kPhotometricWhiteIsZero) flags |= FAX_BLACK_IS_ZERO;
    if (directory->fillOrder != kFillMsbFirst) flags |= FAX_LSB_FIRST;

    page->coding = coding;
    page->width = target->width;
    page->height = target->height;
    page->one = 1;
    page->xResolution = static_cast<int32_t>(directory->xResolution);
    page->yResolution = static_cast<int32_t>(directory->yResolution);
    page->zero = 0;
    page->faxFlags = flags;

    // A stripped page without RowsPerStrip is one strip of the whole height.
    strips->rowWidth = directory->rowWidth;
    strips->rowsPerStrip = directory->rowsPerStrip;
    if (directory->rowWidth == target->width && directory->rowsPerStrip < 1) strips->rowsPerStrip = target->height;
    strips->stripOffsets = directory->stripOffsets;
    strips->stripByteCounts = directory->stripByteCounts;
    return 1;
}

int32_t loadFaxPage(const PageLoad& load) {
    const TiffDirectory* directory = load.directory;
    BitmapDescriptor* target = load.target;
    // Tiles narrower (or wider) than the page are blocks of their own.
    if (directory->rowWidth != target->width) return loadFaxTiles(load);
    FaxPageRecord page{};
    FaxStripLayout strips{};
    const int32_t described = describeFaxPage(directory, target, &page, &strips);
    if (described != 1) return described;
    return faxDecode(load.request, load.file, &page, &strips, load.request->callbackParam, target, load.sink, 1,
                     load.sinkData);
}
