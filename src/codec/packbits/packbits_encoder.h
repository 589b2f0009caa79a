// PackBits (compression 32773) row encoder.
#pragma once

#include <cstdint>

// Appends the coded row at *output and advances it; returns the position
// after the consumed input (row + length).
const uint8_t* packBitsEncodeRow(uint8_t** output, const uint8_t* row, int32_t length);
// Worst-case coded size of length input bytes.
constexpr int32_t packBitsWorstCase(int32_t length) { return ((length + 127) / 128) * 129; }
