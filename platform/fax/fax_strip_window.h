// The coded bytes of a page's strips, read through one window of the file:
// strips usually follow one another, so one read serves many of them (a
// page of small strips would otherwise cost a seek and a read each).
#pragma once

#include <stdint.h>

namespace fax {

// The most a window reads ahead when the page's strips are smaller.
constexpr uint32_t kMaxReadAhead = 64u << 10;

struct StripWindow {
    uint8_t* buffer;
    uint32_t size;    // buffer bytes: at least the largest strip
    uint32_t start;   // file offset of buffer[0]
    uint32_t filled;  // bytes read into the buffer from start on
    bool lsbFirst;    // bytes are bit-reversed as they arrive
};

// Window bytes for coded strips of at most largest bytes in a file of
// fileSize: the largest strip, or as much as one strip's decoded rows take
// (stripPixelBytes) when that is more, so that the memory a load holds
// stays that of a strip whatever the page's height.
uint32_t windowSize(uint32_t largest, uint64_t stripPixelBytes, int32_t fileSize);

// The bytes [offset, offset + bytes) of the file, bytes already cut to the
// file's size: *data points at them and *got says how many arrived (fewer
// when the file is shorter than it said). VX_SUCCESS, or VX_ERR_SEEK or
// VX_ERR_READ as the file reports.
int32_t windowStrip(StripWindow& window, int32_t file, int32_t fileSize, uint32_t offset,
                    uint32_t bytes, const uint8_t** data, uint32_t* got);

}  // namespace fax
