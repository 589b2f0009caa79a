// YCbCr to RGB on load: the lookup tables a page's reference levels and
// coefficients define, and the conversion of rows of subsampled blocks.
#pragma once

#include <cstdint>

struct YccTables {
    int32_t coefficients[3];  // LumaRed, LumaGreen, LumaBlue as parsed (x 1000)
    int32_t yTable[256];
    int32_t crToRedTable[256];
    int32_t cbToBlueTable[256];
    int32_t yToGreenTable[256];
    int32_t blueToGreenTable[256];
    int32_t redToGreenTable[256];
};

// referenceBlackWhite: Y, Cb, Cr as black and white pairs.
void buildYccTables(const uint32_t referenceBlackWhite[6], const int32_t coefficients[3], YccTables* tables);

// The largest YCbCrSubSampling factor.
constexpr int32_t kMaxYccFactor = 4;

// One row of h x v YCbCr blocks (each h * v luma codes, then Cb and Cr) to v
// rows of pixels RGB pixels, rowStride bytes apart, chroma repeated over its
// block. Runs from the last block, so with v = 1 destination may equal
// source.
void yccUnitsToRgb(const uint8_t* source, uint8_t* destination, int32_t pixels, int32_t h, int32_t v,
                   uint64_t rowStride, const YccTables* tables);
// A row of planar YCbCr to RGB, as the rows of blocks are converted: pixel
// x takes luma[x] and the chroma cb[chroma[x]], cr[chroma[x]] of its block.
void yccPlaneRowToRgb(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const uint32_t* chroma,
                      int64_t pixels, uint8_t* out, const YccTables* tables);
// 2x1 YCbCr groups to RGB; destination may equal source (runs last group first).
void yccToRgb(const uint8_t* source, uint8_t* destination, int32_t pixels, const YccTables* tables);
