// Memory: live-block counting and the failure hooks for allocations and writes.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "vxkernel.h"

namespace {

class KernelMemory : public ::testing::Test {
protected:
    // The two hooks outlive a single test, so they are switched off here, with 0 for allocations
    // and -1 for writes. gtest calls TearDown even when an ASSERT has ended the test early, so no
    // later test inherits an armed failure.
    void TearDown() override {
        kernelTestFailAllocation(0);
        kernelTestFailWritesAfter(-1);
    }
    vxtest::NoLeaks noLeaks;
};

TEST_F(KernelMemory, LiveBlocksFollowAllocAndFree) {
    const int32_t before = kernelTestLiveBlocks();
    const int64_t allocations = kernelTestAllocationCount();
    void* a = kernelAlloc(10);
    uint8_t* z = static_cast<uint8_t*>(kernelAllocZeroed(4, 8));
    // A request for 0 bytes yields a real block with its own address, which counts as live and has
    // to be freed.
    void* empty = kernelAlloc(0);
    ASSERT_TRUE(a && z && empty);
    EXPECT_NE(a, empty);
    EXPECT_EQ(kernelTestLiveBlocks(), before + 3);
    // Unlike the live count, this one is a running total that freeing does not lower.
    EXPECT_EQ(kernelTestAllocationCount(), allocations + 3);
    for (int i = 0; i < 32; i++) EXPECT_EQ(z[i], 0) << i;
    kernelFree(a);
    kernelFree(z);
    kernelFree(empty);
    // Freeing null is allowed and must not lower the live count.
    kernelFree(nullptr);
    EXPECT_EQ(kernelTestLiveBlocks(), before);
}

TEST_F(KernelMemory, ZeroedAllocationRefusesOverflowingProducts) {
    const int32_t before = kernelTestLiveBlocks();
    // 0x10000 times 0x10000 is 2 to the 32nd, which wraps to 0 in 32 bits and would pass as a tiny
    // request; UINT32_MAX times 2 wraps to 0xFFFFFFFE.
    EXPECT_EQ(kernelAllocZeroed(0x10000, 0x10000), nullptr);
    EXPECT_EQ(kernelAllocZeroed(UINT32_MAX, 2), nullptr);
    EXPECT_EQ(kernelTestLiveBlocks(), before);
}

TEST_F(KernelMemory, ReallocKeepsContentsAndOwnership) {
    const int32_t before = kernelTestLiveBlocks();
    char* block = static_cast<char*>(kernelRealloc(nullptr, 6));  // null block: a new one
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(kernelTestLiveBlocks(), before + 1);
    memcpy(block, "kernel", 6);
    // Growing this much may move the block, so the old pointer is replaced by the result and must
    // not be used again.
    block = static_cast<char*>(kernelRealloc(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block, 6), "kernel");
    // Size 0 keeps a (minimal) block rather than freeing it.
    block = static_cast<char*>(kernelRealloc(block, 0));
    ASSERT_NE(block, nullptr);
    // Resizing, even down to 0, exchanges one live block for another and leaves the count alone.
    EXPECT_EQ(kernelTestLiveBlocks(), before + 1);

    // A failed resize leaves the old block valid and owned by the caller.
    block = static_cast<char*>(kernelRealloc(block, 3));
    ASSERT_NE(block, nullptr);
    memcpy(block, "abc", 3);
    kernelTestFailAllocation(1);
    // The result is not assigned to block: on failure it is null, and the only pointer to the old
    // block would be lost.
    EXPECT_EQ(kernelRealloc(block, 50), nullptr);
    EXPECT_EQ(std::string(block, 3), "abc");
    kernelFree(block);
    EXPECT_EQ(kernelTestLiveBlocks(), before);
}

TEST_F(KernelMemory, TheChosenAllocationFailsAndOnlyThatOne) {
    // The hook counts down across both allocation functions: the plain and the zeroed call use up
    // the first two, the third fails, and the fourth works again without a reset.
    kernelTestFailAllocation(3);
    void* first = kernelAlloc(8);
    void* second = kernelAllocZeroed(2, 4);
    void* third = kernelAlloc(8);
    void* fourth = kernelAlloc(8);
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(third, nullptr);
    EXPECT_NE(fourth, nullptr);
    kernelFree(first);
    kernelFree(second);
    kernelFree(fourth);

    kernelTestFailAllocation(2);
    kernelTestFailAllocation(0);  // turned off again
    void* a = kernelAlloc(1);
    void* b = kernelAlloc(1);
    EXPECT_TRUE(a && b);
    kernelFree(a);
    kernelFree(b);
}

TEST_F(KernelMemory, PalettesAndBitmapsCountAsAllocations) {
    uint8_t entries[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    // The hook fires once, so it is armed anew before each call that has to fail.
    kernelTestFailAllocation(1);
    EXPECT_EQ(kernelCreatePalette(entries, 2), nullptr);

    BitmapDescriptor bitmap = {};
    ASSERT_EQ(kernelInitBitmap(&bitmap, 8, 8, 8), 1);
    kernelTestFailAllocation(1);
    EXPECT_EQ(kernelAllocBitmap(&bitmap, 1), 0);
    EXPECT_TRUE(bitmap.pixels == nullptr);

    // The failed attempt left the record in a state from which the same allocation can be tried
    // again.
    ASSERT_EQ(kernelAllocBitmap(&bitmap, 1), 1);
    kernelTestFailAllocation(1);
    uint8_t* pixels = bitmap.pixels;
    EXPECT_EQ(kernelRotateBitmap(&bitmap, 90, 1), 0);
    // When the rotation cannot get its new memory, the bitmap keeps its old pixels, which are
    // still there to be freed.
    EXPECT_TRUE(bitmap.pixels == pixels);
    kernelFreeBitmap(&bitmap);
}

TEST_F(KernelMemory, CountsStayExactUnderConcurrentUse) {
    const int32_t before = kernelTestLiveBlocks();
    const int64_t allocations = kernelTestAllocationCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            // A counter without synchronisation would lose updates here. Four threads of 20000
            // rounds must add exactly 80000 allocations and leave no live block.
            for (int i = 0; i < 20000; i++) kernelFree(kernelAlloc(16));
        });
    // The counts are read after all the threads have been joined, as they have no settled value
    // before that.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(kernelTestLiveBlocks(), before);
    EXPECT_EQ(kernelTestAllocationCount(), allocations + 4 * 20000);
}

TEST_F(KernelMemory, WritesComeBackShortPastTheLimit) {
    vxtest::TempDir dir;
    const std::string path = dir.file("w.bin");
    int32_t h = kernelOpen(path.c_str(), 0x8302, 0x80);
    ASSERT_GE(h, 0);
    const char data[] = "0123456789";
    // The limit is a total of 8 bytes over successive calls, not a limit per call: 5 are written,
    // then 3, then 0.
    kernelTestFailWritesAfter(8);
    EXPECT_EQ(kernelWrite(h, data, 5), 5);
    EXPECT_EQ(kernelWrite(h, data, 5), 3);  // crosses the limit: only up to it
    EXPECT_EQ(kernelWrite(h, data, 5), 0);
    kernelTestFailWritesAfter(-1);
    // With the limit off, writing resumes at position 8, so the file holds 01234, 012 and 01, ten
    // bytes in all.
    EXPECT_EQ(kernelWrite(h, data, 2), 2);
    EXPECT_EQ(kernelSeek(h, 0, 2), 10);
    EXPECT_EQ(kernelClose(h), 0);
    std::vector<uint8_t> content = vxtest::readFile(path);
    EXPECT_EQ(std::string(content.begin(), content.end()), "0123401201");
}

}  // namespace
