// A bitmap the module makes for itself (rotation, decoded planes), accessed
// while it lives and released and freed on every exit.
#pragma once

#include <cstdint>
#include <cstring>

#include "vxkernel.h"

class TemporaryBitmap {
public:
    ~TemporaryBitmap() { release(); }
    bool make(int32_t width, int32_t height, int32_t bitsPerPixel) {
        std::memset(&bitmap, 0, sizeof bitmap);
        if (kernelInitBitmap(&bitmap, width, height, bitsPerPixel) != 1) return false;
        if (kernelAllocBitmap(&bitmap, 1) != 1) {
            kernelFreeBitmap(&bitmap);
            return false;
        }
        allocated_ = true;
        kernelAccessBitmap(&bitmap);
        return true;
    }
    void release() {
        if (!allocated_) return;
        kernelReleaseBitmap(&bitmap);
        kernelFreeBitmap(&bitmap);
        allocated_ = false;
    }
    BitmapDescriptor bitmap{};

private:
    bool allocated_ = false;
};
