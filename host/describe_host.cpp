#include "describe_host.h"

#include "vxkernel.h"

namespace vxhost {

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

int32_t describePage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info) {
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return VX_ERR_OPEN;
    int32_t result = describeOpen(file, page, optionFlags, info);
    kernelClose(file);
    return result;
}

int32_t describeFile(const std::string& path, uint32_t optionFlags, std::vector<FileInfoRecord>& pages,
                     int32_t* failedPage) {
    pages.clear();
    // 0x8000 is binary read-only; the permission word 0x100 is what the toolkit passes.
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) {
        if (failedPage) *failedPage = 1;
        return VX_ERR_OPEN;
    }
    int32_t result = VX_SUCCESS;
    for (int32_t page = 1; page <= kMaxDescribedPages; ++page) {
        FileInfoRecord info;
        int32_t r = describeOpen(file, page, optionFlags, info);
        if (r != VX_SUCCESS) {
            result = r;
            if (failedPage) *failedPage = page;
            break;
        }
        if (info.pageNumber < page) break;  // the chain ended: page asked beyond the last
        pages.push_back(info);
    }
    kernelClose(file);
    return result;
}

std::string compressionNameOf(const FileInfoRecord& info) {
    size_t n = 0;
    while (n < sizeof info.compressionName && info.compressionName[n] != '\0') ++n;
    return std::string(info.compressionName, n);
}

}  // namespace vxhost
