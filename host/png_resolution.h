// Resolution in PNG files: the pHYs chunk counts pixels per metre, TIFF and
// the kernel bitmap count pixels per inch.
#pragma once

#include <cstdint>
#include <vector>

namespace vxhost {

// Nearest whole numbers; 0 stays 0.
uint32_t pixelsPerMetre(uint32_t pixelsPerInch);
uint32_t pixelsPerInch(uint32_t pixelsPerMetre);

// Puts a pHYs chunk (pixels per metre) right after the IHDR chunk of an
// encoded PNG. False when the bytes do not start with a PNG signature and
// IHDR.
bool insertPhysChunk(std::vector<uint8_t>& png, uint32_t xPixelsPerMetre, uint32_t yPixelsPerMetre);

}  // namespace vxhost
