// The one checked absolute seek: the kernel takes a signed 32-bit position,
// and a seek that lands anywhere else counts as failed.
#pragma once

#include <cstdint>

#include "vxkernel.h"

// The kernel's seek origins.
enum : int32_t { kSeekFromStart = 0, kSeekFromCurrent = 1, kSeekFromEnd = 2 };

// Seeks to an absolute position; true only when the file lands exactly there.
inline bool seekTo(int32_t file, int64_t position) {
    if (position < 0 || position > INT32_MAX) return false;
    return kernelSeek(file, int32_t(position), kSeekFromStart) == int32_t(position);
}
