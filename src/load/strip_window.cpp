/*
 * Serves whole strips from one buffered stretch of the file, reading again only when the wanted
 * strip is not wholly buffered. A returned pointer lies inside the window, so the next refill
 * overwrites its bytes.
 */
#include "load/strip_window.h"

#include "codec/bit_order.h"
#include "frame/file_seek.h"
#include "load/strip_extent.h"
#include "vxkernel.h"

namespace {

constexpr uint32_t kReadAhead = 128u << 10;

}  // namespace

bool StripWindow::allocate(const TiffDirectory* directory, uint32_t maxStripBytes) {
    uint32_t size = maxStripBytes > kReadAhead ? maxStripBytes : kReadAhead;
    if (directory->fileSize >= 0 && size > static_cast<uint32_t>(directory->fileSize))
        size = static_cast<uint32_t>(directory->fileSize);
    size_ = size;
    start_ = fill_ = 0;
    return size == 0 || window_.allocate(size);
}

bool StripWindow::fill(int32_t file, const TiffDirectory* directory, uint32_t offset) {
    // Emptied first, so a failed seek or read leaves no stale bytes that a later strip could
    // match.
    fill_ = 0;
    start_ = offset;
    const int64_t left = static_cast<int64_t>(directory->fileSize) - offset;
    if (left <= 0 || !seekTo(file, offset)) return false;
    const uint32_t wanted = left < size_ ? static_cast<uint32_t>(left) : size_;
    const int32_t got = kernelRead(file, window_.get(), wanted);
    if (got <= 0) return false;
    fill_ = static_cast<uint32_t>(got);
    if (storedLsbFirst(directory->fillOrder)) reverseStoredBits(window_.get(), fill_);
    return true;
}

const uint8_t* StripWindow::strip(int32_t file, const TiffDirectory* directory, int32_t strip, uint32_t* bytes) {
    *bytes = 0;
    const uint32_t offset = directory->stripOffsets[strip];
    uint32_t count = stripBytesInFile(directory, strip);
    if (count > size_) count = size_;
    if (count == 0) return nullptr;
    // Testing offset against start_ first keeps the unsigned subtractions from wrapping. With 500
    // bytes from 1000, a 300-byte strip at 1200 just fits.
    const bool inWindow = offset >= start_ && offset - start_ <= fill_ && count <= fill_ - (offset - start_);
    if (!inWindow && !fill(file, directory, offset)) return nullptr;
    // This is 0 after a refill, where a short read may still cut the strip.
    const uint32_t at = offset - start_;
    *bytes = count < fill_ - at ? count : fill_ - at;
    return *bytes > 0 ? window_.get() + at : nullptr;
}
