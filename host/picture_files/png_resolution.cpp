/*
 * Converts resolutions between inches and metres in whole numbers and splices a pHYs chunk into an
 * encoded PNG. The splice follows the chunk lengths to the first IDAT and leaves the existing
 * chunks as they are.
 */
#include "png_resolution.h"

#include <cstring>

namespace vxhost {

namespace {

constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkFrameBytes = 4 + 4 + 4;  // length, type, CRC
constexpr uint8_t kUnitMetre = 1;

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// The CRC-32 every PNG chunk ends with, over its type and data.
uint32_t chunkCrc(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        // The subtraction gives a mask of all ones or zero, which applies the polynomial without a
        // branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

}  // namespace

uint32_t pixelsPerMetre(uint32_t pixelsPerInch) {
    // An inch is 0.0254 m; adding 127, half the divisor, rounds. 72 gives 720127 / 254 = 2835, and
    // pixelsPerInch turns 2835 back into 72.
    return uint32_t((uint64_t(pixelsPerInch) * 10000 + 127) / 254);
}

uint32_t pixelsPerInch(uint32_t pixelsPerMetre) {
    return uint32_t((uint64_t(pixelsPerMetre) * 254 + 5000) / 10000);
}

bool insertPhysChunk(std::vector<uint8_t>& png, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre) {
    // Before the first IDAT, where libpng's own writer puts it.
    size_t at = kSignatureBytes;
    while (true) {
        if (png.size() - at < kChunkFrameBytes) return false;
        const uint8_t* chunk = png.data() + at;
        if (std::memcmp(chunk + 4, "IDAT", 4) == 0) break;
        const uint64_t length =
            uint64_t(chunk[0]) << 24 | uint64_t(chunk[1]) << 16 | uint64_t(chunk[2]) << 8 | chunk[3];
        if (length > png.size() - at - kChunkFrameBytes) return false;
        at += kChunkFrameBytes + size_t(length);
    }
    std::vector<uint8_t> chunk;
    // Length of the data alone: two 4-byte numbers and the unit byte.
    putBigEndian(chunk, 9);
    chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
    putBigEndian(chunk, xPixelsPerMetre);
    putBigEndian(chunk, yPixelsPerMetre);
    chunk.push_back(kUnitMetre);
    // Skips the length field, which the CRC does not cover.
    putBigEndian(chunk, chunkCrc(chunk.data() + 4, chunk.size() - 4));
    png.insert(png.begin() + std::ptrdiff_t(at), chunk.begin(), chunk.end());
    return true;
}

}  // namespace vxhost
