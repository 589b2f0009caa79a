// Memory: the C heap with a live-block count, an allocation count and the
// test hooks that make a chosen allocation or a run of writes fail.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#if defined(_WIN32)
#include <malloc.h>
#define KERNEL_BLOCK_SIZE(block) _msize(block)
#else
#include <malloc.h>
#define KERNEL_BLOCK_SIZE(block) malloc_usable_size(block)
#endif

#include "kernel_state.h"
#include "vxkernel.h"

namespace {

std::atomic<int32_t> g_liveBlocks{0};
std::atomic<int64_t> g_allocations{0};
// The allocation number (counted as g_allocations counts) that must fail; 0: none.
std::atomic<int64_t> g_failingAllocation{0};
// Bytes that writes may still put out; negative: no limit.
std::atomic<int64_t> g_writeBudget{-1};
// Bytes held by live blocks (as the heap measures them), and the most they
// have come to since the last reset of the peak.
std::atomic<int64_t> g_liveBytes{0};
std::atomic<int64_t> g_peakBytes{0};

void addLiveBytes(int64_t bytes) {
    const int64_t now = g_liveBytes.fetch_add(bytes) + bytes;
    int64_t peak = g_peakBytes.load();
    while (now > peak && !g_peakBytes.compare_exchange_weak(peak, now)) {
    }
}

// Counts one allocation and tells whether the test hook wants it to fail.
bool allocationFails() {
    int64_t number = g_allocations.fetch_add(1) + 1;
    return g_failingAllocation.load() == number;
}

// Zero-byte requests get a real, distinct block: null always means failure.
size_t heapSize(uint32_t bytes) { return bytes == 0 ? 1 : bytes; }

}  // namespace

uint32_t kernelWriteAllowance(uint32_t count) {
    int64_t budget = g_writeBudget.load();
    for (;;) {
        if (budget < 0) return count;
        int64_t allowed = budget < count ? budget : count;
        if (g_writeBudget.compare_exchange_weak(budget, budget - allowed))
            return static_cast<uint32_t>(allowed);
    }
}

extern "C" {

void* VXAPI kernelAlloc(uint32_t bytes) {
    if (allocationFails()) return nullptr;
    void* block = malloc(heapSize(bytes));
    if (block) {
        g_liveBlocks.fetch_add(1);
        addLiveBytes(int64_t(KERNEL_BLOCK_SIZE(block)));
    }
    return block;
}

void* VXAPI kernelAllocZeroed(uint32_t count, uint32_t size) {
    uint64_t total = static_cast<uint64_t>(count) * size;
    if (allocationFails()) return nullptr;
    if (total > UINT32_MAX) return nullptr;
    void* block = calloc(1, heapSize(static_cast<uint32_t>(total)));
    if (block) {
        g_liveBlocks.fetch_add(1);
        addLiveBytes(int64_t(KERNEL_BLOCK_SIZE(block)));
    }
    return block;
}

// A null block is a fresh allocation. A size of 0 keeps a minimal block (it
// does not free), so that null always means "failed, old block untouched".
void* VXAPI kernelRealloc(void* block, uint32_t bytes) {
    if (block == nullptr) return kernelAlloc(bytes);
    if (allocationFails()) return nullptr;
    const int64_t before = int64_t(KERNEL_BLOCK_SIZE(block));
    void* resized = realloc(block, heapSize(bytes));
    if (resized) addLiveBytes(int64_t(KERNEL_BLOCK_SIZE(resized)) - before);
    return resized;
}

void VXAPI kernelFree(void* block) {
    if (block == nullptr) return;
    g_liveBlocks.fetch_sub(1);
    g_liveBytes.fetch_sub(int64_t(KERNEL_BLOCK_SIZE(block)));
    free(block);
}

int32_t VXAPI kernelTestLiveBlocks(void) { return g_liveBlocks.load(); }

int64_t VXAPI kernelTestAllocationCount(void) { return g_allocations.load(); }

void VXAPI kernelTestFailAllocation(int32_t n) {
    g_failingAllocation.store(n > 0 ? g_allocations.load() + n : 0);
}

int64_t VXAPI kernelTestPeakBytes(void) { return g_peakBytes.load(); }

void VXAPI kernelTestResetPeak(void) { g_peakBytes.store(g_liveBytes.load()); }

void VXAPI kernelTestFailWritesAfter(int64_t bytes) { g_writeBudget.store(bytes < 0 ? -1 : bytes); }

}  // extern "C"
