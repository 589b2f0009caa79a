// Pages for the load tests, built up in one expression:
// filled(strips(page(37, 30, 1, 8, 1), 7), 2).
#pragma once

#include <cstdint>

#include "support/tiff_fixture.h"

namespace pagebuild {

using vxtest::TiffPage;

inline TiffPage page(uint32_t w, uint32_t h, uint16_t spp, uint16_t bps, uint16_t photometric,
                     uint16_t compression = 1) {
    TiffPage p;
    p.width = w;
    p.height = h;
    p.samplesPerPixel = spp;
    p.bitsPerSample = bps;
    p.photometric = photometric;
    p.compression = compression;
    return p;
}

// Random samples for the page as it is finally laid out; a palette page
// without a ColorMap gets one.
inline TiffPage filled(TiffPage p, uint32_t seed) {
    const size_t planes = p.planar == 2 ? p.samplesPerPixel : 1;
    p.data = vxtest::randomBytes(size_t(vxtest::scanlineBytes(p)) * p.height * planes, seed);
    if (p.photometric == 3 && p.colorMap.empty()) {
        const size_t n = size_t(1) << p.bitsPerSample;
        for (size_t i = 0; i < 3 * n; ++i) p.colorMap.push_back(uint16_t((i * 7919 + 13) % 65536));
    }
    return p;
}

inline TiffPage strips(TiffPage p, uint32_t rows) { p.rowsPerStrip = rows; return p; }
inline TiffPage tiles(TiffPage p, uint32_t tw, uint32_t tl) { p.tileWidth = tw; p.tileLength = tl; return p; }
inline TiffPage planar(TiffPage p) { p.planar = 2; return p; }
inline TiffPage predicted(TiffPage p, uint16_t predictor = 2) { p.predictor = predictor; return p; }
inline TiffPage extra(TiffPage p, uint16_t kind) { p.extraSamples = {kind}; return p; }
inline TiffPage fillOrder2(TiffPage p) { p.fillOrder = 2; return p; }
inline TiffPage t4Options(TiffPage p, uint32_t options) { p.group3Options = options; return p; }

}  // namespace pagebuild
