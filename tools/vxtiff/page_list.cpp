/*
 * Turns the text of a page selection into page numbers and page numbers into file names.
 * parsePageList checks the syntax without knowing the file, so "3-" is kept as a range whose last
 * page is 0. expandPageList settles that once the page count is known and refuses pages beyond the
 * end. pageFileName and hasPageNumberField both rely on findPageField, so they agree on what
 * counts as a number field.
 */
#include "page_list.h"

#include <cstdlib>

#include "tool_common.h"

namespace vxtool {

namespace {

// A TIFF page number is a 16-bit count; no file has more pages.
constexpr int64_t kLastPossiblePage = 65535;

// page is written only on success. A leading plus sign is refused separately, after the number has
// been parsed.
bool parsePage(const std::string& text, int32_t& page) {
    int64_t value = 0;
    if (!parseInteger(text, 1, kLastPossiblePage, value) || text[0] == '+') return false;
    page = int32_t(value);
    return true;
}

// Where the "%d" or "%0Nd" of a name starts and how long it is, and N.
struct PageField {
    // npos marks a name without a field; both callers test at and not length.
    size_t at = std::string::npos;
    size_t length = 0;
    int width = 0;
};

// Finds the leftmost field. "a%03d.png" gives at 1, length 4 and width 3. A width counts only
// after a zero, so "%3d" is ordinary text.
PageField findPageField(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        size_t j = i + 1;
        int width = 0;
        if (pattern[j] == '0') {
            ++j;
            // Reading stops once the width has two significant digits, so it cannot exceed 99.
            // With a third digit the next character is not 'd', and the text is no field.
            while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 10)
                width = width * 10 + (pattern[j++] - '0');
        }
        if (j < pattern.size() && pattern[j] == 'd') return {i, j + 1 - i, width};
    }
    return {};
}

}  // namespace

bool parsePageList(const std::string& text, std::vector<PageRange>& ranges, std::string& error) {
    ranges.clear();
    size_t start = 0;
    // "1,3-5,7-" passes through three times and gives {1,1}, {3,5} and {7,0}. When an item fails,
    // ranges still holds those before it, so it is meant for use only after true.
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t dash = item.find('-');
        PageRange range;
        bool ok = false;
        if (dash == std::string::npos) {
            ok = parsePage(item, range.first);
            range.last = range.first;
        } else {
            ok = parsePage(item.substr(0, dash), range.first);
            const std::string last = item.substr(dash + 1);
            // Zero is free to mean "to the end" because parsePage accepts nothing below 1.
            if (ok && last.empty()) range.last = 0;
            else ok = ok && parsePage(last, range.last) && range.last >= range.first;
        }
        if (!ok) {
            error = "--pages needs page numbers from 1 and ranges like 3-5 or 3-, separated by commas, not '" +
                    text + "'";
            return false;
        }
        ranges.push_back(range);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// An open range such as {3,0} counts as several even if page 3 proves to be the last, since the
// page count is not known here.
bool selectsSeveralPages(const std::vector<PageRange>& ranges) {
    return ranges.size() > 1 || (ranges.size() == 1 && ranges[0].last != ranges[0].first);
}

bool expandPageList(const std::vector<PageRange>& ranges, int32_t pageCount, std::vector<int32_t>& pages,
                    std::string& error) {
    pages.clear();
    for (const PageRange& range : ranges) {
        const int32_t last = range.last == 0 ? pageCount : range.last;
        // first is tested too, because an open range can start past the end: {7,0} in a file of 5
        // pages has last 5 but first 7, and the message names page 7.
        if (range.first > pageCount || last > pageCount) {
            error = "has no page " + std::to_string(range.first > pageCount ? range.first : last) +
                    " (the last is page " + std::to_string(pageCount) + ")";
            return false;
        }
        for (int32_t page = range.first; page <= last; ++page) pages.push_back(page);
    }
    return true;
}

bool hasPageNumberField(const std::string& pattern) { return findPageField(pattern).at != std::string::npos; }

std::string pageFileName(const std::string& pattern, int32_t page) {
    const PageField field = findPageField(pattern);
    if (field.at == std::string::npos) return pattern;
    std::string number = std::to_string(page);
    // The width is a minimum: with width 3, page 12 becomes "012" and page 1234 stays whole. The
    // test also keeps the unsigned subtraction from wrapping around.
    if (number.size() < size_t(field.width)) number.insert(0, size_t(field.width) - number.size(), '0');
    return pattern.substr(0, field.at) + number + pattern.substr(field.at + field.length);
}

}  // namespace vxtool
