#include "page_extent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace vxhost {

namespace {

constexpr uint16_t kTypeShort = 3, kTypeLong = 4;

struct TablePair {
    uint16_t offsets, byteCounts;
};
constexpr TablePair kTables[] = {{273, 279}, {324, 325}};  // strips, tiles

int64_t sizeOfFile(const std::string& path) {
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return -1;
    const int32_t size = kernelSeek(file, 0, 2);
    kernelClose(file);
    return size;
}

// A SHORT or LONG table of the page; false when it is absent or unreadable.
bool readTable(const std::string& path, int32_t page, int32_t format, uint16_t tag, uint64_t fileSize,
               std::vector<uint64_t>& values) {
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request{};
    request.fileName = path.c_str();
    request.tag = tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.pageNumber = page;
    request.format = format;
    if (fltGetTag(&request) != VX_SUCCESS || (type != kTypeShort && type != kTypeLong) || count == 0) return false;
    const uint64_t size = type == kTypeShort ? 2 : 4;
    // A table larger than the file is not in it; nothing is allocated for it.
    if (uint64_t(count) * size > std::max<uint64_t>(fileSize, 4)) return false;
    std::vector<uint8_t> bytes(size_t(count * size));
    request.data = bytes.data();
    if (fltGetTag(&request) != VX_SUCCESS) return false;
    values.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (type == kTypeShort) {
            uint16_t v;
            std::memcpy(&v, bytes.data() + i * 2, 2);
            values[i] = v;
        } else {
            uint32_t v;
            std::memcpy(&v, bytes.data() + i * 4, 4);
            values[i] = v;
        }
    }
    return true;
}

// Reads the file through the kernel, in its byte order, for the chain pass.
struct ChainReader {
    int32_t file;
    bool motorola;
    bool big;  // BigTIFF: 8-byte counts and offsets, 20-byte entries

    bool readAt(uint64_t offset, uint8_t* out, uint32_t count) const {
        return offset <= 0x7fffffffu && kernelSeek(file, int32_t(offset), 0) == int32_t(offset) &&
               kernelRead(file, out, count) == int32_t(count);
    }
    uint64_t number(const uint8_t* p, uint32_t bytes) const {
        uint64_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[motorola ? bytes - 1 - i : i]) << (8 * i);
        return v;
    }
    uint32_t wordBytes() const { return big ? 8 : 4; }
};

// A SHORT or LONG table from an entry; false when it cannot be read, or
// holds more than the file (nothing is allocated for it then).
bool readEntryTable(const ChainReader& r, const uint8_t* entry, uint64_t fileSize, std::vector<uint64_t>& values) {
    const uint32_t type = uint32_t(r.number(entry + 2, 2));
    const uint64_t count = r.number(entry + 4, r.wordBytes());
    const uint8_t* field = entry + 4 + r.wordBytes();
    if ((type != kTypeShort && type != kTypeLong) || count == 0) return false;
    const uint64_t size = type == kTypeShort ? 2 : 4;
    if (count * size > std::max<uint64_t>(fileSize, 4)) return false;
    std::vector<uint8_t> bytes(size_t(count * size));
    if (count * size <= r.wordBytes())
        std::memcpy(bytes.data(), field, bytes.size());
    else if (!r.readAt(r.number(field, r.wordBytes()), bytes.data(), uint32_t(bytes.size())))
        return false;
    values.resize(size_t(count));
    for (size_t i = 0; i < values.size(); ++i) values[i] = r.number(bytes.data() + i * size, uint32_t(size));
    return true;
}

// The extent of the directory at offset; next gets its link (0 when none).
PageExtent directoryExtent(const ChainReader& r, uint64_t offset, uint64_t fileSize, uint64_t& next) {
    PageExtent extent;
    extent.fileSize = fileSize;
    next = 0;
    uint8_t word[8];
    if (!r.readAt(offset, word, r.big ? 8 : 2)) return extent;
    const uint64_t entries = r.number(word, r.big ? 8 : 2);
    const uint32_t entryBytes = r.big ? 20 : 12;
    const uint64_t first = offset + (r.big ? 8 : 2);
    if (entries > 65535 || first + entries * entryBytes > fileSize) return extent;
    std::vector<uint8_t> table(size_t(entries * entryBytes));
    if (!table.empty() && !r.readAt(first, table.data(), uint32_t(table.size()))) return extent;
    if (r.readAt(first + table.size(), word, r.wordBytes())) next = r.number(word, r.wordBytes());
    auto entryOf = [&](uint16_t tag) -> const uint8_t* {
        for (uint64_t i = 0; i < entries; ++i)
            if (r.number(table.data() + i * entryBytes, 2) == tag) return table.data() + i * entryBytes;
        return nullptr;
    };
    for (const TablePair& pair : kTables) {
        const uint8_t* offsetsEntry = entryOf(pair.offsets);
        const uint8_t* countsEntry = entryOf(pair.byteCounts);
        std::vector<uint64_t> offsets, counts;
        if (!offsetsEntry || !countsEntry || !readEntryTable(r, offsetsEntry, fileSize, offsets) ||
            !readEntryTable(r, countsEntry, fileSize, counts))
            continue;
        extent.known = true;
        const size_t n = std::min(offsets.size(), counts.size());
        for (size_t i = 0; i < n; ++i)
            if (counts[i] > 0) extent.dataEnd = std::max(extent.dataEnd, offsets[i] + counts[i]);
        break;
    }
    return extent;
}

}  // namespace

std::vector<PageExtent> pageExtentsOf(const std::string& path, int32_t pageCount) {
    std::vector<PageExtent> extents(size_t(std::max(pageCount, 0)));
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return extents;
    const int32_t size = kernelSeek(file, 0, 2);
    uint8_t header[16];
    ChainReader r{file, false, false};
    if (size >= 0 && r.readAt(0, header, 8) && header[0] == header[1] && (header[0] == 'I' || header[0] == 'M')) {
        r.motorola = header[0] == 'M';
        r.big = r.number(header + 2, 2) == 43;
        uint64_t offset = r.big ? (r.readAt(8, header + 8, 8) ? r.number(header + 8, 8) : 0)
                                : r.number(header + 4, 4);
        // The walk is bounded by the pages asked for (describeFile's, which are
        // the chain's distinct directories), so a looping chain ends too.
        for (size_t page = 0; page < extents.size() && offset >= 8; ++page) {
            uint64_t next = 0;
            extents[page] = directoryExtent(r, offset, uint64_t(size), next);
            offset = next;
        }
        for (PageExtent& e : extents) e.fileSize = uint64_t(size);
    }
    kernelClose(file);
    return extents;
}

PageExtent pageExtentOf(const std::string& path, int32_t page, int32_t format) {
    PageExtent extent;
    const int64_t size = sizeOfFile(path);
    if (size < 0) return extent;
    extent.fileSize = uint64_t(size);
    for (const TablePair& pair : kTables) {
        std::vector<uint64_t> offsets, counts;
        if (!readTable(path, page, format, pair.offsets, extent.fileSize, offsets) ||
            !readTable(path, page, format, pair.byteCounts, extent.fileSize, counts))
            continue;
        extent.known = true;
        const size_t n = std::min(offsets.size(), counts.size());
        for (size_t i = 0; i < n; ++i)
            if (counts[i] > 0) extent.dataEnd = std::max(extent.dataEnd, offsets[i] + counts[i]);
        return extent;
    }
    return extent;
}

}  // namespace vxhost
