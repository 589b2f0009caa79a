#include "load/deep_reduce.h"

#include <cstring>

#include "load/sse2_loops.h"

namespace {

// round(v * 255 / (2^bits - 1)) for bits from 9 to 32, without a division:
// x / (2^bits - 1) is (x + x / 2^bits + 1) / 2^bits for every x this makes.
inline uint8_t scaleToByte(uint64_t v, int32_t bits) {
    const uint64_t x = v * 255 + ((uint64_t(1) << bits) - 1) / 2;
    return static_cast<uint8_t>((x + (x >> bits) + 1) >> bits);
}

inline uint8_t unitToByte(double v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    return static_cast<uint8_t>(v * 255 + 0.5);
}

inline float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A float of 1 sign bit, exponentBits of exponent and mantissaBits of
// mantissa (half: 5 and 10; the 24-bit form: 7 and 16) as a single.
inline float smallFloat(uint32_t v, int32_t exponentBits, int32_t mantissaBits) {
    const uint32_t sign = (v >> (exponentBits + mantissaBits)) & 1;
    const uint32_t exponent = (v >> mantissaBits) & ((1u << exponentBits) - 1);
    const uint32_t mantissa = v & ((1u << mantissaBits) - 1);
    const int32_t bias = (1 << (exponentBits - 1)) - 1;
    if (exponent == 0) {
        // Subnormal: far below one level of 255, so only its sign matters.
        return sign ? -0.0f : (mantissa ? 1e-30f : 0.0f);
    }
    uint32_t single;
    if (exponent == (1u << exponentBits) - 1)
        single = 0x7F800000u | (mantissa << (23 - mantissaBits));  // infinity, NaN
    else
        single = static_cast<uint32_t>(static_cast<int32_t>(exponent) - bias + 127) << 23 |
                 mantissa << (23 - mantissaBits);
    return floatFromBits(single | sign << 31);
}

inline uint64_t loadBytes(const uint8_t* p, int32_t bytes, bool motorola) {
    uint64_t v = 0;
    if (motorola)
        for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
    else
        for (int32_t i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Samples of bits not a whole number of bytes, packed most significant bit first.
inline uint32_t loadPacked(const uint8_t* row, uint64_t bit, int32_t bits) {
    uint32_t v = 0;
    for (int32_t i = 0; i < bits; ++i, ++bit) v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

double floatSample(uint64_t v, int32_t bits) {
    switch (bits) {
        case 16: return smallFloat(static_cast<uint32_t>(v), 5, 10);
        case 24: return smallFloat(static_cast<uint32_t>(v), 7, 16);
        case 32: return floatFromBits(static_cast<uint32_t>(v));
        default: {
            double d;
            std::memcpy(&d, &v, sizeof d);
            return d;
        }
    }
}

// scaleToByte for 16 bits, in 32-bit arithmetic (x stays below 2^24).
inline uint8_t scaleSixteenToByte(uint32_t v) {
    const uint32_t x = v * 255 + 32767;
    return static_cast<uint8_t>((x + (x >> 16) + 1) >> 16);
}

#if VXTIFF_SSE2_LOOPS
// round(v * 255 / 65535) of four 16-bit values in 32-bit lanes, as
// scaleSixteenToByte.
VXTIFF_SSE2 inline __m128i scaleFourToBytes(__m128i v) {
    const __m128i x = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 8), v), _mm_set1_epi32(32767));
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(x, _mm_srli_epi32(x, 16)), _mm_set1_epi32(1)), 16);
}

// Eight samples, in the file's byte order, to their bytes in 16-bit lanes.
template <bool kMotorola, bool kGrey>
VXTIFF_SSE2 inline __m128i eightToBytes(__m128i v) {
    if constexpr (kGrey) {
        return kMotorola ? _mm_and_si128(v, _mm_set1_epi16(0xFF)) : _mm_srli_epi16(v, 8);
    } else {
        if constexpr (kMotorola) v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        const __m128i zero = _mm_setzero_si128();
        return _mm_packs_epi32(scaleFourToBytes(_mm_unpacklo_epi16(v, zero)),
                               scaleFourToBytes(_mm_unpackhi_epi16(v, zero)));
    }
}

