// The bounds every chain walk keeps: loops, page count, entries parsed.
#include <gtest/gtest.h>

#include "directory/chain_guard.h"
#include "directory_helpers.h"
#include "info_helpers.h"

using namespace vxtest;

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

TEST(ChainGuard, FileQueryStopsAtThePageLimit) {
    // 70000 tiny pages, each pointing at the next.
    TiffBytes t;
    const uint32_t pages = 70000;
    const uint32_t ifdBytes = 2 + 2 * 12 + 4;
    t.setFirstIfd(8);
    t.padTo(8 + size_t(pages) * ifdBytes + 100);
    for (uint32_t i = 0; i < pages; ++i) {
        const uint32_t at = 8 + i * ifdBytes;
        t.put16(at, 2);
        t.put16(at + 2, 256), t.put16(at + 4, 3), t.put32(at + 6, 1), t.put16(at + 10, uint16_t(i));
        t.put16(at + 14, 257), t.put16(at + 16, 3), t.put32(at + 18, 1), t.put16(at + 22, 1);
        t.put32(at + 26, i + 1 < pages ? at + ifdBytes : 0);
    }
    TempDir dir;
    const std::string path = dir.file("long.tif");
    writeFile(path, t.bytes);
    NoLeaks leaks;
    InfoOutcome out = infoOf(path, INT32_MAX);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(out.info.pageNumber, int32_t(kMaxChainPages));
    EXPECT_EQ(out.info.width, int32_t(kMaxChainPages - 1));
    InfoOutcome within = infoOf(path, 1000);
    EXPECT_EQ(within.info.pageNumber, 1000);
    EXPECT_EQ(within.info.width, 999);
}

}  // namespace
