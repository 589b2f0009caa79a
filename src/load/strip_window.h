// The stored bytes of whole strips (or tiles), read through one window of the
// file: strips usually follow one another, so one read serves several of
// them. Used by the codecs that decode a strip at once (Deflate, JPEG).
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "frame/kernel_guard.h"

class StripWindow {
public:
    // A window for the page's largest strip (maxStripBytes), or a read-ahead
    // of 128 KiB when strips are smaller; never more than the file. False
    // when memory runs out.
    bool allocate(const TiffDirectory* directory, uint32_t maxStripBytes);

    // The bytes of the strip as they lie in the file (bits reversed for
    // FillOrder 2), cut short by the file's end; null when none can be read.
    const uint8_t* strip(int32_t file, const TiffDirectory* directory, int32_t strip, uint32_t* bytes);

private:
    bool fill(int32_t file, const TiffDirectory* directory, uint32_t offset);

    KernelBlock<uint8_t> window_;
    uint32_t size_ = 0;
    uint32_t start_ = 0;  // file offset of the window's first byte
    uint32_t fill_ = 0;   // bytes read into it
};
