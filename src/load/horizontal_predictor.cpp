#include "load/horizontal_predictor.h"

#include <cstring>

#include "load/predictor_vectors.h"
#include "load/row_pipeline.h"

namespace {

// Predictor 2 over pixels of N bytes, the running sums kept in registers so
// that no byte of the destination is read back. The sums start at zero, so
// the first pixel comes out as stored. Vectors take the row as far as they
// go; the plain loop does the rest, or all of it without vectors.
template <uint32_t N>
void undoBytePredictor(const uint8_t* source, uint8_t* destination, uint32_t bytes) {
    uint8_t carried[4];
    uint32_t i = undoBytesByVectors(N, source, destination, bytes, carried);
    uint8_t sum[N];
    std::memcpy(sum, carried, N);  // a local copy the loop keeps in registers
    for (; i + N <= bytes; i += N)
        for (uint32_t k = 0; k < N; ++k) destination[i + k] = sum[k] = static_cast<uint8_t>(sum[k] + source[i + k]);
    for (uint32_t k = 0; k < N && i < bytes; ++i, ++k) destination[i] = sum[k] = static_cast<uint8_t>(sum[k] + source[i]);
}

// Samples of 2, 4 or 8 bytes in the file's byte order.
uint64_t loadSample(const uint8_t* p, int32_t bytes, bool motorola) {
    uint64_t v = 0;
    for (int32_t i = 0; i < bytes; ++i) v = v << 8 | p[motorola ? i : bytes - 1 - i];
    return v;
}

void storeSample(uint8_t* p, int32_t bytes, bool motorola, uint64_t v) {
    for (int32_t i = bytes - 1; i >= 0; --i, v >>= 8) p[motorola ? i : bytes - 1 - i] = static_cast<uint8_t>(v);
}

// 16-bit samples, N to a pixel, the running sums kept in registers as for
// bytes, after the vectors; the high byte comes first in a Motorola-order file.
template <uint32_t N, bool kMotorola>
void undoSixteenBitPredictor(const uint8_t* source, uint8_t* destination, uint64_t samples) {
    constexpr uint32_t high = kMotorola ? 0 : 1, low = 1 - high;
    uint16_t carried[4];
    uint64_t i = undoSixteenBitByVectors(N, kMotorola, source, destination, samples, carried);
    uint16_t sum[N];
    std::memcpy(sum, carried, sizeof sum);
    for (; i + N <= samples; i += N) {
        for (uint32_t k = 0; k < N; ++k) {
            const uint8_t* in = source + (i + k) * 2;
            sum[k] = static_cast<uint16_t>(sum[k] + (static_cast<uint32_t>(in[high]) << 8 | in[low]));
            destination[(i + k) * 2 + high] = static_cast<uint8_t>(sum[k] >> 8);
            destination[(i + k) * 2 + low] = static_cast<uint8_t>(sum[k]);
        }
    }
    for (uint32_t k = 0; i < samples; ++i, ++k) {
        const uint8_t* in = source + i * 2;
        sum[k] = static_cast<uint16_t>(sum[k] + (static_cast<uint32_t>(in[high]) << 8 | in[low]));
        destination[i * 2 + high] = static_cast<uint8_t>(sum[k] >> 8);
        destination[i * 2 + low] = static_cast<uint8_t>(sum[k]);
    }
}

template <uint32_t N>
void undoSixteenBitPredictor(const uint8_t* source, uint8_t* destination, uint64_t samples, bool motorola) {
    if (motorola)
        undoSixteenBitPredictor<N, true>(source, destination, samples);
    else
        undoSixteenBitPredictor<N, false>(source, destination, samples);
}

// Samples of 4 or 8 bytes, each adding the one a pixel back (already summed,
// in the destination); the byte count and order fixed, so each sample's bytes
// are one unrolled load and store. storeSample keeps the low kBytes bytes.
template <int32_t kBytes, bool kMotorola>
void undoWideSamples(uint8_t* destination, uint64_t samples, uint64_t stride) {
    for (uint64_t i = stride; i < samples; ++i) {
        uint8_t* at = destination + i * kBytes;
        const uint64_t sum = loadSample(at, kBytes, kMotorola) + loadSample(at - stride * kBytes, kBytes, kMotorola);
        storeSample(at, kBytes, kMotorola, sum);
    }
}

void undoWords(const PredictorLayout& layout, uint64_t samples, const uint8_t* source, uint8_t* destination) {
    const int32_t bytes = layout.sampleBytes;
    const uint64_t stride = static_cast<uint64_t>(layout.pixelBytes / bytes);
    const uint64_t mask = bytes == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * bytes)) - 1;
    if (bytes == 2 && stride >= 1 && stride <= 4) {
        // The first pixel's sums start from 0: its samples come out as stored.
        switch (stride) {
            case 1: undoSixteenBitPredictor<1>(source, destination, samples, layout.motorola); return;
            case 2: undoSixteenBitPredictor<2>(source, destination, samples, layout.motorola); return;
            case 3: undoSixteenBitPredictor<3>(source, destination, samples, layout.motorola); return;
            default: undoSixteenBitPredictor<4>(source, destination, samples, layout.motorola); return;
        }
    }
    std::memcpy(destination, source, static_cast<size_t>(samples * bytes));
    if (bytes == 2) {
        // The common case, without a loop over each sample's bytes.
        const size_t high = layout.motorola ? 0 : 1, low = 1 - high;
        for (uint64_t i = stride; i < samples; ++i) {
            uint8_t* at = destination + i * 2;
            const uint8_t* back = at - stride * 2;
            const uint32_t sum = (uint32_t(at[high]) << 8 | at[low]) + (uint32_t(back[high]) << 8 | back[low]);
            at[high] = static_cast<uint8_t>(sum >> 8);
            at[low] = static_cast<uint8_t>(sum);
        }
        return;
    }
    if (bytes == 4 || bytes == 8) {
        const bool m = layout.motorola;
        if (bytes == 4)
            m ? undoWideSamples<4, true>(destination, samples, stride) : undoWideSamples<4, false>(destination, samples, stride);
        else
            m ? undoWideSamples<8, true>(destination, samples, stride) : undoWideSamples<8, false>(destination, samples, stride);
        return;
    }
    for (uint64_t i = stride; i < samples; ++i) {
        uint8_t* at = destination + i * bytes;
        const uint64_t sum = loadSample(at, bytes, layout.motorola) +
                             loadSample(at - stride * bytes, bytes, layout.motorola);
        storeSample(at, bytes, layout.motorola, sum & mask);
    }
}

