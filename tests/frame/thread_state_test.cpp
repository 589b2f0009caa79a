// Per-thread blocks: each thread gets its own on first need, zero-filled,
// and gives it back when it ends; a thread whose block cannot be made is
// answered with -1 and gets one on its next call.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "frame/thread_state.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace {

bool allZero(const ThreadState* state) {
    static const ThreadState zero{};
    return std::memcmp(state, &zero, sizeof zero) == 0;
}

TEST(ThreadState, EachThreadGetsItsOwnZeroFilledBlockAndGivesItBack) {
    ThreadState* mine = currentThreadState();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(currentThreadState(), mine) << "the same block on every call of a thread";

    const int64_t before = kernelTestLiveBlocks();
    constexpr int kThreads = 4;
    std::vector<ThreadState*> seen(kThreads, nullptr);
    // One char a thread: std::vector<bool> packs its flags into shared words,
    // which threads writing their own flag would race on.
    std::vector<char> zeroed(kThreads, 0), stable(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            ThreadState* state = currentThreadState();
            seen[size_t(i)] = state;
            if (state == nullptr) return;
            zeroed[size_t(i)] = allZero(state);
            // Marks the block as the codecs would; no other thread sees it.
            state->bufferCount = 1000 + i;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            stable[size_t(i)] = currentThreadState() == state && state->bufferCount == 1000 + i;
        });
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(seen[size_t(i)], nullptr);
        EXPECT_NE(seen[size_t(i)], mine);
        EXPECT_TRUE(zeroed[size_t(i)]);
        EXPECT_TRUE(stable[size_t(i)]);
        for (int j = 0; j < i; ++j) EXPECT_NE(seen[size_t(i)], seen[size_t(j)]);
    }
    EXPECT_EQ(kernelTestLiveBlocks(), before) << "every thread's block is freed when it ends";
    EXPECT_EQ(mine->bufferCount, 0);
}

TEST(ThreadState, AThreadWhoseBlockCannotBeMadeIsAnsweredAndTriesAgain) {
    const int64_t before = kernelTestLiveBlocks();
    int32_t refused = 0;
    ThreadState* later = nullptr;
    std::thread worker([&] {
        kernelTestFailAllocation(1);
        ThreadState* none = currentThreadState();
        kernelTestFailAllocation(0);
        refused = none == nullptr ? 1 : 0;
        later = currentThreadState();
    });
    worker.join();
    EXPECT_EQ(refused, 1);
    EXPECT_NE(later, nullptr);
    EXPECT_EQ(kernelTestLiveBlocks(), before);
}

}  // namespace
