// A kernel file opened for reading, closed by its guard on every exit.
#pragma once

#include <cstdint>
#include <string>

#include "vxkernel.h"

namespace vxhost {

struct OpenFile {
    int32_t handle;
    explicit OpenFile(const std::string& path) : handle(kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD)) {}
    ~OpenFile() {
        if (handle >= 0) kernelClose(handle);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

}  // namespace vxhost
