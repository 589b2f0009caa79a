// What the host's prepare callback hands out for one page, and the promise
// that goes with it: release exactly once whenever prepare was called.
#pragma once

#include <cstdint>

#include "vxtiff/vxtiff.h"

class HostBitmap {
public:
    explicit HostBitmap(SaveRequest* request) : request_(request) {}
    ~HostBitmap() { release(); }
    HostBitmap(const HostBitmap&) = delete;
    HostBitmap& operator=(const HostBitmap&) = delete;

    // Asks for the bitmap at bitsPerPixel; the callback's result (above 0 is
    // success).
    int32_t prepare(int32_t bitsPerPixel) {
        prepared_ = true;
        return request_->prepareCallback(request_->bitmap, &converted, bitsPerPixel, &request_->flags,
                                         &rowBuffer, 1, request_->userParam1, request_->userParam2,
                                         &paletteBlock);
    }

    // True when what prepare stored can be worked with: a converted bitmap
    // of the caller's size at the depth asked for, a palette block and
    // (unless the caller does not need one) a row buffer.
    bool usable(int32_t bitsPerPixel, bool needRowBuffer) const {
        const BitmapDescriptor* source = request_->bitmap;
        if (!converted || !paletteBlock || (needRowBuffer && !rowBuffer)) return false;
        return converted->width == source->width && converted->height == source->height &&
               converted->width > 0 && converted->height > 0 && converted->bitsPerPixel == bitsPerPixel;
    }

    int32_t fetchRow(uint8_t* destination, int32_t row) {
        return request_->rowCallback(request_->bitmap, converted, destination, row, 1, request_->flags,
                                     request_->userParam1, request_->userParam2, paletteBlock);
    }

    void release() {
        if (!prepared_) return;
        prepared_ = false;
        request_->releaseCallback(request_->bitmap, &converted, &request_->flags, &rowBuffer, &paletteBlock);
    }

    BitmapDescriptor* converted = nullptr;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;

private:
    SaveRequest* request_;
    bool prepared_ = false;
};
