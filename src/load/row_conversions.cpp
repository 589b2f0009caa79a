// Per-row conversions on load: dropping extra samples and CMYK to RGB. Both
// work in place.
#include <cstring>

#include "load/colour_convert.h"
#include "load/sse2_loops.h"

namespace {

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The first N bytes of each of count pixels of pixelBytes, packed to the
// row's start, from pixel first on (those before it done already); a
// pixel's new place never reaches one not yet read.
template <uint32_t N>
void keepFirstBytes(uint8_t* row, uint64_t first, uint64_t count, int32_t pixelBytes) {
    const uint8_t* from = row + first * static_cast<uint64_t>(pixelBytes);
    uint8_t* to = row + first * N;
    for (uint64_t p = first; p < count; ++p, from += pixelBytes, to += N)
        for (uint32_t k = 0; k < N; ++k) to[k] = from[k];
}

// Grey and alpha, the common case, sixteen pixels at a time where the
// processor has SSE2: each pixel's first byte is the low byte of a 16-bit
// lane. The pixels done; the bytes land below those still to be read.
#if VXTIFF_SSE2_LOOPS
VXTIFF_SSE2 uint64_t keepFirstOfTwoSse2(uint8_t* row, uint64_t count) {
    uint64_t p = 0;
    const __m128i firstBytes = _mm_set1_epi16(0xFF);
    for (; p + 16 <= count; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + p),
                         _mm_packus_epi16(_mm_and_si128(a, firstBytes), _mm_and_si128(b, firstBytes)));
    }
    return p;
}
#endif

uint64_t keepFirstOfTwoByVectors(uint8_t* row, uint64_t count) {
#if VXTIFF_SSE2_LOOPS
    if (sse2LoopsRun()) return keepFirstOfTwoSse2(row, count);
#endif
    return 0;
}

}  // namespace

void dropExtraSamples(uint8_t* row, int32_t pixels, int32_t rowBytes, int32_t totalBits, int32_t extraBits) {
    if (row == nullptr || rowBytes <= 0 || pixels <= 0) return;
    if (totalBits <= 0 || extraBits <= 0 || extraBits >= totalBits) return;
    const int32_t keptBits = totalBits - extraBits;
    const uint64_t fit = static_cast<uint64_t>(rowBytes) * 8 / static_cast<uint64_t>(totalBits);
    const uint64_t count = static_cast<uint64_t>(pixels) < fit ? static_cast<uint64_t>(pixels) : fit;
    if (totalBits % 8 == 0 && keptBits % 8 == 0) {
        const int32_t pixelBytes = totalBits / 8;
        const int32_t kept = keptBits / 8;
        if (kept > 4) return;  // CMYK with alpha: the CMYK conversion skips the extras itself
        // Each pixel moves towards the start, never over a pixel not yet read.
        switch (kept) {
            case 1: {
                const uint64_t done = pixelBytes == 2 ? keepFirstOfTwoByVectors(row, count) : 0;
                keepFirstBytes<1>(row, done, count, pixelBytes);
                return;
            }
            case 2: keepFirstBytes<2>(row, 0, count, pixelBytes); return;
            case 3: keepFirstBytes<3>(row, 0, count, pixelBytes); return;
            default: keepFirstBytes<4>(row, 0, count, pixelBytes); return;
        }
    }
    // Samples that are not whole bytes: each pixel's first keptBits bits move
    // to the front bit by bit (a pixel's new place never reaches a pixel not
    // yet read), and the rest of the row is cleared, so the row reads as
    // pixels of keptBits like any other page of that depth.
    for (uint64_t p = 0; p < count; ++p) {
        const uint64_t from = p * static_cast<uint64_t>(totalBits), to = p * static_cast<uint64_t>(keptBits);
        for (int32_t b = 0; b < keptBits; ++b) {
            const uint64_t in = from + b, out = to + b;
            const uint8_t mask = static_cast<uint8_t>(0x80u >> (out & 7));
            if ((row[in >> 3] >> (7 - (in & 7))) & 1)
                row[out >> 3] |= mask;
            else
                row[out >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
    const uint64_t used = count * static_cast<uint64_t>(keptBits);
    if (used % 8) row[used / 8] &= static_cast<uint8_t>(0xFF00u >> (used % 8));
    const uint64_t whole = (used + 7) / 8;
    std::memset(row + whole, 0, static_cast<size_t>(static_cast<uint64_t>(rowBytes) - whole));
}

void cmykToRgb(uint8_t* row, int32_t pixels, bool withAlpha, int32_t skip) {
    if (row == nullptr || pixels <= 0) return;
    if (skip < 0) skip = 0;
    const size_t inBytes = 4 + (withAlpha ? 1 : 0) + static_cast<size_t>(skip);
    const size_t outBytes = withAlpha ? 4 : 3;
    for (int32_t p = 0; p < pixels; ++p) {
        // The output pixel never starts after its input pixel, so reading
        // the whole input pixel first makes the in-place write safe.
        const uint8_t* in = row + static_cast<size_t>(p) * inBytes;
        const int32_t c = in[0], m = in[1], y = in[2], k = in[3];
        const uint8_t alpha = withAlpha ? in[4] : 0;
        uint8_t* out = row + static_cast<size_t>(p) * outBytes;
        out[0] = clampByte(255 - k - c);
        out[1] = clampByte(255 - k - m);
        out[2] = clampByte(255 - k - y);
        if (withAlpha) out[3] = alpha;
    }
}
