// What a toolkit application does around fltInfo: open the file, describe
// page after page, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxtiff/vxtiff.h"

namespace vxhost {

// A guard on the number of pages asked for, whatever the chain holds (TIFF
// page numbers are 16-bit).
constexpr int32_t kMaxDescribedPages = 65535;

// Distinct directories on the file's IFD chain, followed from the header
// until an offset repeats, falls below 8 or cannot be read (at most
// kMaxDescribedPages); 0 when the file has no TIFF header.
int32_t countChainDirectories(int32_t file);

// Describes one page; VX_ERR_OPEN when the file cannot be opened.
int32_t describePage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info);

// One open file whose pages are described one after another on the same
// handle: fltInfo goes on from the page it described last when the handle
// stands where it left it, so pages asked in increasing order cost one walk
// along the chain, not one from page 1 each (the chain is counted once too).
struct PageDescriber {
    int32_t file = -1;
    int32_t chain = 0;  // distinct directories on the chain (0: no TIFF header)

    PageDescriber() = default;
    PageDescriber(const PageDescriber&) = delete;
    PageDescriber& operator=(const PageDescriber&) = delete;
    ~PageDescriber();
    // False when the file cannot be opened.
    bool open(const std::string& path);
    // As describePage, on the open file.
    int32_t describe(int32_t page, uint32_t optionFlags, FileInfoRecord& info) const;
};

// A page fltInfo could not describe, and its result.
struct PageFailure {
    int32_t page;
    int32_t result;
};

// Describes pages 1, 2, ... until the page reported stops growing, and at
// most as many pages as the chain has distinct directories. A page that
// cannot be described is listed in failures and the pages after it are
// still tried. Returns 1 when at least one page was described (pages holds
// them in order), otherwise the first failing result.
int32_t describeFile(const std::string& path, uint32_t optionFlags, std::vector<FileInfoRecord>& pages,
                     std::vector<PageFailure>& failures);

// The zero-terminated compression name of a record ("" for uncompressed pages).
std::string compressionNameOf(const FileInfoRecord& info);

}  // namespace vxhost
