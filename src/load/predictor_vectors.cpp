#include "load/predictor_vectors.h"

#include <cstring>

#include "load/sse2_loops.h"

#if VXTIFF_SSE2_LOOPS
namespace {

// A vector holds the differences of whole pixels (and, for 3 or 6 byte
// pixels, a part of the next one). Its running sums from its first pixel on
// take a few steps, each adding the vector moved up by twice as many pixels
// as the step before; then each lane gets the carry, the sum of its sample
// in the pixel before the vector. The carry moves on by the sums of the
// vector's last pixel, which do not wait on the carry: one add a vector
// stands between one vector and the next.

constexpr uint32_t kVectorBytes = 16;

template <uint32_t kPixelBytes>
VXTIFF_SSE2 __m128i bytePrefix(__m128i v) {
    constexpr uint32_t span = kVectorBytes / kPixelBytes * kPixelBytes;
    v = _mm_add_epi8(v, _mm_slli_si128(v, kPixelBytes));
    if constexpr (2 * kPixelBytes < span) v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * kPixelBytes));
    if constexpr (4 * kPixelBytes < span) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * kPixelBytes));
    if constexpr (8 * kPixelBytes < span) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * kPixelBytes));
    return v;
}

// The vector's last whole pixel in every pixel's place.
template <uint32_t kPixelBytes>
VXTIFF_SSE2 __m128i lastBytePixel(__m128i v) {
    if constexpr (kPixelBytes == 1) {
        const __m128i b = _mm_srli_si128(v, 15);
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(_mm_unpacklo_epi8(b, b), 0), 0);
    } else if constexpr (kPixelBytes == 2) {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
    } else if constexpr (kPixelBytes == 3) {
        __m128i b = _mm_srli_si128(_mm_slli_si128(v, 1), 13);  // bytes 12..14 alone, at 0..2
        b = _mm_or_si128(b, _mm_slli_si128(b, 3));
        b = _mm_or_si128(b, _mm_slli_si128(b, 6));
        return _mm_or_si128(b, _mm_slli_si128(b, 12));
    } else {
        return _mm_shuffle_epi32(v, 0xFF);
    }
}

template <uint32_t kPixelBytes>
VXTIFF_SSE2 uint32_t undoBytes(const uint8_t* source, uint8_t* destination, uint32_t bytes, uint8_t sums[4]) {
    constexpr uint32_t step = kVectorBytes / kPixelBytes * kPixelBytes;
    __m128i carry = _mm_setzero_si128();
    uint32_t i = 0;
    // 3-byte pixels: the vector's last byte, the next pixel's first, is
    // stored too (its sum is already right), and written again by the next
    // vector or the plain loop.
    for (; i + kVectorBytes <= bytes; i += step) {
        const __m128i within = bytePrefix<kPixelBytes>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_add_epi8(within, carry));
        carry = _mm_add_epi8(carry, lastBytePixel<kPixelBytes>(within));
    }
    // Taken out by value: stored to an array, the carry would live in memory
    // all along the loop.
    const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    for (uint32_t k = 0; k < kPixelBytes; ++k) sums[k] = static_cast<uint8_t>(first >> (8 * k));
    return i;
}

// 16-bit samples: as for bytes, in 16-bit lanes.
template <uint32_t kSamples>
VXTIFF_SSE2 __m128i wordPrefix(__m128i v) {
    constexpr uint32_t pixelBytes = 2 * kSamples;
    constexpr uint32_t span = kVectorBytes / pixelBytes * pixelBytes;
    v = _mm_add_epi16(v, _mm_slli_si128(v, pixelBytes));
    if constexpr (2 * pixelBytes < span) v = _mm_add_epi16(v, _mm_slli_si128(v, 2 * pixelBytes));
    if constexpr (4 * pixelBytes < span) v = _mm_add_epi16(v, _mm_slli_si128(v, 4 * pixelBytes));
    return v;
}

template <uint32_t kSamples>
VXTIFF_SSE2 __m128i lastWordPixel(__m128i v) {
    if constexpr (kSamples == 1) {
        return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
    } else if constexpr (kSamples == 2) {
        return _mm_shuffle_epi32(v, 0xFF);
    } else if constexpr (kSamples == 3) {
        const __m128i b = _mm_srli_si128(_mm_slli_si128(v, 4), 10);  // samples 3..5 alone, at 0..2
        return _mm_or_si128(b, _mm_slli_si128(b, 6));
    } else {
        return _mm_unpackhi_epi64(v, v);
    }
}

