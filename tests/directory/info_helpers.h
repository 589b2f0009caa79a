// fltInfo through a kernel handle, as the host calls it.
#pragma once

#include <cstring>
#include <string>

#include "support/test_support.h"
#include "vxtiff/vxtiff.h"

namespace vxtest {

struct InfoOutcome {
    int32_t result = 0;
    FileInfoRecord info{};
};

// The record starts filled with 0x5A bytes, so that untouched fields show.
inline InfoOutcome infoOf(const std::string& path, int32_t page = 1, uint32_t flags = 0) {
    InfoOutcome out;
    std::memset(&out.info, 0x5A, sizeof out.info);
    out.info.flags = 0;
    const int32_t file = kernelOpen(path.c_str(), 0x8000, 0x100);
    if (file < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    InfoRequest request{};
    request.fileHandle = file;
    request.info = &out.info;
    request.options.flags = flags;
    request.options.pageNumber = page;
    out.result = fltInfo(&request);
    kernelClose(file);
    return out;
}

}  // namespace vxtest
