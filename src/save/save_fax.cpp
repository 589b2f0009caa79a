// The Group 3 and Group 4 save path: the directory is written here, the
// page's coded data by the fax library, and the one strip's size patched in.
#include "frame/thread_state.h"
#include "save/directory_writer.h"
#include "save/output_file.h"
#include "save/save_paths.h"
#include "tiff/tiff_codes.h"
#include "vxfax.h"

int32_t saveFaxPage(SaveRequest* request) {
    // A thread whose block cannot be made is answered before the file is
    // touched, as it always has been.
    if (!currentThreadState()) return VX_ERR_NO_MEMORY;
    KernelFile file;
    OutputPage destination;
    int32_t result = openOutputFile(request, file, destination);
    if (result != 1) return result;

    int32_t mode = FAX_G3_1D, compression = kCompressionGroup3;
    uint32_t t4Options = 0;
    if (request->format == FMT_CCITT_G3_2D) {
        mode = FAX_G3_2D;
        t4Options = kT4TwoDimensional;
    } else if (request->format == FMT_CCITT_G4) {
        mode = FAX_G4;
        compression = kCompressionGroup4;
    }

    const BitmapDescriptor* bitmap = request->bitmap;
    uint8_t palette[768];
    whiteFirstPalette(palette);
    uint32_t byteCount = 0;  // not known until the page is coded
    DirectoryPage page{};
    page.width = bitmap->width;
    page.height = bitmap->height;
    page.bits = 1;
    page.palette = palette;
    page.stripCount = 1;
    page.byteCounts = &byteCount;
    page.rowsPerStrip = bitmap->height;
    page.compression = compression;
    page.viewPerspective = bitmap->viewPerspective;
    page.xResolution = bitmap->xResolution;
    page.yResolution = bitmap->yResolution;
    page.writerFlags = destination.writerFlags;
    page.t4Options = t4Options;
    result = writeDirectory(request, file.get(), page, &destination.cursor);
    if (result != 1) return result;

    result = faxEncode(request, file.get(), request->bitmap, 1, mode, request->flags, request->userParam1,
                       request->userParam2, &byteCount, (request->options.flags & SAVE_FILL_ORDER_2) ? 1 : 0,
                       0, 0);
    if (result != 1) return result;
    if (patchStripTables(file.get(), &byteCount, 1, destination) != 1) return VX_ERR_WRITE;
    // The page joins the file only now that all of it is there.
    return linkOutputPage(file.get(), destination);
}
