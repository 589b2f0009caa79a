#include "page_extent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "chain_reader.h"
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

// Without byte counts, or with a count of 0, a strip still needs its first
// byte in the file: a page whose strips all lie past the end has nothing to
// show.
void extendByStrips(PageExtent& extent, const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts) {
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint64_t count = i < counts.size() ? counts[i] : 0;
        extent.dataEnd = std::max(extent.dataEnd, offsets[i] + std::max<uint64_t>(count, 1));
    }
}

// The extent of the directory at offset; next gets its link (0 when none).
PageExtent directoryExtent(const ChainReader& r, uint64_t offset, uint64_t fileSize, uint64_t& next) {
    PageExtent extent;
    extent.fileSize = fileSize;
    next = 0;
    RawDirectory directory;
    if (!readDirectory(r, offset, fileSize, directory)) return extent;
    next = directory.next;
    for (const TablePair& pair : kTables) {
        const uint8_t* offsetsEntry = directory.find(r, pair.offsets);
        const uint8_t* countsEntry = directory.find(r, pair.byteCounts);
        std::vector<uint64_t> offsets, counts;
        if (!offsetsEntry || !readEntryTable(r, offsetsEntry, fileSize, offsets)) continue;
        if (!countsEntry || !readEntryTable(r, countsEntry, fileSize, counts)) counts.clear();
        extent.known = true;
        extendByStrips(extent, offsets, counts);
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
    ChainReader r;
    if (size >= 0 && r.start(file)) {
        uint64_t offset = r.firstIfd;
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
        if (!readTable(path, page, format, pair.offsets, extent.fileSize, offsets)) continue;
        if (!readTable(path, page, format, pair.byteCounts, extent.fileSize, counts)) counts.clear();
        extent.known = true;
        extendByStrips(extent, offsets, counts);
        return extent;
    }
    return extent;
}

}  // namespace vxhost
