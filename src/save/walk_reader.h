// Reads of an append's chain walk, served from one window of the file when
// they fall inside it: a chain of many small pages then costs a seek and a
// read per window, not per directory, array and next field.
#pragma once

#include <cstdint>

#include "frame/kernel_guard.h"

constexpr uint32_t kWalkWindowBytes = 64 * 1024;

class WalkReader {
public:
    // windowBytes 0 reads every request straight from the file. Without
    // memory for the window the reader does the same, so the walk's answer
    // never depends on it. A window reads no further than fileSize, the
    // file's length as the walk found it.
    WalkReader(int32_t file, uint32_t windowBytes, int32_t fileSize);
    // Reads n bytes at position at into out: 1, VX_ERR_SEEK or VX_ERR_READ,
    // exactly as a seek to at and a read of n bytes would answer.
    int32_t read(uint32_t at, void* out, uint32_t n);

private:
    int32_t readDirect(uint32_t at, void* out, uint32_t n);

    int32_t file_;
    uint32_t windowBytes_;
    int64_t fileSize_;
    KernelBlock<uint8_t> window_;
    uint32_t windowAt_ = 0;    // file position of window_[0]
    uint32_t windowHeld_ = 0;  // bytes of the file the window holds
};
