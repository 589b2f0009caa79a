// Gathers a page's small pieces (uncompressed rows, PackBits strips) in one
// bounded block of kernel memory, so that many of them cost one write. A
// save that cannot have the block writes each piece as it comes.
#pragma once

#include <cstdint>
#include <cstring>

#include "frame/kernel_guard.h"
#include "save/file_writes.h"

// Gathered bytes are written once this many are waiting.
constexpr uint32_t kWriteBatchBytes = 64 << 10;

class WriteBatch {
public:
    // A block of at most kWriteBatchBytes, no larger than the page needs.
    void allocate(int64_t pageBytes) {
        const uint32_t wanted = pageBytes < int64_t(kWriteBatchBytes) ? uint32_t(pageBytes) : kWriteBatchBytes;
        capacity_ = wanted > 0 && block_.allocate(wanted) ? wanted : 0;
    }

    // Appends a piece; false when a write it caused came back short.
    bool put(int32_t file, const void* data, uint32_t count) {
        if (count > capacity_ - used_ && !flush(file)) return false;
        if (count > capacity_) return writeExactly(file, data, count);
        std::memcpy(block_.get() + used_, data, count);
        used_ += count;
        return true;
    }

    // Writes what is waiting; false when the write came back short.
    bool flush(int32_t file) {
        const uint32_t waiting = used_;
        used_ = 0;
        return writeExactly(file, block_.get(), waiting);
    }

private:
    KernelBlock<uint8_t> block_;
    uint32_t capacity_ = 0;
    uint32_t used_ = 0;
};
