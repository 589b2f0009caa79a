// The horizontal predictor's running sums sixteen bytes at a time, where the
// processor has SSE2 vectors (load/sse2_loops.h); elsewhere these do nothing
// and the plain loops of load/horizontal_predictor.cpp do the whole row.
//
// Each function undoes the leading pixels of a row that whole vectors cover
// and returns how many bytes (or samples) it did, a whole number of pixels;
// sums then holds each sample's running sum (zero when none was done), so
// the plain loop goes on from there. Source and destination do not overlap.
#pragma once

#include <cstdint>

// 8-bit samples, pixels of pixelBytes 1 to 4 (others: 0 done).
uint32_t undoBytesByVectors(uint32_t pixelBytes, const uint8_t* source, uint8_t* destination, uint32_t bytes,
                            uint8_t sums[4]);

// 16-bit samples in the file's byte order, samplesPerPixel 1 to 4 (others:
// 0 done).
uint64_t undoSixteenBitByVectors(uint32_t samplesPerPixel, bool motorola, const uint8_t* source,
                                 uint8_t* destination, uint64_t samples, uint16_t sums[4]);
