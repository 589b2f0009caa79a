// The Modified Huffman ("CCITT", compression 2) save path: one strip per
// row, each row coded on its own.
#include "codec/modified_huffman/mh_encoder.h"
#include "save/directory_writer.h"
#include "save/file_writes.h"
#include "save/host_bitmap.h"
#include "save/output_file.h"
#include "save/save_paths.h"
#include "save/strip_plan.h"
#include "tiff/tiff_codes.h"

namespace {
constexpr uint32_t kGatherBytes = 64u << 10;
}  // namespace

int32_t saveHuffmanPage(SaveRequest* request) {
    HostBitmap host(request);

    // Everything that can be refused or run out of memory comes before the
    // output is created or touched.
    int32_t result = host.prepare(1);
    if (result <= 0) return result;
    // The path reads rows into its own buffer; the host's goes back now, and
    // release later receives null for it.
    if (host.rowBuffer) kernelFree(host.rowBuffer);
    host.rowBuffer = nullptr;
    if (!host.usable(1, false)) return VX_ERR_PARAMETER;
    host.converted->colorOrder = 0;

    const int32_t width = host.converted->width;
    const int32_t height = request->bitmap->height;
    const int32_t rowBytes = int32_t(packedRowBytes(1, width));
    if (int64_t(rowBytes) * 8 > kMaxPageBytes) return VX_ERR_PARAMETER;
    StripPlan plan;
    if (planRowStrips(&plan, rowBytes, height) != 1) return VX_ERR_NO_MEMORY;
    // Palette entry 0 black: bit value 0 is black in the host's rows.
    const bool zeroIsBlack = host.paletteBlock[10] == 0;

    uint32_t rowBufferBytes = uint32_t(rowBytes);
    if (request->bitmap->bytesPerLine > rowBufferBytes) rowBufferBytes = request->bitmap->bytesPerLine;
    if (host.converted->bytesPerLine > rowBufferBytes) rowBufferBytes = host.converted->bytesPerLine;
    // Coded rows are gathered and written kGatherBytes or more at a time (a
    // write a row is most of the time of a white page); the block keeps one
    // row's whole output area free behind what it gathers.
    const uint32_t rowOutputBytes = uint32_t(rowBytes) * 8;
    KernelBlock<uint8_t> output(rowOutputBytes + kGatherBytes);
    if (!output) return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> row(rowBufferBytes);
    if (!row) return VX_ERR_NO_MEMORY;

    KernelFile file;
    OutputPage destination;
    result = openOutputFile(request, file, destination);
    if (result != 1) return result;

    uint8_t palette[768];
    whiteFirstPalette(palette);
    DirectoryPage page{};
    page.width = width;
    page.height = host.converted->height;
    page.bits = 1;
    page.palette = palette;
    page.stripCount = plan.stripCount;
    page.byteCounts = plan.byteCounts.get();
    page.rowsPerStrip = 1;
    page.compression = kCompressionModifiedHuffman;
    page.viewPerspective = request->bitmap->viewPerspective;
    page.xResolution = host.converted->xResolution;
    page.yResolution = host.converted->yResolution;
    page.writerFlags = destination.writerFlags;
    result = writeDirectory(request, file.get(), page, &destination.cursor);
    if (result != 1) return result;

    MhEncoder encoder{};
    mhEncoderStart(&encoder, width, zeroIsBlack ? 1 : 0);

    const int32_t perspective = request->bitmap->viewPerspective;
    const bool bottomUp = perspective == 2 || perspective == 3;
    uint32_t gathered = 0;
    for (int32_t i = 0; i < height; ++i) {
        result = host.fetchRow(row.get(), bottomUp ? height - 1 - i : i);
        if (result != 1) return result;  // the page stays unpatched
        // A short write would leave strips that do not match their sizes.
        if (gathered > kGatherBytes) {
            if (!writeExactly(file.get(), output.get(), gathered)) return VX_ERR_WRITE;
            gathered = 0;
        }
        encoder.rowBuffer = row.get();
        encoder.output = output.get() + gathered;
        encoder.outputLength = 0;
        mhEncodeRow(&encoder, row.get(), int32_t(plan.byteCounts[uint32_t(i)]), i);
        plan.byteCounts[uint32_t(i)] = uint32_t(encoder.outputLength);
        gathered += uint32_t(encoder.outputLength);
    }
    if (!writeExactly(file.get(), output.get(), gathered)) return VX_ERR_WRITE;
    if (patchStripTables(file.get(), plan.byteCounts.get(), plan.stripCount, destination) != 1)
        return VX_ERR_WRITE;
    mhEncoderFinish(&encoder);
    // The page joins the file only now that all of it is there.
    return linkOutputPage(file.get(), destination);
}
