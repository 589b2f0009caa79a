/*
 * Parses a TIFF held in memory into its chain of directories and answers lookups on it. The header
 * fixes the byte order first, since every later number is read through u16 and u32, which depend
 * on it. Entries keep file positions rather than decoded values, so values and valueBytes need the
 * Layout that produced the entry.
 */
#include "support/tiff_layout.h"

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

namespace vxtest {

namespace {
uint32_t typeSize(uint16_t type) {
    static const uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}
}  // namespace

const LayoutEntry* LayoutIfd::find(uint16_t tag) const {
    for (const LayoutEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

std::vector<uint16_t> LayoutIfd::tags() const {
    std::vector<uint16_t> t;
    for (const LayoutEntry& e : entries) t.push_back(e.tag);
    return t;
}

// Reads past the end give 0 instead of failing. Bytes 01 02 read as 258 in Motorola order and 513
// otherwise.
uint16_t Layout::u16(uint32_t at) const {
    if (size_t(at) + 2 > bytes.size()) return 0;
    return motorola ? uint16_t(bytes[at] << 8 | bytes[at + 1]) : uint16_t(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Layout::u32(uint32_t at) const {
    if (size_t(at) + 4 > bytes.size()) return 0;
    const uint8_t* p = &bytes[at];
    return motorola ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Two SHORTs (4 bytes) fit in the entry itself; three (6 bytes) lie at the offset in field. No
// byte swapping is done.
std::vector<uint8_t> Layout::valueBytes(const LayoutEntry& e) const {
    const uint64_t size = uint64_t(typeSize(e.type)) * e.count;
    if (size <= 4) return std::vector<uint8_t>(e.raw, e.raw + size);
    if (e.field + size > bytes.size()) return {};
    return std::vector<uint8_t>(bytes.begin() + e.field, bytes.begin() + e.field + size);
}

std::vector<uint32_t> Layout::values(const LayoutEntry& e) const {
    const uint32_t size = typeSize(e.type);
    const uint64_t total = uint64_t(size) * e.count;
    std::vector<uint32_t> out;
    // Inline values are read from the entry's own bytes, not from field: a Motorola SHORT 640 is
    // stored as 02 80 00 00, which field holds as 0x02800000.
    const uint32_t base = total <= 4 ? e.at + 8 : e.field;
    if (base + total > bytes.size()) return out;
    const uint32_t units = (e.type == 5 || e.type == 10) ? e.count * 2 : e.count;
    const uint32_t unitSize = (e.type == 5 || e.type == 10) ? 4 : size;
    for (uint32_t i = 0; i < units; ++i) {
        const uint32_t at = base + i * unitSize;
        out.push_back(unitSize == 1 ? bytes[at] : unitSize == 2 ? u16(at) : u32(at));
    }
    return out;
}

LayoutIfd Layout::ifdAt(uint32_t offset) const {
    LayoutIfd ifd;
    ifd.offset = offset;
    const uint32_t n = u16(offset);
    // A directory that does not fit whole, with its next offset, comes back without entries and
    // with next 0, which ends the chain.
    if (size_t(offset) + 2 + 12 * size_t(n) + 4 > bytes.size()) return ifd;
    for (uint32_t i = 0; i < n; ++i) {
        LayoutEntry e;
        e.at = offset + 2 + 12 * i;
        e.tag = u16(e.at);
        e.type = u16(e.at + 2);
        e.count = u32(e.at + 4);
        e.field = u32(e.at + 8);
        for (int k = 0; k < 4; ++k) e.raw[k] = bytes[e.at + 8 + k];
        ifd.entries.push_back(e);
    }
    ifd.next = u32(offset + 2 + 12 * n);
    return ifd;
}

// The 64-bit result keeps -1 distinct from the largest 32-bit value.
int64_t Layout::number(const LayoutIfd& ifd, uint16_t tag) const {
    const LayoutEntry* e = ifd.find(tag);
    if (!e) return -1;
    const std::vector<uint32_t> v = values(*e);
    return v.empty() ? -1 : int64_t(v[0]);
}

Layout readLayout(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return parseLayout(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

Layout parseLayout(std::vector<uint8_t> bytes) {
    Layout layout;
    layout.bytes = std::move(bytes);
    if (layout.bytes.size() < 8) return layout;
    if (layout.bytes[0] == 'M' && layout.bytes[1] == 'M')
        layout.motorola = true;
    else if (!(layout.bytes[0] == 'I' && layout.bytes[1] == 'I'))
        return layout;
    if (layout.u16(2) != 42) return layout;
    std::set<uint32_t> seen;
    // Remembering visited offsets ends a circular chain: 8, 200, 8 gives two pages.
    for (uint32_t offset = layout.u32(4); offset != 0 && !seen.count(offset);) {
        seen.insert(offset);
        layout.pages.push_back(layout.ifdAt(offset));
        offset = layout.pages.back().next;
    }
    layout.ok = true;
    return layout;
}

}  // namespace vxtest
