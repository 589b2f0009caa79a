#include "describe_host.h"

#include <set>

#include "vxkernel.h"

namespace vxhost {

namespace {

uint32_t fileWord32(const uint8_t* p, bool motorola) {
    return motorola ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                    : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool readAt(int32_t file, uint32_t offset, uint8_t* out, uint32_t count) {
    return offset <= 0x7fffffffu && kernelSeek(file, int32_t(offset), 0) == int32_t(offset) &&
           kernelRead(file, out, count) == int32_t(count);
}

// An offset of a BigTIFF file; one beyond 32 bits is outside every file here.
uint32_t fileWord64(const uint8_t* p, bool motorola) {
    const uint64_t high = fileWord32(motorola ? p : p + 4, motorola);
    const uint64_t low = fileWord32(motorola ? p + 4 : p, motorola);
    return high != 0 ? 0xffffffffu : uint32_t(low);
}

}  // namespace

int32_t countChainDirectories(int32_t file) {
    uint8_t header[16];
    if (!readAt(file, 0, header, 8)) return 0;
    bool motorola = header[0] == 'M' && header[1] == 'M';
    if (!motorola && !(header[0] == 'I' && header[1] == 'I')) return 0;
    // BigTIFF (43): 8-byte entry counts, entries of 20 bytes and 8-byte offsets.
    const bool big = header[motorola ? 3 : 2] == 43 && header[motorola ? 2 : 3] == 0;
    if (big && !readAt(file, 8, header + 8, 8)) return 0;
    const uint32_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, offsetBytes = big ? 8 : 4;
    uint32_t offset = big ? fileWord64(header + 8, motorola) : fileWord32(header + 4, motorola);
    std::set<uint32_t> seen;
    while (offset >= 8 && int32_t(seen.size()) < kMaxDescribedPages && seen.insert(offset).second) {
        uint8_t count[8], next[8];
        if (!readAt(file, offset, count, countBytes)) break;
        uint64_t entries = big ? fileWord64(count, motorola)
                               : motorola ? (uint32_t(count[0]) << 8) | count[1] : uint32_t(count[0]) | (uint32_t(count[1]) << 8);
        uint64_t nextAt = uint64_t(offset) + countBytes + entryBytes * entries;
        if (nextAt > 0x7fffffffu || !readAt(file, uint32_t(nextAt), next, offsetBytes)) break;
        offset = big ? fileWord64(next, motorola) : fileWord32(next, motorola);
    }
    return int32_t(seen.size());
}

namespace {

int32_t describeOpen(int32_t file, int32_t page, uint32_t optionFlags, FileInfoRecord& info) {
    info = FileInfoRecord{};
    InfoRequest request{};
    request.fileHandle = file;
    request.info = &info;
    request.options.flags = optionFlags;
    request.options.pageNumber = page;
    return fltInfo(&request);
}

}  // namespace

PageDescriber::~PageDescriber() {
    if (file >= 0) kernelClose(file);
}

bool PageDescriber::open(const std::string& path) {
    file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return false;
    chain = countChainDirectories(file);
    return true;
}

int32_t PageDescriber::describe(int32_t page, uint32_t optionFlags, FileInfoRecord& info) const {
    if (file < 0) return VX_ERR_OPEN;
    // A page beyond the chain's distinct directories is the last one, as the
    // module answers for any page beyond the chain.
    if (chain > 0 && page > chain) page = chain;
    return describeOpen(file, page, optionFlags, info);
}

int32_t describePage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info) {
    PageDescriber describer;
    if (!describer.open(path)) return VX_ERR_OPEN;
    return describer.describe(page, optionFlags, info);
}

int32_t describeFile(const std::string& path, uint32_t optionFlags, std::vector<FileInfoRecord>& pages,
                     std::vector<PageFailure>& failures) {
    pages.clear();
    failures.clear();
    // 0x8000 is binary read-only; the permission word 0x100 is what the toolkit passes.
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) {
        failures.push_back({1, VX_ERR_OPEN});
        return VX_ERR_OPEN;
    }
    // The module's walk notices a looping chain only after a few extra steps;
    // the chain's own count of distinct directories keeps the pages real.
    int32_t chain = countChainDirectories(file);
    int32_t lastPage = chain > 0 ? chain : 1;
    for (int32_t page = 1; page <= lastPage; ++page) {
        FileInfoRecord info;
        int32_t r = describeOpen(file, page, optionFlags, info);
        if (r != VX_SUCCESS) {
            // An unsupported page does not stop the walk to the next one.
            failures.push_back({page, r});
            continue;
        }
        if (info.pageNumber < page) break;  // the chain ended: page asked beyond the last
        pages.push_back(info);
    }
    kernelClose(file);
    return pages.empty() ? failures.front().result : VX_SUCCESS;
}

std::string compressionNameOf(const FileInfoRecord& info) {
    size_t n = 0;
    while (n < sizeof info.compressionName && info.compressionName[n] != '\0') ++n;
    return std::string(info.compressionName, n);
}

}  // namespace vxhost