// The row holds each sample's most significant bytes first, then the next
// ones, every byte differenced from the byte one pixel back. The bytes are
// summed in row order, keeping the last pixel's sums, and each is put where
// its sample lies.
void undoFloat(const PredictorLayout& layout, uint64_t samples, const uint8_t* source, uint8_t* destination) {
    const uint64_t bytes = static_cast<uint64_t>(layout.sampleBytes);
    const uint64_t stride = static_cast<uint64_t>(layout.pixelBytes) / bytes;
    uint8_t last[8] = {0};  // a pixel has at most five samples
    if (stride == 0 || stride > sizeof last) return;
    const uint8_t* in = source;
    uint64_t slot = 0;
    for (uint64_t k = 0; k < bytes; ++k) {
        const uint64_t place = layout.motorola ? k : bytes - 1 - k;
        for (uint64_t j = 0; j < samples; ++j) {
            last[slot] = static_cast<uint8_t>(last[slot] + *in++);
            destination[j * bytes + place] = last[slot];
            if (++slot == stride) slot = 0;
        }
    }
}

}  // namespace

PredictorLayout predictorLayout(const TiffDirectory* d) {
    // Samples wider than 8 bits are differenced in their own units.
    if (d->storedSampleBits != 0) {
        const int32_t bits = d->storedSampleBits;
        const int32_t bytes = bits / 8;
        const bool motorola = d->storedMotorola != 0;
        const int32_t pixel = bytes * d->storedSamples;
        if (d->predictor == kPredictorHorizontal && (bits == 16 || bits == 32 || bits == 64))
            return {PREDICTOR_WORDS, pixel, bytes, motorola};
        if (d->predictor == kPredictorFloatingPoint && d->sampleFormat == kSampleFormatFloat && bits % 8 == 0)
            return {PREDICTOR_FLOAT, pixel, bytes, motorola};
        return {PREDICTOR_NONE, 0};
    }
    if (d->predictor != kPredictorHorizontal || isTwelveBitPage(d)) return {PREDICTOR_NONE, 0};
    if (d->bitsPerSample[0] == 8 && d->totalBits > 0 && d->totalBits % 8 == 0)
        return {PREDICTOR_BYTES, d->planarConfig == kPlanarSeparate ? 1 : d->totalBits / 8};
    if (d->bitsPerPixel == 16 && d->planarConfig != kPlanarSeparate) return {PREDICTOR_555, 2};
    return {PREDICTOR_NONE, 0};
}

