// The bounds every chain walk keeps: loops, page count, entries parsed.
#include <gtest/gtest.h>

#include "directory/chain_guard.h"

namespace {

// Walks a chain given as "next offset of each offset" until the guard stops
// it; returns how many directories were entered after the first.
uint32_t walk(const std::vector<uint32_t>& next, uint32_t first) {
    ChainGuard guard(first);
    uint32_t at = first, entered = 0;
    while (next[at] != 0 && guard.enter(next[at])) {
        at = next[at];
        ++entered;
    }
    return entered;
}

TEST(ChainGuard, LoopsOfEveryShapeAreNoticedWithinThreeTimesTheChainLength) {
    for (uint32_t lead = 0; lead < 40; ++lead)
        for (uint32_t loop = 1; loop < 40; ++loop) {
            // Offsets 1..lead+loop; the last points back to offset lead+1.
            const uint32_t n = lead + loop;
            std::vector<uint32_t> next(n + 1, 0);
            for (uint32_t i = 1; i < n; ++i) next[i] = i + 1;
            next[n] = lead + 1;
            const uint32_t entered = walk(next, 1);
            EXPECT_GE(entered + 1, n) << "every distinct directory is reached";
            EXPECT_LE(entered + 1, 3 * n) << "lead " << lead << " loop " << loop;
        }
}

TEST(ChainGuard, ChainWithoutLoopStopsAtThePageLimit) {
    std::vector<uint32_t> next(100000, 0);
    for (uint32_t i = 1; i + 1 < next.size(); ++i) next[i] = i + 1;
    EXPECT_EQ(walk(next, 1) + 1, kMaxChainPages);
}

TEST(ChainGuard, EntryBudget) {
    ChainGuard guard(8);
    EXPECT_TRUE(guard.withinEntryBudget(-5));
    EXPECT_TRUE(guard.withinEntryBudget(int32_t(kMaxWalkEntries / 2)));
    EXPECT_TRUE(guard.withinEntryBudget(int32_t(kMaxWalkEntries / 2)));
    EXPECT_FALSE(guard.withinEntryBudget(1));
}

}  // namespace
