// Whole-file reads and writes for the picture formats, with a size bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

// Larger picture files are refused rather than read into memory.
constexpr uint64_t kMaxPictureFileBytes = uint64_t(1) << 30;

// False with a short reason ("cannot be opened", "too large", "read failed").
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vxhost
