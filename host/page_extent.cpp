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

}  // namespace

PageExtent pageExtentOf(const std::string& path, int32_t page, int32_t format) {
    PageExtent extent;
    const int64_t size = sizeOfFile(path);
    if (size < 0) return extent;
    extent.fileSize = uint64_t(size);
    for (const TablePair& pair : kTables) {
        std::vector<uint64_t> offsets, counts;
        if (!readTable(path, page, format, pair.offsets, extent.fileSize, offsets)) continue;
        // Without byte counts, or with a count of 0, a strip still needs its
        // first byte in the file: a page whose strips all lie past the end
        // has nothing to show.
        if (!readTable(path, page, format, pair.byteCounts, extent.fileSize, counts)) counts.clear();
        extent.known = true;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const uint64_t count = i < counts.size() ? counts[i] : 0;
            extent.dataEnd = std::max(extent.dataEnd, offsets[i] + std::max<uint64_t>(count, 1));
        }
        return extent;
    }
    return extent;
}

}  // namespace vxhost
