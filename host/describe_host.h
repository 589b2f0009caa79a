// What a toolkit application does around fltInfo: open the file, describe
// page after page, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxtiff/vxtiff.h"

namespace vxhost {

// A guard on the number of pages asked for, whatever the chain holds (TIFF
// page numbers are 16-bit). Each fltInfo walks the chain from the start, so
// describing n pages costs about n * n / 2 directory steps.
constexpr int32_t kMaxDescribedPages = 65535;

// Distinct directories on the file's IFD chain, followed from the header
// until an offset repeats, falls below 8 or cannot be read (at most
// kMaxDescribedPages); 0 when the file has no TIFF header.
int32_t countChainDirectories(int32_t file);

// Describes one page; VX_ERR_OPEN when the file cannot be opened.
int32_t describePage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info);

// Describes pages 1, 2, ... until the page reported stops growing, and at
// most as many pages as the chain has distinct directories. Returns 1
// with every page in pages, or the first failing result (pages then holds the
// pages described before it; failedPage the page asked for).
int32_t describeFile(const std::string& path, uint32_t optionFlags, std::vector<FileInfoRecord>& pages,
                     int32_t* failedPage = nullptr);

// The zero-terminated compression name of a record ("" for uncompressed pages).
std::string compressionNameOf(const FileInfoRecord& info);

}  // namespace vxhost
