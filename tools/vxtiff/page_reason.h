// Why a TIFF page was not described: its compression, depth and layout as
// its own entries give them (the tag query reads any page's entries).
#pragma once

#include <cstdint>
#include <string>

namespace vxtool {

struct CompressionName {
    uint16_t code;
    const char* name;
};

constexpr CompressionName kCompressionNames[] = {
    {1, "none"},         {2, "CCITT RLE"},      {3, "CCITT Group 3"}, {4, "CCITT Group 4"},
    {5, "LZW"},          {6, "old-style JPEG"}, {7, "JPEG"},          {8, "Deflate"},
    {32766, "NeXT"},     {32771, "CCITT RLEW"}, {32773, "PackBits"},  {32809, "ThunderScan"},
    {32946, "Deflate"},  {34661, "JBIG"},       {34676, "SGILog"},    {34677, "SGILog24"},
    {34712, "JPEG 2000"}, {34887, "LERC"},      {34925, "LZMA"},      {50000, "Zstandard"},
    {50001, "WebP"},     {50002, "JPEG XL"},
};

// "compression 7 (JPEG), 3 x 8 bits, photometric 6, planar 1" from the
// page's entries; empty when none can be read.
std::string pageReason(const std::string& path, int32_t page);

}  // namespace vxtool
