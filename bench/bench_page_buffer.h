// A page-sized buffer that starts on a cache line, as a toolkit's bitmap
// memory does. Where malloc happened to leave a plain vector moved the
// copy-bound loads by 10 % and more from one run to the next.
#pragma once

#include <cstdint>
#include <vector>

namespace vxbench {

struct PageBuffer {
    static constexpr size_t kLineBytes = 64;

    std::vector<uint8_t> storage;
    uint8_t* data = nullptr;
    size_t size = 0;

    // Zero-filled whenever the size changes.
    void resize(size_t bytes) {
        if (data && bytes == size) return;
        storage.assign(bytes + kLineBytes, 0);
        const uintptr_t at = reinterpret_cast<uintptr_t>(storage.data());
        data = storage.data() + (kLineBytes - at % kLineBytes) % kLineBytes;
        size = bytes;
    }
};

}  // namespace vxbench
