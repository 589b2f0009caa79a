// Hand-made TIFF files, byte by byte, for the cases no well-behaved writer
// produces: odd field types, absurd counts, broken chains.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vxtest {

// One directory entry: its values already laid out in the file's order, or
// (when raw is set) the 4-byte value field exactly as given.
struct TiffEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> values;  // count x type size bytes, file order
    bool raw = false;             // values is the value field itself (4 bytes)
};

class TiffBytes {
public:
    explicit TiffBytes(bool motorola = false) : motorola_(motorola) {
        bytes.resize(8, 0);
        bytes[0] = bytes[1] = motorola ? 'M' : 'I';
        put16(2, 42);
    }

    bool motorola() const { return motorola_; }

    void put16(size_t at, uint32_t v) {
        grow(at + 2);
        if (motorola_) { bytes[at] = uint8_t(v >> 8); bytes[at + 1] = uint8_t(v); }
        else { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); }
    }
    void put32(size_t at, uint32_t v) {
        grow(at + 4);
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (motorola_ ? 24 - 8 * i : 8 * i));
    }
    void setFirstIfd(uint32_t offset) { put32(4, offset); }

    // Encoders of values in the file's order.
    std::vector<uint8_t> encode16(const std::vector<uint32_t>& values) const {
        std::vector<uint8_t> out;
        for (uint32_t v : values) {
            if (motorola_) { out.push_back(uint8_t(v >> 8)); out.push_back(uint8_t(v)); }
            else { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
        }
        return out;
    }
    std::vector<uint8_t> encode32(const std::vector<uint32_t>& values) const {
        std::vector<uint8_t> out;
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (motorola_ ? 24 - 8 * i : 8 * i)));
        return out;
    }

    TiffEntry shorts(uint16_t tag, const std::vector<uint32_t>& v) const {
        return {tag, 3, uint32_t(v.size()), encode16(v)};
    }
    TiffEntry longs(uint16_t tag, const std::vector<uint32_t>& v) const {
        return {tag, 4, uint32_t(v.size()), encode32(v)};
    }
    TiffEntry rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v,
                        uint16_t type = 5) const {
        std::vector<uint32_t> flat;
        for (const auto& r : v) { flat.push_back(r.first); flat.push_back(r.second); }
        return {tag, type, uint32_t(v.size()), encode32(flat)};
    }
    TiffEntry ascii(uint16_t tag, const std::string& text) const {
        std::vector<uint8_t> v(text.begin(), text.end());
        v.push_back(0);
        return {tag, 2, uint32_t(v.size()), v};
    }
    TiffEntry bytesOf(uint16_t tag, uint16_t type, const std::vector<uint8_t>& v) const {
        return {tag, type, uint32_t(v.size()), v};
    }
    // An entry whose count and value field are given as they are, whatever
    // the type says: offsets past the end, absurd counts.
    TiffEntry rawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) const {
        return {tag, type, count, encode32({field}), true};
    }

    // Appends bytes (at an even offset) and returns where they start.
    uint32_t append(const std::vector<uint8_t>& data) {
        if (bytes.size() % 2) bytes.push_back(0);
        const uint32_t at = uint32_t(bytes.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        return at;
    }

    // Writes a directory (and after it the values that do not fit in their
    // entries) at the end; returns its offset. next: the next-IFD offset.
    uint32_t addIfd(const std::vector<TiffEntry>& entries, uint32_t next = 0) {
        if (bytes.size() % 2) bytes.push_back(0);
        const uint32_t at = uint32_t(bytes.size());
        put16(at, uint32_t(entries.size()));
        const size_t valuesAt = at + 2 + 12 * entries.size() + 4;
        grow(valuesAt);
        put32(at + 2 + 12 * entries.size(), next);
        for (size_t i = 0; i < entries.size(); ++i) {
            const TiffEntry& e = entries[i];
            const size_t p = at + 2 + 12 * i;
            put16(p, e.tag);
            put16(p + 2, e.type);
            put32(p + 4, e.count);
            if (e.raw || e.values.size() <= 4) {
                for (size_t j = 0; j < 4; ++j) bytes[p + 8 + j] = j < e.values.size() ? e.values[j] : 0;
            } else {
                put32(p + 8, append(e.values));
            }
        }
        return at;
    }
    // Points the next-IFD field of the directory at ifd to next.
    void setNext(uint32_t ifd, uint32_t next) {
        const uint32_t count = motorola_ ? (uint32_t(bytes[ifd]) << 8) | bytes[ifd + 1]
                                         : bytes[ifd] | (uint32_t(bytes[ifd + 1]) << 8);
        put32(ifd + 2 + 12 * count, next);
    }
    // Zero bytes up to size (files whose directories must not lie in the
    // last 64 bytes, or that need room for strip data).
    void padTo(size_t size) { grow(size); }

    std::vector<uint8_t> bytes;

private:
    void grow(size_t size) {
        if (bytes.size() < size) bytes.resize(size, 0);
    }
    bool motorola_;
};

}  // namespace vxtest
