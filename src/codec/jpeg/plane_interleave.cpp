#include "codec/jpeg/plane_interleave.h"

#include "load/sse2_loops.h"

#if VXTIFF_SSE2_LOOPS
namespace {

constexpr uint32_t kVectorPixels = 16;

// Three planes: the samples become four-byte pixels (the fourth byte zero),
// whose spare bytes are then squeezed out, within each 64-bit half, then
// between the halves; the four 12-byte groups make three vectors.
VXTIFF_SSE2 uint32_t interleaveThreeSse2(const uint8_t* const* planes, uint32_t pixels, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);   // bytes 0-2 of each half
    const __m128i secondPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);  // bytes 3-5 of each half
    const __m128i lowerHalf = _mm_set_epi64x(0, 0x0000FFFFFFFFFFFFll);  // bytes 0-5
    const __m128i upperHalf = _mm_set_epi64x(0x00000000FFFFFFFFll, static_cast<long long>(0xFFFF000000000000ull));  // 6-11
    uint32_t x = 0;
    for (; x + kVectorPixels <= pixels; x += kVectorPixels) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[0] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[1] + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[2] + x));
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cLow = _mm_unpacklo_epi8(c, zero), cHigh = _mm_unpackhi_epi8(c, zero);
        __m128i groups[4] = {_mm_unpacklo_epi16(abLow, cLow), _mm_unpackhi_epi16(abLow, cLow),
                             _mm_unpacklo_epi16(abHigh, cHigh), _mm_unpackhi_epi16(abHigh, cHigh)};
        for (__m128i& g : groups) {
            g = _mm_or_si128(_mm_and_si128(g, firstPixel), _mm_and_si128(_mm_srli_epi64(g, 8), secondPixel));
            g = _mm_or_si128(_mm_and_si128(g, lowerHalf), _mm_and_si128(_mm_srli_si128(g, 2), upperHalf));
        }
        uint8_t* to = out + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_or_si128(groups[0], _mm_slli_si128(groups[1], 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16),
                         _mm_or_si128(_mm_srli_si128(groups[1], 4), _mm_slli_si128(groups[2], 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 32),
                         _mm_or_si128(_mm_srli_si128(groups[2], 8), _mm_slli_si128(groups[3], 4)));
    }
    return x;
}

VXTIFF_SSE2 uint32_t interleaveFourSse2(const uint8_t* const* planes, uint32_t pixels, uint8_t* out) {
    uint32_t x = 0;
    for (; x + kVectorPixels <= pixels; x += kVectorPixels) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[0] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[1] + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[2] + x));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[3] + x));
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d), cdHigh = _mm_unpackhi_epi8(c, d);
        __m128i* to = reinterpret_cast<__m128i*>(out + 4 * x);
        _mm_storeu_si128(to, _mm_unpacklo_epi16(abLow, cdLow));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(abLow, cdLow));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
    }
    return x;
}

}  // namespace
#endif

void interleavePlanes(const uint8_t* const* planes, uint32_t count, uint32_t pixels, uint8_t* out) {
    uint32_t x = 0;
#if VXTIFF_SSE2_LOOPS
    if (sse2LoopsRun()) {
        if (count == 3) x = interleaveThreeSse2(planes, pixels, out);
        if (count == 4) x = interleaveFourSse2(planes, pixels, out);
    }
#endif
    for (; x < pixels; ++x)
        for (uint32_t c = 0; c < count; ++c) out[size_t(x) * count + c] = planes[c][x];
}
