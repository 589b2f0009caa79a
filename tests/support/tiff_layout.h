// A small independent reader of TIFF bytes (the save side's, the hand-made
// ones): header, directories, entries and values, in either byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

struct LayoutEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint32_t field = 0;     // the value field as a 32-bit number (an offset for long values)
    uint8_t raw[4] = {};    // the value field as stored
    uint32_t at = 0;        // file offset of the entry
};

struct LayoutIfd {
    uint32_t offset = 0;
    std::vector<LayoutEntry> entries;
    uint32_t next = 0;
    const LayoutEntry* find(uint16_t tag) const;
    std::vector<uint16_t> tags() const;
};

struct Layout {
    bool ok = false;
    bool motorola = false;
    std::vector<uint8_t> bytes;
    std::vector<LayoutIfd> pages;  // the chain from the header

    uint16_t u16(uint32_t at) const;
    uint32_t u32(uint32_t at) const;
    // The entry's values as numbers (BYTE/ASCII/UNDEFINED, SHORT, LONG; a
    // RATIONAL gives numerator and denominator); empty if out of the file.
    std::vector<uint32_t> values(const LayoutEntry& e) const;
    // The entry's value bytes as they lie in the file.
    std::vector<uint8_t> valueBytes(const LayoutEntry& e) const;
    LayoutIfd ifdAt(uint32_t offset) const;
    // One number of a single-valued entry (SHORT or LONG), or -1 when absent.
    int64_t number(const LayoutIfd& ifd, uint16_t tag) const;
};

Layout readLayout(const std::string& path);
Layout parseLayout(std::vector<uint8_t> bytes);

}  // namespace vxtest
