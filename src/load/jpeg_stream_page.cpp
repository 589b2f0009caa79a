#include "load/jpeg_stream_page.h"

#include "directory/jpeg_stream.h"

bool loadAsJpegStream(int32_t file, TiffDirectory* d) {
    if (!VXTIFF_HAVE_JPEG || d->compression != kCompressionOldJpeg) return false;
    // The tables hold stripCount + 1 entries, so one strip always fits.
    if (d->stripOffsets == nullptr || d->stripByteCounts == nullptr || d->stripCount < 1) return false;
    JpegStreamExtent stream;
    if (!holdsJpegStream(file, declaredJpegStream(d), d->fileSize, &stream)) return false;
    d->compression = kCompressionJpeg;
    d->stripOffsets[0] = stream.offset;
    d->stripByteCounts[0] = stream.bytes;
    d->stripOffsets[1] = d->stripByteCounts[1] = 0;
    d->stripCount = 1;
    // The stream covers the page, whatever strips or tiles the tags describe;
    // it may declare no more than the page.
    d->rowWidth = d->imageWidth;
    d->rowsPerStrip = d->imageLength;
    return true;
}
