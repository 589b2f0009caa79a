// Page selections of convert: --page N and --pages LIST ("1,3-5", "2-").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxtool {

// One item of a list: first to last, both counted from 1; last 0 means to
// the file's last page ("3-").
struct PageRange {
    int32_t first = 1;
    int32_t last = 1;
};

// Items separated by commas, each N or N-M (N <= M) or N-. False with the
// reason when the text is not such a list.
bool parsePageList(const std::string& text, std::vector<PageRange>& ranges, std::string& error);

// True when the ranges can name more than one page.
bool selectsSeveralPages(const std::vector<PageRange>& ranges);

// The pages the ranges select from a file of pageCount pages, in the order
// given (a page named twice comes twice). False with the reason when a page
// lies beyond the last.
bool expandPageList(const std::vector<PageRange>& ranges, int32_t pageCount, std::vector<int32_t>& pages,
                    std::string& error);

// OUT with its "%d" (or "%0Nd", zero-padded to N digits) replaced by the page
// number; OUT itself when it holds none.
std::string pageFileName(const std::string& pattern, int32_t page);
// True when OUT holds a "%d" or "%0Nd".
bool hasPageNumberField(const std::string& pattern);

}  // namespace vxtool
