#include "support/raw_tiff.h"

#include <algorithm>

#include "support/test_support.h"

namespace loadtest {

namespace {
void put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}
}  // namespace

RawTiff::RawTiff() : bytes{'I', 'I', 42, 0, 0, 0, 0, 0} {}

uint32_t RawTiff::append(const std::vector<uint8_t>& data) {
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t at = uint32_t(bytes.size());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return at;
}

void RawTiff::entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
    Entry e{tag, type, uint32_t(values.size()), {}};
    const size_t size = type == 1 ? 1 : type == 3 ? 2 : 4;
    e.value.assign(values.size() * size, 0);
    for (size_t i = 0; i < values.size(); ++i) {
        if (size == 1) e.value[i] = uint8_t(values[i]);
        else if (size == 2) put16(e.value, i * 2, values[i]);
        else put32(e.value, i * 4, values[i]);
    }
    entries_.push_back(e);
}

void RawTiff::rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    Entry e{tag, 5, 1, std::vector<uint8_t>(8, 0)};
    put32(e.value, 0, numerator);
    put32(e.value, 4, denominator);
    entries_.push_back(e);
}

void RawTiff::drop(uint16_t tag) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [tag](const Entry& e) { return e.tag == tag; }),
                   entries_.end());
}

uint32_t RawTiff::finishIfd() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<uint32_t> valueOffsets(entries_.size(), 0);
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].value.size() > 4) valueOffsets[i] = append(entries_[i].value);
    if (bytes.size() % 2) bytes.push_back(0);
    const uint32_t at = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 2 + 12 * entries_.size() + 4, 0);
    put16(bytes, at, uint32_t(entries_.size()));
    for (size_t i = 0; i < entries_.size(); ++i) {
        const size_t p = at + 2 + 12 * i;
        put16(bytes, p, entries_[i].tag);
        put16(bytes, p + 2, entries_[i].type);
        put32(bytes, p + 4, entries_[i].count);
        if (entries_[i].value.size() > 4) put32(bytes, p + 8, valueOffsets[i]);
        else std::copy(entries_[i].value.begin(), entries_[i].value.end(), bytes.begin() + long(p + 8));
    }
    put32(bytes, linkField_, at);
    linkField_ = at + 2 + 12 * uint32_t(entries_.size());
    entries_.clear();
    return at;
}

void RawTiff::setNext(uint32_t ifdOffset, uint32_t next) {
    const uint32_t count = bytes[ifdOffset] | (bytes[ifdOffset + 1] << 8);
    put32(bytes, ifdOffset + 2 + 12 * count, next);
}

void RawTiff::save(const std::string& path) const { vxtest::writeFile(path, bytes); }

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

}  // namespace loadtest