void undoHorizontalPredictor(PredictorLayout layout, int32_t pixels, const uint8_t* source,
                             uint8_t* destination, uint32_t rowBytes) {
    if (pixels <= 0) return;
    if ((layout.kind == PREDICTOR_WORDS || layout.kind == PREDICTOR_FLOAT) && layout.sampleBytes > 0 &&
        layout.pixelBytes >= layout.sampleBytes) {
        const uint64_t perPixel = static_cast<uint64_t>(layout.pixelBytes / layout.sampleBytes);
        uint64_t samples = static_cast<uint64_t>(pixels) * perPixel;
        const uint64_t fit = rowBytes / static_cast<uint32_t>(layout.sampleBytes);
        if (samples > fit) samples = fit;
        const uint64_t used = samples * static_cast<uint64_t>(layout.sampleBytes);
        if (layout.kind == PREDICTOR_WORDS)
            undoWords(layout, samples, source, destination);
        else
            undoFloat(layout, samples, source, destination);
        if (rowBytes > used) std::memcpy(destination + used, source + used, rowBytes - used);
        return;
    }
    if (layout.kind == PREDICTOR_BYTES && layout.pixelBytes > 0) {
        const uint64_t want = static_cast<uint64_t>(pixels) * static_cast<uint64_t>(layout.pixelBytes);
        const uint32_t bytes = want < rowBytes ? static_cast<uint32_t>(want) : rowBytes;
        const uint32_t back = static_cast<uint32_t>(layout.pixelBytes);
        switch (back) {
            case 1: undoBytePredictor<1>(source, destination, bytes); break;
            case 2: undoBytePredictor<2>(source, destination, bytes); break;
            case 3: undoBytePredictor<3>(source, destination, bytes); break;
            case 4: undoBytePredictor<4>(source, destination, bytes); break;
            default:
                for (uint32_t i = 0; i < bytes; ++i)
                    destination[i] = i < back ? source[i] : static_cast<uint8_t>(source[i] + destination[i - back]);
                break;
        }
        if (rowBytes > bytes) std::memcpy(destination + bytes, source + bytes, rowBytes - bytes);
        return;
    }
    if (layout.kind == PREDICTOR_555) {
        const uint32_t units = static_cast<uint32_t>(pixels) < rowBytes / 2 ? static_cast<uint32_t>(pixels)
                                                                            : rowBytes / 2;
        uint32_t previous = 0;
        for (uint32_t i = 0; i < units; ++i) {
            const uint32_t delta = source[2 * i] | (source[2 * i + 1] << 8);
            uint32_t value = delta & 0x7FFF;  // bit 15 carries no data: stored as 0
            if (i > 0) {
                const uint32_t red = ((delta >> 10) + (previous >> 10)) & 31;
                const uint32_t green = ((delta >> 5) + (previous >> 5)) & 31;
                const uint32_t blue = (delta + previous) & 31;
                value = (red << 10) | (green << 5) | blue;
            }
            destination[2 * i] = static_cast<uint8_t>(value);
            destination[2 * i + 1] = static_cast<uint8_t>(value >> 8);
            previous = value;
        }
        if (rowBytes > units * 2) std::memcpy(destination + units * 2, source + units * 2, rowBytes - units * 2);
        return;
    }
    std::memcpy(destination, source, rowBytes);
}
