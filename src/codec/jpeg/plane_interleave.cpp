#include "codec/jpeg/plane_interleave.h"

#include "load/sse2_loops.h"

namespace {

constexpr uint32_t kVectorPixels = 16;

#if VXTIFF_SSSE3_LOOPS
// Three planes: each of the three output vectors (16 pixels, 48 bytes) takes
// its bytes from every plane through one shuffle each. Byte i of output
// vector v is sample (16 v + i) % 3 of pixel (16 v + i) / 3; a shuffle index
// of 0x80 leaves the byte zero for another plane's shuffle to fill.
struct ShuffleTable {
    uint8_t index[3][3][kVectorPixels];  // [output vector][plane][byte]
};

constexpr ShuffleTable threePlaneShuffles() {
    ShuffleTable t{};
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t plane = 0; plane < 3; ++plane)
            for (uint32_t i = 0; i < kVectorPixels; ++i) {
                const uint32_t byte = kVectorPixels * v + i;
                t.index[v][plane][i] = static_cast<uint8_t>(byte % 3 == plane ? byte / 3 : 0x80);
            }
    return t;
}

constexpr ShuffleTable kThreePlaneShuffles = threePlaneShuffles();

VXTIFF_SSSE3 uint32_t interleaveThreeSsse3(const uint8_t* const* planes, uint32_t pixels, uint8_t* out) {
    __m128i shuffle[3][3];
    for (uint32_t v = 0; v < 3; ++v)
        for (uint32_t plane = 0; plane < 3; ++plane)
            shuffle[v][plane] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kThreePlaneShuffles.index[v][plane]));
    // Taken out first: out might overlap the pointers, for all the compiler knows.
    const uint8_t* const first = planes[0];
    const uint8_t* const second = planes[1];
    const uint8_t* const third = planes[2];
    uint32_t x = 0;
    for (; x + kVectorPixels <= pixels; x += kVectorPixels) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + x));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(third + x));
        __m128i* to = reinterpret_cast<__m128i*>(out + 3 * x);
        for (uint32_t v = 0; v < 3; ++v)
            _mm_storeu_si128(to + v, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, shuffle[v][0]),
                                                              _mm_shuffle_epi8(b, shuffle[v][1])),
                                                 _mm_shuffle_epi8(c, shuffle[v][2])));
    }
    return x;
}
#endif

#if VXTIFF_SSE2_LOOPS
// Four planes: pairs of planes byte by byte, then the pairs word by word.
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
#endif

}  // namespace

void interleavePlanes(const uint8_t* const* planes, uint32_t count, uint32_t pixels, uint8_t* out) {
    uint32_t x = 0;
#if VXTIFF_SSSE3_LOOPS
    if (count == 3 && ssse3LoopsRun()) x = interleaveThreeSsse3(planes, pixels, out);
#endif
#if VXTIFF_SSE2_LOOPS
    if (count == 4 && sse2LoopsRun()) x = interleaveFourSse2(planes, pixels, out);
#endif
    for (; x < pixels; ++x)
        for (uint32_t c = 0; c < count; ++c) out[size_t(x) * count + c] = planes[c][x];
}