// Motorola order: the two bytes of every 16-bit lane swapped.
VXTIFF_SSE2 inline __m128i swapBytes(__m128i v) { return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)); }

template <uint32_t kSamples, bool kMotorola>
VXTIFF_SSE2 uint64_t undoWords(const uint8_t* source, uint8_t* destination, uint64_t samples, uint16_t sums[4]) {
    constexpr uint32_t pixelBytes = 2 * kSamples;
    constexpr uint32_t step = kVectorBytes / pixelBytes * pixelBytes;
    const uint64_t bytes = samples * 2;
    __m128i carry = _mm_setzero_si128();
    uint64_t i = 0;
    // 3-sample pixels: the vector's last two samples are stored too, and
    // written again by the next vector or the plain loop.
    for (; i + kVectorBytes <= bytes; i += step) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        if constexpr (kMotorola) v = swapBytes(v);
        const __m128i within = wordPrefix<kSamples>(v);
        __m128i out = _mm_add_epi16(within, carry);
        if constexpr (kMotorola) out = swapBytes(out);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), out);
        carry = _mm_add_epi16(carry, lastWordPixel<kSamples>(within));
    }
    const uint32_t first = static_cast<uint32_t>(_mm_cvtsi128_si32(carry));
    const uint32_t second = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(carry, 4)));
    const uint32_t pairs[2] = {first, second};
    for (uint32_t k = 0; k < kSamples; ++k) sums[k] = static_cast<uint16_t>(pairs[k / 2] >> (16 * (k % 2)));
    return i / 2;
}

template <bool kMotorola>
VXTIFF_SSE2 uint64_t undoWords(uint32_t samplesPerPixel, const uint8_t* source, uint8_t* destination, uint64_t samples,
                   uint16_t sums[4]) {
    switch (samplesPerPixel) {
        case 1: return undoWords<1, kMotorola>(source, destination, samples, sums);
        case 2: return undoWords<2, kMotorola>(source, destination, samples, sums);
        case 3: return undoWords<3, kMotorola>(source, destination, samples, sums);
        case 4: return undoWords<4, kMotorola>(source, destination, samples, sums);
        default: return 0;
    }
}

VXTIFF_SSE2 uint32_t undoBytesSse2(uint32_t pixelBytes, const uint8_t* source, uint8_t* destination, uint32_t bytes,
                                  uint8_t sums[4]) {
    switch (pixelBytes) {
        case 1: return undoBytes<1>(source, destination, bytes, sums);
        case 2: return undoBytes<2>(source, destination, bytes, sums);
        case 3: return undoBytes<3>(source, destination, bytes, sums);
        case 4: return undoBytes<4>(source, destination, bytes, sums);
        default: return 0;
    }
}

VXTIFF_SSE2 uint64_t undoSixteenBitSse2(uint32_t samplesPerPixel, bool motorola, const uint8_t* source,
                                        uint8_t* destination, uint64_t samples, uint16_t sums[4]) {
    return motorola ? undoWords<true>(samplesPerPixel, source, destination, samples, sums)
                    : undoWords<false>(samplesPerPixel, source, destination, samples, sums);
}

}  // namespace
#endif

uint32_t undoBytesByVectors(uint32_t pixelBytes, const uint8_t* source, uint8_t* destination, uint32_t bytes,
                            uint8_t sums[4]) {
    std::memset(sums, 0, 4);
#if VXTIFF_SSE2_LOOPS
    if (sse2LoopsRun()) return undoBytesSse2(pixelBytes, source, destination, bytes, sums);
#endif
    return 0;
}

uint64_t undoSixteenBitByVectors(uint32_t samplesPerPixel, bool motorola, const uint8_t* source,
                                 uint8_t* destination, uint64_t samples, uint16_t sums[4]) {
    std::memset(sums, 0, 4 * sizeof sums[0]);
#if VXTIFF_SSE2_LOOPS
    if (sse2LoopsRun()) return undoSixteenBitSse2(samplesPerPixel, motorola, source, destination, samples, sums);
#endif
    return 0;
}
