// Which source loads which compression.
#include "load/page_source.h"

#include "load/deflate_strips.h"
#include "load/fax_load.h"
#include "load/jpeg_strips.h"
#include "load/lzw_strips.h"
#include "load/mh_strips.h"
#include "load/packbits_strips.h"
#include "load/strip_reader.h"

namespace {

struct CompressionSource {
    int32_t compression;
    PageSource source;
};

// Compressions that share a loader each have their own row. Deflate and JPEG rows exist only when
// their build switches are nonzero, which also keeps their loaders from being referenced
// otherwise.
constexpr CompressionSource kSources[] = {
    {kCompressionNone, loadUncompressedStrips},
    {kCompressionModifiedHuffman, loadModifiedHuffmanStrips},
    {kCompressionGroup3, loadFaxPage},
    {kCompressionGroup4, loadFaxPage},
    {kCompressionLzw, loadLzwStrips},
    {kCompressionPackBits, loadPackBitsStrips},
#if VXTIFF_HAVE_DEFLATE
    {kCompressionDeflate, loadDeflateStrips},
    {kCompressionOldDeflate, loadDeflateStrips},
#endif
#if VXTIFF_HAVE_JPEG
    {kCompressionJpeg, loadJpegStrips},
#endif
};

}  // namespace

// Scans the table in order, so the first matching row wins.
PageSource pageSourceFor(int32_t compression) {
    for (const CompressionSource& entry : kSources)
        if (entry.compression == compression) return entry.source;
    // Callers must test for null before calling the result.
    return nullptr;
}
