// libtiff as the oracle: raw strips in and out of a TIFF file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace codectest {

// Writes a one-plane TIFF whose strips are the given bytes as stored.
bool writeRawStrips(const std::string& path, uint32_t width, uint32_t height,
                    uint16_t bitsPerSample, uint16_t photometric, uint16_t compression,
                    uint32_t rowsPerStrip, const std::vector<std::vector<uint8_t>>& strips);
// The raw bytes of every strip of the first page, as libtiff reads them.
std::vector<std::vector<uint8_t>> readRawStrips(const std::string& path);

}  // namespace codectest
