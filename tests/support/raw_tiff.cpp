/*
 * Collects directory entries and writes them out when finishIfd is called, chaining each directory
 * to the one before. Strip data must be appended before the entry that holds its offset.
 */
#include "support/raw_tiff.h"

#include <algorithm>

#include "support/test_support.h"

namespace vxtest {

void RawTiff::entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> bytes;
    if (type == 1)
        bytes.assign(values.begin(), values.end());
    else
        bytes = type == 3 ? encode16(values) : encode32(values);
    entries_.push_back({tag, type, uint32_t(values.size()), bytes});
}

void RawTiff::rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    entries_.push_back(rationals(tag, {{numerator, denominator}}));
}

void RawTiff::drop(uint16_t tag) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [tag](const TiffEntry& e) { return e.tag == tag; }),
                   entries_.end());
}

uint32_t RawTiff::finishIfd() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // Longer values are appended now and replaced by their offset, so they precede the directory.
    // Three LONGs (12 bytes) become a 4-byte raw field, while count stays 3.
    for (TiffEntry& e : entries_) {
        if (e.values.size() <= 4) continue;
        e.values = encode32({append(e.values)});
        e.raw = true;
    }
    const uint32_t at = addIfd(entries_);
    put32(linkField_, at);
    // The link follows the 2-byte count and 12 bytes per entry: a directory at 100 with 8 entries
    // has it at 198.
    linkField_ = at + 2 + 12 * uint32_t(entries_.size());
    entries_.clear();
    return at;
}

void RawTiff::save(const std::string& path) const { writeFile(path, bytes); }

RawTiff greyPage(uint32_t width, uint32_t height, const std::vector<uint8_t>& data, uint32_t bits) {
    RawTiff t;
    const uint32_t offset = t.append(data);
    t.longEntry(256, width);
    t.longEntry(257, height);
    t.shortEntry(258, bits);
    t.shortEntry(259, 1);
    t.shortEntry(262, 1);
    t.longEntry(273, offset);
    t.longEntry(278, height);
    t.longEntry(279, uint32_t(data.size()));
    return t;
}

}  // namespace vxtest
