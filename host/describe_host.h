// What a toolkit application does around fltInfo: open the file, describe
// page after page, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxtiff/vxtiff.h"

namespace vxhost {

// A guard on the number of pages asked for, whatever the chain holds.
constexpr int32_t kMaxDescribedPages = 100000;

// Describes one page; VX_ERR_OPEN when the file cannot be opened.
int32_t describePage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info);

// Describes pages 1, 2, ... until the page reported stops growing. Returns 1
// with every page in pages, or the first failing result (pages then holds the
// pages described before it; failedPage the page asked for).
int32_t describeFile(const std::string& path, uint32_t optionFlags, std::vector<FileInfoRecord>& pages,
                     int32_t* failedPage = nullptr);

// The zero-terminated compression name of a record ("" for uncompressed pages).
std::string compressionNameOf(const FileInfoRecord& info);

}  // namespace vxhost
