// Resolution in PNG files: the pHYs chunk counts pixels per metre, TIFF and
// the kernel bitmap count pixels per inch.
#pragma once

#include <cstdint>
#include <vector>

namespace vxhost {

// Nearest whole numbers; 0 stays 0.
uint32_t pixelsPerMetre(uint32_t pixelsPerInch);
uint32_t pixelsPerInch(uint32_t pixelsPerMetre);

// Puts a pHYs chunk (pixels per metre) into an encoded PNG, before its
// first IDAT chunk. False when no IDAT chunk is found.
bool insertPhysChunk(std::vector<uint8_t>& png, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre);

}  // namespace vxhost
