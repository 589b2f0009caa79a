// The horizontal predictor undone on load: each stored sample is the
// difference from the sample one pixel back (Predictor 2), or, for floats,
// bytes differenced and split by significance (Predictor 3). Used by the
// LZW and Deflate page sources.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"

// How Predictor 2 differences are undone for a page's pixel layout.
enum PredictorKind : int32_t {
    PREDICTOR_NONE = 0,   // passed on unchanged
    PREDICTOR_BYTES = 1,  // 8-bit samples: each byte adds the byte one pixel back
    PREDICTOR_555 = 2,    // 16-bit little-endian units of three 5-bit fields
    PREDICTOR_WORDS = 3,  // samples of 2, 4 or 8 bytes: each adds the sample one pixel back
    PREDICTOR_FLOAT = 4   // Predictor 3: bytes differenced, then split by significance
};

struct PredictorLayout {
    PredictorKind kind;
    int32_t pixelBytes;   // bytes of one pixel (or one plane sample)
    int32_t sampleBytes = 1;  // PREDICTOR_WORDS and PREDICTOR_FLOAT
    bool motorola = false;    // samples stored most significant byte first
};

PredictorLayout predictorLayout(const TiffDirectory* directory);

// Undoes the differences of pixels pixels from source into destination
// (apart from each other); neither is touched beyond rowBytes. Samples of
// PREDICTOR_FLOAT come out in the file's byte order.
void undoHorizontalPredictor(PredictorLayout layout, int32_t pixels, const uint8_t* source,
                             uint8_t* destination, uint32_t rowBytes);
