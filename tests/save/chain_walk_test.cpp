// The append's chain walk reads through a window; whatever the window's size
// and wherever the chain's parts fall against its edge, it must reach the
// same answer as reading every part straight from the file.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "save/chain_walk.h"
#include "support/test_support.h"
#include "vxtiff/vxtiff.h"

namespace {

constexpr uint32_t kDirectoryBytes = 2 + 3 * 12 + 4;
// The walk's first read is the first directory's entries (at 8 + 2), where
// the window starts; its far edge is one window further.
constexpr uint32_t kEdge = 10 + kWalkWindowBytes;

void put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
void putEntry(std::vector<uint8_t>& b, uint32_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    put16(b, at, tag);
    put16(b, at + 2, type);
    put32(b, at + 4, count);
    put32(b, at + 8, value);
}

// A directory of three entries: a description of textBytes at textAt, and
// strips strips whose LONG offsets lie at stripsAt, their SHORT byte counts
// right behind them; each strip is 8 bytes from stripData on.
struct Page {
    uint32_t at;
    uint32_t next;
    uint32_t textAt = 0, textBytes = 0;
    uint32_t stripsAt = 0, strips = 1, stripData = 8;
};

void putPage(std::vector<uint8_t>& b, const Page& p) {
    put16(b, p.at, 3);
    putEntry(b, p.at + 2, 270, 2, p.textBytes, p.textAt);
    if (p.strips == 1) {
        putEntry(b, p.at + 14, 273, 4, 1, p.stripData);
        putEntry(b, p.at + 26, 279, 3, 1, 8);
    } else {
        putEntry(b, p.at + 14, 273, 4, p.strips, p.stripsAt);
        putEntry(b, p.at + 26, 279, 3, p.strips, p.stripsAt + 4 * p.strips);
        for (uint32_t i = 0; i < p.strips; ++i) {
            if (p.stripsAt + 4 * i + 4 <= b.size()) put32(b, p.stripsAt + 4 * i, p.stripData + 8 * i);
            if (p.stripsAt + 4 * p.strips + 2 * i + 2 <= b.size()) put16(b, p.stripsAt + 4 * p.strips + 2 * i, 8);
        }
    }
    put32(b, p.at + kDirectoryBytes - 4, p.next);
}

// A little-endian file of size bytes holding pages (the first at 8).
std::vector<uint8_t> chainFile(uint32_t size, const std::vector<Page>& pages) {
    std::vector<uint8_t> b(size, 0);
    b[0] = b[1] = 'I';
    put16(b, 2, 42);
    put32(b, 4, pages.empty() ? 0 : pages[0].at);
    for (const Page& p : pages) putPage(b, p);
    return b;
}

struct Answer {
    int32_t code;
    uint32_t linkAt;
    uint32_t lastDirectory;
    bool operator==(const Answer& o) const {
        return code == o.code && linkAt == o.linkAt && lastDirectory == o.lastDirectory;
    }
};
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << "{code " << a.code << ", link at " << a.linkAt << ", last directory " << a.lastDirectory << "}";
}

class ChainWalk : public ::testing::Test {
protected:
    // The walk over bytes with a window of windowBytes; claimedSize (when
    // not 0) is the size the walk is told, so that reads beyond the real end
    // come back short.
    Answer walk(const std::vector<uint8_t>& bytes, uint32_t windowBytes, uint32_t claimedSize = 0) {
        vxtest::writeFile(path, bytes);
        KernelFile file(path.c_str(), kOpenReadMode, kOpenReadPermission);
        EXPECT_TRUE(file.isOpen());
        IfdCursor cursor{};
        if (!seekTo(file.get(), 0) || readHeader(file.get(), &cursor) != 1) return {-100, 0, 0};
        Answer a{0, 0xdeadbeef, 0};
        const int32_t size = claimedSize ? int32_t(claimedSize) : int32_t(bytes.size());
        a.code = findLinkField(file.get(), size, &cursor, &a.linkAt, windowBytes);
        a.lastDirectory = cursor.ifdOffset;
        return a;
    }
    // Every window size gives the plain walk's answer.
    void expectSameAnswers(const std::vector<uint8_t>& bytes, uint32_t claimedSize = 0) {
        const Answer plain = walk(bytes, 0, claimedSize);
        for (uint32_t window : {1u, 4u, 7u, 42u, 64u, 333u, 4096u, kWalkWindowBytes})
            EXPECT_EQ(walk(bytes, window, claimedSize), plain) << "window of " << window << " bytes";
        EXPECT_EQ(kernelTestLiveBlocks(), live);
    }

    vxtest::TempDir dir;
    std::string path = dir.file("chain.tif");
    int32_t live = kernelTestLiveBlocks();
};

