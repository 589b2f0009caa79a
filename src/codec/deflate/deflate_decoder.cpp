/*
 * Inflates one whole zlib stream per call through a libdeflate decompressor, which is allocated
 * once, reused for each block and freed at the end.
 */
#include "codec/deflate/deflate_decoder.h"

#include <libdeflate.h>

bool deflateDecoderStart(DeflateDecoder* decoder) {
    decoder->state = libdeflate_alloc_decompressor();
    return decoder->state != nullptr;
}

void deflateDecoderEnd(DeflateDecoder* decoder) {
    if (decoder->state) libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decoder->state));
    // Cleared so that a second end frees nothing and a later decode returns Damaged.
    decoder->state = nullptr;
}

InflateResult deflateDecodeBlock(DeflateDecoder* decoder, const uint8_t* in, uint32_t inBytes, uint8_t* out,
                                 uint32_t outBytes, uint32_t* produced) {
    *produced = 0;
    if (!decoder->state || inBytes == 0) return InflateResult::Damaged;
    size_t written = 0;
    // Taking the written size lets a stream shorter than outBytes succeed; given a null pointer,
    // libdeflate would report short output instead.
    const libdeflate_result result = libdeflate_zlib_decompress(
        static_cast<libdeflate_decompressor*>(decoder->state), in, inBytes, out, outBytes, &written);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return InflateResult::TooLong;
    if (result != LIBDEFLATE_SUCCESS || written > outBytes) return InflateResult::Damaged;
    *produced = uint32_t(written);
    return InflateResult::Done;
}
