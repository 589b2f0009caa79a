// Pages of samples wider than 8 bits, or of floating-point samples: the load
// path reduces each sample to 8 bits, so the host sees them as 8-bit pages of
// the same photometric. Shared by the file query (the depth it reports) and
// the load driver.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// The bits of a pixel as delivered, from its samples' bits: CMYK pixels
// become RGB, and RGB with one extra sample keeps it as a fourth byte.
// extraBits is reduced by a sample kept that way.
inline int32_t deliveredPixelBits(int32_t photometric, int32_t totalBits, int32_t* extraBits) {
    int32_t bits = totalBits - *extraBits;
    if (photometric == kPhotometricSeparated && bits == 32) bits = 24;
    if (bits == 24 && *extraBits >= 8) {
        bits = 32;
        *extraBits -= 8;
    }
    return bits;
}

// Samples of one stored pixel: SamplesPerPixel may announce more than the
// bit counts list (BitsPerSample given once).
inline int32_t deepSampleCount(const TiffDirectory* d) {
    return d->bitsPerSampleCount > d->samplesPerPixel ? d->bitsPerSampleCount : d->samplesPerPixel;
}

// Palette pages of one 16-bit index a pixel: delivered as 24-bit RGB through
// their whole ColorMap, as no bitmap palette holds its entries.
constexpr int32_t kWidePaletteEntries = 65536;

inline bool isWidePalettePage(const TiffDirectory* d) {
    return d->photometric == kPhotometricPalette && d->samplesPerPixel == 1 && d->bitsPerSampleCount == 1 &&
           d->bitsPerSample[0] == 16 && d->sampleFormat != kSampleFormatFloat &&
           d->compression != kCompressionJpeg && !isFaxCoding(d->compression);
}

// The stored width of each sample of a page that is read through the 8-bit
// reduction, or 0 for every other page: integers of 9 to 32 bits (not the
// 12-bit grey and palette pages, nor 5-5-5 RGB, which keep their own forms)
// and floats of 16, 24, 32 or 64 bits, of grey, RGB or CMYK, every sample of
// one width. JPEG and fax pages are 8 and 1 bits only.
inline int32_t deepSampleBits(const TiffDirectory* d) {
    const int32_t bits = d->bitsPerSample[0];
    const int32_t count = deepSampleCount(d);
    if (d->compression == kCompressionJpeg || isFaxCoding(d->compression)) return 0;
    if (count < 1 || count > 5 || d->bitsPerSampleCount < 1) return 0;
    for (int32_t i = 1; i < d->bitsPerSampleCount; ++i)
        if (d->bitsPerSample[i] != bits) return 0;
    const int32_t p = d->photometric;
    if (p != 0 && p != 1 && p != 2 && p != 5) return 0;
    if (d->sampleFormat == kSampleFormatFloat) return bits == 16 || bits == 24 || bits == 32 || bits == 64 ? bits : 0;
    if (bits < 9 || bits > 32) return 0;
    if (bits == 12 && d->bitsPerPixel == 12) return 0;
    if (p == 2 && d->samplesPerPixel == 1 && d->totalBits == 16) return 0;
    return bits;
}

// The bits a pixel of such a page is delivered with (8, 24 or 32), with
// extraBits set to the 8-bit extras still to be dropped.
inline int32_t deepDeliveredBits(const TiffDirectory* d, int32_t* extraBits) {
    const int32_t bits = deepSampleBits(d);
    const int32_t count = deepSampleCount(d);
    int32_t extras = bits > 0 ? d->extraBits / bits : 0;
    if (extras >= count) extras = count - 1;
    *extraBits = 8 * extras;
    return deliveredPixelBits(d->photometric, 8 * count, extraBits);
}

// Rewrites the page's bit counts as of 8-bit samples and records the stored
// ones; the strip geometry must have been taken from the stored counts first.
inline void narrowDeepSamples(TiffDirectory* d, bool motorola) {
    if (isWidePalettePage(d)) {
        // One stored sample of 16 bits becomes three bytes of RGB.
        d->bitsPerPixel = 24;
        d->totalBits = 24;
        d->bitsPerSample[0] = 8;
        d->storedSampleBits = 16;
        d->storedSamples = 1;
        d->storedMotorola = motorola ? 1 : 0;
        return;
    }
    const int32_t bits = deepSampleBits(d);
    if (bits == 0) return;
    const int32_t count = deepSampleCount(d);
    int32_t extraBits = 0;
    d->bitsPerPixel = deepDeliveredBits(d, &extraBits);
    d->extraBits = extraBits;
    d->totalBits = 8 * count;
    d->bitsPerSampleCount = count;
    for (int32_t i = 0; i < count; ++i) d->bitsPerSample[i] = 8;
    d->storedSampleBits = bits;
    d->storedSamples = d->planarConfig == kPlanarSeparate ? 1 : count;
    d->storedMotorola = motorola ? 1 : 0;
}

// Bits of one stored pixel (of all planes), whatever narrowDeepSamples did.
inline int32_t storedPixelBits(const TiffDirectory* d) {
    if (d->storedSampleBits == 0) return d->totalBits;
    return d->storedSampleBits * d->bitsPerSampleCount;
}
