/*
 * Walks a JPEG stream from its start-of-image marker to its first scan header, reading markers and
 * segment lengths but no segment contents. The walk succeeds only on a scan header that follows a
 * frame header; on every other exit the result is false and extent is left as it was.
 */
#include "directory/jpeg_stream.h"

#include "frame/file_seek.h"
#include "vxkernel.h"

namespace {

// Marker codes, after their 0xFF.
constexpr uint8_t kMarkerStartOfImage = 0xD8;
constexpr uint8_t kMarkerEndOfImage = 0xD9;
constexpr uint8_t kMarkerStartOfScan = 0xDA;
constexpr uint8_t kMarkerTem = 0x01;
constexpr uint8_t kMarkerRestartFirst = 0xD0, kMarkerRestartLast = 0xD7;
constexpr uint8_t kMarkerFill = 0xFF;

// Segments before the scan: tables, frame, application data. Real streams
// have a dozen; the bound keeps a hostile one from costing a read per byte.
constexpr int32_t kMaxHeaderSegments = 256;

// SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

bool hasNoLength(uint8_t m) {
    return m == kMarkerTem || (m >= kMarkerRestartFirst && m <= kMarkerRestartLast) || m == kMarkerStartOfImage ||
           m == kMarkerEndOfImage;
}

bool readAt(int32_t file, int64_t position, uint8_t* bytes, uint32_t count) {
    return seekTo(file, position) && kernelRead(file, bytes, count) == int32_t(count);
}

}  // namespace

bool holdsJpegStream(int32_t file, const JpegStreamExtent& declared, int32_t fileSize, JpegStreamExtent* extent) {
    // In 64 bits, offset plus length cannot wrap, as two values near 2^32 would in 32. A negative
    // fileSize fails the range test below.
    const int64_t start = declared.offset;
    if (start == 0 || declared.bytes < 4 || start >= fileSize) return false;
    int64_t end = start + int64_t(declared.bytes);
    if (end > fileSize) end = fileSize;

    uint8_t bytes[4];
    if (end - start < 4 || !readAt(file, start, bytes, 2)) return false;
    if (bytes[0] != 0xFF || bytes[1] != kMarkerStartOfImage) return false;
    bool sawFrame = false;
    int64_t at = start + 2;
    for (int32_t segment = 0; segment < kMaxHeaderSegments; ++segment) {
        if (end - at < 4 || !readAt(file, at, bytes, 4)) return false;
        if (bytes[0] != 0xFF) return false;
        if (bytes[1] == kMarkerFill) {  // fill bytes may precede a marker
            // One byte only, as the second 0xFF may itself begin the marker: in FF FF C0 the next
            // round reads FF C0. Each fill byte uses up one of the rounds.
            ++at;
            continue;
        }
        const uint8_t marker = bytes[1];
        if (marker == kMarkerStartOfScan) {
            if (!sawFrame) return false;
            extent->offset = uint32_t(start);
            extent->bytes = uint32_t(end - start);
            return true;
        }
        // Tested before hasNoLength, which would step over both markers and let the walk run on
        // into another image.
        if (marker == kMarkerEndOfImage || marker == kMarkerStartOfImage) return false;
        if (hasNoLength(marker)) {
            at += 2;
            continue;
        }
        const uint32_t length = uint32_t(bytes[2]) << 8 | bytes[3];
        if (length < 2) return false;
        if (isFrameMarker(marker)) sawFrame = true;
        // The length counts its own two bytes but not the marker's: FF C0 00 11 gives 17, so the
        // walk moves 19. A jump beyond end makes end - at negative, and the next round returns
        // false.
        at += 2 + int64_t(length);
    }
    return false;
}