// A directory, a value array, strip arrays and a next field each crossing
// the default window's edge, byte by byte; the walk must still find the last
// directory's next field.
TEST_F(ChainWalk, PartsAcrossTheWindowsEdge) {
    const uint32_t size = kEdge + 400;
    for (uint32_t shift = 0; shift <= kDirectoryBytes + 2; ++shift) {
        SCOPED_TRACE(testing::Message() << "shift " << shift);
        struct Case {
            const char* what;
            std::vector<Page> pages;
        };
        const uint32_t across = kEdge - shift;
        const Case cases[] = {
            {"directory", {{8, across, 60, 30}, {across, 0, 200, 20}}},
            {"description", {{8, 30000, 60, 30}, {30000, 0, across, 48}}},
            {"strip arrays", {{8, 30000, 60, 30}, {30000, 0, 200, 20, across, 12, 100}}},
            {"next field", {{8, 30000, 60, 30}, {30000, across - kDirectoryBytes + 4, 200, 20},
                            {across - kDirectoryBytes + 4, 0, 300, 10}}},
            {"strip data over the next one", {{8, 30000, 60, 30}, {30000, across, 200, 20, 30100, 4, across - 8}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<uint8_t> bytes = chainFile(size, c.pages);
            const Answer plain = walk(bytes, 0);
            // The fixtures are sound chains but the last, whose link is
            // refused: a strip covers the directory it points at.
            if (std::strcmp(c.what, "strip data over the next one") != 0) {
                EXPECT_EQ(plain.code, 1);
                EXPECT_EQ(plain.linkAt, c.pages.back().at + kDirectoryBytes - 4);
            }
            EXPECT_EQ(walk(bytes, kWalkWindowBytes), plain);
            EXPECT_EQ(walk(bytes, 4096), plain);
        }
    }
    EXPECT_EQ(kernelTestLiveBlocks(), live);
}

// A directory of more entries than the walk reads at once, across the
// window's edge: an entry far down it whose value covers the directory's own
// next field leaves no safe link; moved elsewhere, the field is the link.
TEST_F(ChainWalk, WideDirectoryAcrossTheEdge) {
    constexpr uint32_t kEntries = 100, kWideBytes = 2 + kEntries * 12 + 4;
    for (uint32_t shift : {0u, 500u, kWideBytes - 3}) {
        const uint32_t at = kEdge - shift, field = at + kWideBytes - 4;
        for (bool covered : {true, false}) {
            SCOPED_TRACE(testing::Message() << "shift " << shift << (covered ? ", covered" : ", free"));
            std::vector<uint8_t> bytes = chainFile(kEdge + 2000, {{8, at, 60, 30}});
            put16(bytes, at, kEntries);
            for (uint32_t i = 0; i < kEntries; ++i) putEntry(bytes, at + 2 + 12 * i, uint16_t(40000 + i), 1, 1, 0);
            putEntry(bytes, at + 2 + 12 * 90, 270, 2, 16, covered ? field - 8 : kEdge + 1500);
            putEntry(bytes, at + 2 + 12 * 91, 273, 4, 1, kEdge + 1600);
            putEntry(bytes, at + 2 + 12 * 92, 279, 4, 1, 8);
            put32(bytes, field, 0);
            const Answer plain = walk(bytes, 0);
            EXPECT_EQ(plain.code, covered ? int32_t(VX_ERR_READ) : 1);
            if (!covered) {
                EXPECT_EQ(plain.linkAt, field);
            }
            EXPECT_EQ(walk(bytes, kWalkWindowBytes), plain);
            EXPECT_EQ(walk(bytes, 333), plain);
        }
    }
}

// Files shorter than the window, and reads that fail: the walk is told a
// size beyond the file's real end, so directories, arrays and next fields
// past it read short, in the window's fill and in the plain read alike.
TEST_F(ChainWalk, ShortFilesAndFailingReads) {
    const std::vector<Page> chain = {{8, 900, 60, 30}, {900, 2000, 1000, 40, 1100, 16, 1300}, {2000, 0, 2100, 50}};
    const std::vector<uint8_t> whole = chainFile(2400, chain);
    expectSameAnswers(whole);
    EXPECT_EQ(walk(whole, kWalkWindowBytes).linkAt, 2000 + kDirectoryBytes - 4);
    // Cut at every point of the second and third pages' parts, with the
    // walk believing the file whole.
    for (uint32_t cut = 880; cut <= 2160; cut += 3) {
        SCOPED_TRACE(testing::Message() << "file cut at " << cut);
        const std::vector<uint8_t> cutFile(whole.begin(), whole.begin() + cut);
        expectSameAnswers(cutFile, 2400);
    }
    // A chain across the default window's edge whose far part is missing.
    const std::vector<Page> far = {{8, 30000, 60, 30}, {30000, kEdge - 20, 200, 20}, {kEdge - 20, 0, kEdge + 100, 40}};
    const std::vector<uint8_t> big = chainFile(kEdge + 300, far);
    for (uint32_t cut : {kEdge - 30, kEdge - 19, kEdge - 1, kEdge, kEdge + 5, kEdge + 22, kEdge + 120}) {
        SCOPED_TRACE(testing::Message() << "file cut at " << cut);
        expectSameAnswers(std::vector<uint8_t>(big.begin(), big.begin() + cut), kEdge + 300);
    }
}

// Damaged chains (offsets of links, arrays and counts overwritten with
// nearby, looping and outlandish values) get the plain walk's answer too:
// refusals and result codes as much as link fields.
TEST_F(ChainWalk, DamagedChainsGetThePlainAnswer) {
    std::mt19937 random(20261225);
    const std::vector<Page> chain = {{8, 700, 100, 60},
                                     {700, 1400, 800, 90, 1000, 20, 2000},
                                     {1400, 2600, 1500, 30, 1600, 50, 2200},
                                     {2600, 0, 2700, 40}};
    const std::vector<uint8_t> sound = chainFile(3000, chain);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> bytes = sound;
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const Page& p = chain[random() % chain.size()];
            // A field of the directory: count, an entry's count or value, or next.
            const uint32_t fields[] = {p.at, p.at + 6, p.at + 10, p.at + 18, p.at + 22, p.at + 30, p.at + 34,
                                       p.at + kDirectoryBytes - 4};
            const uint32_t at = fields[random() % 8];
            const uint32_t values[] = {0, 8, 700, 1400, 2600, 2600 + kDirectoryBytes - 4, uint32_t(random() % 3000),
                                       2990, 0x7fffffff, 0xffffffff, p.at + 2, 1000 + uint32_t(random() % 100)};
            const uint32_t value = values[random() % 12];
            if (at == p.at)
                put16(bytes, at, value & 0xffff);
            else
                put32(bytes, at, value);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        expectSameAnswers(bytes);
    }
}

}  // namespace