// Sixteen samples a step; the bytes land below the samples still to be
// read. The samples done.
template <bool kMotorola, bool kGrey>
VXTIFF_SSE2 uint32_t reduceSixteenSse2(uint8_t* row, uint32_t samples) {
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * static_cast<size_t>(i)));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * static_cast<size_t>(i) + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i),
                         _mm_packus_epi16(eightToBytes<kMotorola, kGrey>(a), eightToBytes<kMotorola, kGrey>(b)));
    }
    return i;
}
#endif

// The samples the SSE2 loop did, none where it does not run.
template <bool kMotorola, bool kGrey>
uint32_t reduceSixteenByVectors(uint8_t* row, uint32_t samples) {
#if VXTIFF_SSE2_LOOPS
    if (sse2LoopsRun()) return reduceSixteenSse2<kMotorola, kGrey>(row, samples);
#endif
    return 0;
}

// The common 16-bit rows get loops of their own: one load and one multiply a
// sample, so they cost little more than 8-bit rows. With SSE2 the vectors
// above go first. Samples are taken in blocks copied out first (the bytes
// land in place, ahead of those read), so the loop over a block needs no
// care for the overlap and can be vectorised.
template <bool kMotorola, bool kGrey>
void reduceSixteen(uint8_t* row, uint32_t samples) {
    constexpr uint32_t high = kMotorola ? 0 : 1, low = 1 - high;
    constexpr uint32_t kBlock = 32;
    uint32_t i = reduceSixteenByVectors<kMotorola, kGrey>(row, samples);
    for (; i + kBlock <= samples; i += kBlock) {
        uint8_t in[2 * kBlock];
        uint8_t out[kBlock];
        std::memcpy(in, row + 2 * static_cast<size_t>(i), sizeof in);
        for (uint32_t k = 0; k < kBlock; ++k)
            out[k] = kGrey ? in[2 * k + high]
                           : scaleSixteenToByte(static_cast<uint32_t>(in[2 * k + high]) << 8 | in[2 * k + low]);
        std::memcpy(row + i, out, sizeof out);
    }
    for (; i < samples; ++i) {
        const uint8_t* in = row + 2 * static_cast<size_t>(i);
        row[i] = kGrey ? in[high] : scaleSixteenToByte(static_cast<uint32_t>(in[high]) << 8 | in[low]);
    }
}

void reduceSixteen(uint8_t* row, uint32_t samples, bool motorola, bool grey) {
    if (motorola)
        grey ? reduceSixteen<true, true>(row, samples) : reduceSixteen<true, false>(row, samples);
    else
        grey ? reduceSixteen<false, true>(row, samples) : reduceSixteen<false, false>(row, samples);
}

}  // namespace

void reduceDeepRow(const TiffDirectory* d, uint8_t* row, uint32_t rowBytes) {
    const int32_t bits = d->storedSampleBits;
    if (bits <= 8 || d->rowWidth <= 0) return;
    uint64_t samples = static_cast<uint64_t>(d->rowWidth) * static_cast<uint64_t>(d->storedSamples);
    const uint64_t fit = static_cast<uint64_t>(rowBytes) * 8 / static_cast<uint64_t>(bits);
    if (samples > fit) samples = fit;
    const bool motorola = d->storedMotorola != 0;
    const bool isFloat = d->sampleFormat == kSampleFormatFloat;
    // libtiff's RGBA reader shows grey of 16 bits by its high byte, colour
    // samples rounded to the nearest of 255 levels.
    const bool grey = !isFloat && d->photometric <= kPhotometricBlackIsZero;
    const uint32_t count = static_cast<uint32_t>(samples);

    if (bits == 16 && !isFloat) {
        reduceSixteen(row, count, motorola, grey);
    } else if (bits % 8 == 0) {
        const int32_t bytes = bits / 8;
        for (uint32_t i = 0; i < count; ++i) {
            // Each byte is written after its sample was read, never ahead of it.
            const uint64_t v = loadBytes(row + static_cast<size_t>(i) * bytes, bytes, motorola);
            if (isFloat)
                row[i] = unitToByte(floatSample(v, bits));
            else
                row[i] = grey ? static_cast<uint8_t>(v >> (bits - 8)) : scaleToByte(v, bits);
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = loadPacked(row, static_cast<uint64_t>(i) * bits, bits);
            row[i] = grey ? static_cast<uint8_t>(v >> (bits - 8)) : scaleToByte(v, bits);
        }
    }
    if (rowBytes > count) std::memset(row + count, 0, rowBytes - count);
}
