#include "load/fill_bound.h"

#include "codec/deflate/deflate_decoder.h"
#include "directory/deep_samples.h"
#include "load/strip_extent.h"
#include "vxfax.h"

namespace {

// Bytes one stored byte decodes to at most. PackBits: a 2-byte run makes 128
// bytes. LZW: a code of at least 9 bits makes a string of at most 4907 bytes
// (longer strings are refused by the decoder).
constexpr uint64_t kPackBitsGain = 64;
constexpr uint64_t kLzwGain = (4907 * 8 + 8) / 9;
// Fax codings spend at least one bit on a row (a Group 4 row that repeats
// the row above), whatever its width.
constexpr uint64_t kFaxRowsPerByte = 8;
constexpr uint64_t kJpegPixelsPerByte = 256;

// a x b, or UINT64_MAX when that does not fit.
uint64_t product(uint64_t a, uint64_t b) {
    if (a != 0 && b > UINT64_MAX / a) return UINT64_MAX;
    return a * b;
}

// Bits a stored pixel takes at the least: wide samples as stored, and
// subsampled YCbCr sharing its chroma over a block (a 4 x 4 block is 18
// bytes for 16 pixels).
uint64_t leastPixelBits(const TiffDirectory* d) {
    const int32_t stored = storedPixelBits(d);
    const uint64_t bits = stored > 0 ? static_cast<uint64_t>(stored) : 1;
    if (d->photometric != kPhotometricYCbCr || d->totalBits != 24 || d->ycbcrSubsamplingH < 1 ||
        d->ycbcrSubsamplingV < 1)
        return bits;
    const uint64_t lumaCodes = static_cast<uint64_t>(d->ycbcrSubsamplingH) * static_cast<uint64_t>(d->ycbcrSubsamplingV);
    const uint64_t shared = 8 * (lumaCodes + 2) / lumaCodes;
    return shared < bits ? shared : bits;
}

}  // namespace

uint64_t fillablePixels(const TiffDirectory* d) {
    uint64_t stored = 0;  // below 2^62: at most 2^31 strips of at most 2^31 bytes
    for (int32_t i = 0; i < d->stripCount; ++i) stored += stripBytesInFile(d, i);
    const uint64_t width = d->rowWidth > 0 ? static_cast<uint64_t>(d->rowWidth) : 0;
    const uint64_t bits = leastPixelBits(d);
    switch (d->compression) {
        case kCompressionModifiedHuffman: case kCompressionGroup3: case kCompressionGroup4:
            // The fax library refuses wider pages before it decodes a row.
            if (width > FAX_MAX_WIDTH) return 0;
            return product(product(stored, kFaxRowsPerByte), width);
        case kCompressionLzw: return product(stored, kLzwGain * 8) / bits;
        case kCompressionDeflate: case kCompressionOldDeflate: return product(stored, kDeflateGain * 8) / bits;
        // A JPEG block of 64 pixels costs at least two bits (a DC and an
        // end-of-block code of one bit each).
        case kCompressionJpeg: return product(stored, kJpegPixelsPerByte);
        case kCompressionPackBits: return product(stored, kPackBitsGain * 8) / bits;
        default: return product(stored, 8) / bits;
    }
}

bool temporaryFitsFill(const TiffDirectory* d, uint64_t bytes, uint64_t pixels) {
    if (bytes <= kUnboundedTemporaryBytes) return true;
    // Up to twice what the data fills: a damaged last strip still loads.
    return pixels / 2 <= fillablePixels(d);
}
