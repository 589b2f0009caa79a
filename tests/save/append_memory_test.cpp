// An append that goes on from the thread's memory of its last append must
// answer exactly as one that walks the file from its first directory: the
// same result code and the same bytes, whatever happened to the file in
// between. Each step below changes the file, then appends to it twice over:
// once to a copy with the memory set aside (the walk from the first
// directory), once to the file itself with the memory as the appends before
// left it.
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "directory/chain_guard.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"
#include "save/chain_walk.h"
#include "save/seen_ranges.h"
#include "save_checks.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "support/tiff_layout.h"

using namespace savetest;

namespace {

struct PageFormat {
    int32_t format, bits;
    PaletteKind kind;
};
// Pages of different shapes: a strip a row, one LZW strip, one fax strip,
// PackBits strips.
constexpr PageFormat kFormats[] = {{3, 8, PaletteKind::Colour},
                                   {17, 24, PaletteKind::Colour},
                                   {29, 1, PaletteKind::BlackFirst},
                                   {87, 1, PaletteKind::BlackFirst}};

// A small page of the seed's format and content appended to path.
int32_t appendPage(const std::string& path, uint32_t seed) {
    const PageFormat& f = kFormats[seed % 4];
    SaveHost host;
    host.paletteKind = f.kind;
    host.setPicture(makePicture(int32_t(17 + seed % 5), int32_t(9 + seed % 3), seed));
    SaveOptions o;
    o.flags = SAVE_FLAG_APPEND;
    return runSave(host, path, f.format, f.bits, o);
}

struct Outcome {
    int32_t code;
    std::vector<uint8_t> bytes;
};

// Where a walk leaves the chain.
struct WalkAnswer {
    int32_t code = 0;
    uint32_t linkAt = 0;
    IfdCursor last{};
    ChainSummary summary{};
};

// What a walk leaves on its last directory but the count of ranges, as
// plain numbers (the records are packed).
std::vector<uint64_t> stateOf(const WalkAnswer& a) {
    const ChainSummary& s = a.summary;
    return {a.last.ifdOffset, uint64_t(a.last.entryCount), s.guardRemembered, s.guardSteps, s.guardNextSave,
            s.guardEntries, s.arraysLeft, s.claimedEnd, s.lastEntriesHash};
}

class AppendMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(currentThreadState(), nullptr);
        currentThreadState()->appendWalk.valid = 0;
    }
    void TearDown() override { kernelTestFailWritesAfter(-1); }

    AppendMemory& memory() { return currentThreadState()->appendWalk; }

    // The append to a copy of bytes with the thread's memory set aside.
    Outcome appendWithoutMemory(const std::vector<uint8_t>& bytes, uint32_t seed) {
        const AppendMemory kept = memory();
        memory().valid = 0;
        vxtest::writeFile(copy, bytes);
        const int32_t code = appendPage(copy, seed);
        memory() = kept;
        return {code, vxtest::readFile(copy)};
    }

    // The walk from the first directory of path, and the walk that goes on
    // from the thread's memory (code 0 when the memory is of another size).
    WalkAnswer walk(const std::string& path, bool fromMemory) {
        KernelFile file(path.c_str(), kOpenReadMode, kOpenReadPermission);
        WalkAnswer a;
        const int32_t size = kernelSeek(file.get(), 0, kSeekFromEnd);
        if (!seekTo(file.get(), 0) || readHeader(file.get(), &a.last) != 1) return a;
        if (!fromMemory) {
            a.code = findLinkField(file.get(), size, &a.last, &a.linkAt, kWalkWindowBytes, &a.summary);
            return a;
        }
        const AppendMemory m = memory();
        if (!m.valid || m.fileSize != size) return a;
        a.last.ifdOffset = m.lastIfd;
        a.last.entryCount = m.lastEntryCount;
        a.summary = m.chain;
        a.code = continueLinkField(file.get(), size, &a.last, m.pageAt, &a.linkAt, &a.summary);
        return a;
    }

public:
    struct Step;

protected:
    void runSteps(const std::vector<uint8_t>& start, const std::vector<Step>& steps);

    vxtest::TempDir dir;
    std::string path = dir.file("pages.tif");
    std::string copy = dir.file("copy.tif");
};

using Change = std::function<void(const std::string& path)>;

struct AppendMemoryTest::Step {
    const char* what;
    Change change;
    bool goesOn;  // the memory spares this append its walk
};
using Step = AppendMemoryTest::Step;

// The next field of a directory.
uint32_t nextFieldOf(const vxtest::LayoutIfd& ifd) { return ifd.offset + 2 + 12 * uint32_t(ifd.entries.size()); }

void put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value, bool motorola) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(motorola ? value >> (24 - 8 * i) : value >> (8 * i));
}

void put16(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value, bool motorola) {
    bytes[at] = uint8_t(motorola ? value >> 8 : value);
    bytes[at + 1] = uint8_t(motorola ? value : value >> 8);
}

// Changes the file's bytes with edit(bytes, layout).
Change editBytes(std::function<void(std::vector<uint8_t>&, const vxtest::Layout&)> edit) {
    return [edit](const std::string& path) {
        std::vector<uint8_t> bytes = vxtest::readFile(path);
        const vxtest::Layout layout = vxtest::parseLayout(bytes);
        ASSERT_TRUE(layout.ok && layout.pages.size() >= 2);
        edit(bytes, layout);
        vxtest::writeFile(path, bytes);
    };
}

Change resize(int32_t by) {
    return [by](const std::string& path) {
        std::vector<uint8_t> bytes = vxtest::readFile(path);
        bytes.resize(size_t(int64_t(bytes.size()) + by), 0);
        vxtest::writeFile(path, bytes);
    };
}

// A page appended on a thread of its own, whose memory is its own.
void appendOnAnotherThread(const std::string& path) {
    int32_t code = 0;
    std::thread other([&] { code = appendPage(path, 99); });
    other.join();
    ASSERT_EQ(code, 1);
}

// Runs the steps on the file start holds: after each change the append with
// the memory and the one without give the same code and bytes, and the
// memory spares the walk exactly where the step says; where it does, it
// finds what the walk finds.
void AppendMemoryTest::runSteps(const std::vector<uint8_t>& start, const std::vector<Step>& steps) {
    vxtest::NoLeaks leaks;
    vxtest::writeFile(path, start);
    uint32_t seed = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << seed << ": " << step.what);
        step.change(path);
        if (testing::Test::HasFatalFailure()) return;
        const std::vector<uint8_t> before = vxtest::readFile(path);
        const Outcome expected = appendWithoutMemory(before, seed);

        const WalkAnswer goesOn = walk(path, true);
        EXPECT_EQ(goesOn.code == 1, step.goesOn);
        if (goesOn.code == 1) {
            const WalkAnswer whole = walk(path, false);
            ASSERT_EQ(whole.code, 1);
            EXPECT_EQ(goesOn.linkAt, whole.linkAt);
            EXPECT_EQ(stateOf(goesOn), stateOf(whole));
            // The ranges are counted as a bound, not merged.
            EXPECT_GE(uint32_t(goesOn.summary.rangesAtMost), uint32_t(whole.summary.rangesAtMost));
        }

        const int32_t code = appendPage(path, seed);
        EXPECT_EQ(code, expected.code);
        EXPECT_TRUE(vxtest::readFile(path) == expected.bytes) << "the file differs from the walk's append";
        ++seed;
    }
}

std::vector<vxtest::TiffPage> libtiffPages(int count, uint32_t seed) {
    std::vector<vxtest::TiffPage> pages;
    for (int i = 0; i < count; ++i) {
        vxtest::TiffPage p;
        p.width = 23;
        p.height = 11;
        p.rowsPerStrip = 4;
        p.xResolution = p.yResolution = 72;
        p.resolutionUnit = 2;
        p.data = vxtest::randomBytes(23 * 11, seed + uint32_t(i));
        pages.push_back(p);
    }
    return pages;
}

TEST_F(AppendMemoryTest, AnswersAsTheWalkFromTheFirstDirectory) {
    const auto nothing = [](const std::string&) {};
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        const std::string other = dir.file("other.tif");
        ASSERT_TRUE(vxtest::writeTiff(other, libtiffPages(1, 50), motorola));
        ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(2, 10), motorola));
        const std::vector<uint8_t> start = vxtest::readFile(path);
        std::vector<uint8_t> saved;
        const std::vector<Step> steps = {
            {"the first append", nothing, false},
            {"unchanged", nothing, true},
            {"unchanged again", nothing, true},
            {"grown by bytes at its end", resize(100), false},
            {"unchanged", nothing, true},
            {"appended to by another thread", appendOnAnotherThread, false},
            {"unchanged", nothing, true},
            // The last page's strip now runs past the end of the file; once
            // the file grows, the walk counts it up to the new end.
            {"cut inside its last page", resize(-5), false},
            {"unchanged after the cut", nothing, false},
            {"unchanged", nothing, true},
            // The last page's next field now points at the end: beyond
            // any directory, so the chain still ends on that page.
            {"grown by another thread and cut back to its size",
             [](const std::string& p) {
                 const size_t size = vxtest::readFile(p).size();
                 appendOnAnotherThread(p);
                 resize(-int32_t(vxtest::readFile(p).size() - size))(p);
             },
             true},
            {"pixels of the last page changed",
             editBytes([](std::vector<uint8_t>& b, const vxtest::Layout&) { b[b.size() - 3] ^= 0x5a; }), true},
            {"the last page's link pointing back at the first page",
             editBytes([motorola](std::vector<uint8_t>& b, const vxtest::Layout& l) {
                 put32(b, nextFieldOf(l.pages.back()), l.pages.front().offset, motorola);
             }),
             false},
            {"unchanged", nothing, true},
            {"the link to the last page cleared",
             editBytes([motorola](std::vector<uint8_t>& b, const vxtest::Layout& l) {
                 put32(b, nextFieldOf(l.pages[l.pages.size() - 2]), 0, motorola);
             }),
             false},
            {"unchanged", nothing, true},
            // A value of the last page over its own next field: no safe
            // link, the append is refused and nothing is written.
            {"a value of the last page moved over its next field",
             editBytes([motorola, &saved](std::vector<uint8_t>& b, const vxtest::Layout& l) {
                 saved = b;
                 for (const vxtest::LayoutEntry& e : l.pages.back().entries)
                     if (e.tag == 282) put32(b, e.at + 8, nextFieldOf(l.pages.back()) - 4, motorola);
             }),
             false},
            {"put back after the refusal", [&saved](const std::string& p) { vxtest::writeFile(p, saved); }, false},
            {"unchanged", nothing, true},
            // The directory the memory goes on from, rewritten in place: a
            // value of it now covers the last page's directory, which the
            // walk then does not enter.
            {"a value of the directory before the last moved over the last page",
             editBytes([motorola](std::vector<uint8_t>& b, const vxtest::Layout& l) {
                 const vxtest::LayoutIfd& before = l.pages[l.pages.size() - 2];
                 for (const vxtest::LayoutEntry& e : before.entries)
                     if (e.tag == 282) put32(b, e.at + 8, l.pages.back().offset + 4, motorola);
             }),
             false},
            {"unchanged", nothing, true},
            {"a failed append in between",
             [](const std::string& p) {
                 kernelTestFailWritesAfter(40);
                 const int32_t code = appendPage(p, 77);
                 kernelTestFailWritesAfter(-1);
                 ASSERT_EQ(code, VX_ERR_WRITE);
             },
             false},
            {"unchanged", nothing, true},
            {"a failed append that wrote nothing",
             [](const std::string& p) {
                 kernelTestFailWritesAfter(0);
                 const int32_t code = appendPage(p, 78);
                 kernelTestFailWritesAfter(-1);
                 ASSERT_EQ(code, VX_ERR_WRITE);
             },
             false},
            {"unchanged", nothing, true},
            {"another file of the same size",
             [&other](const std::string& p) {
                 std::vector<uint8_t> bytes = vxtest::readFile(other);
                 const size_t size = vxtest::readFile(p).size();
                 ASSERT_LT(bytes.size(), size);
                 bytes.resize(size, 0);
                 vxtest::writeFile(p, bytes);
             },
             false},
            {"unchanged", nothing, true},
            {"a new file made in between",
             [](const std::string& p) {
                 SaveHost host;
                 host.setPicture(makePicture(5, 5, 3));
                 ASSERT_EQ(runSave(host, p, 3, 8), 1);
             },
             false},
            {"unchanged", nothing, true},
        };
        runSteps(start, steps);
        if (HasFatalFailure()) return;
        // The new file's page and the two appended behind it.
        EXPECT_EQ(vxtest::parseLayout(vxtest::readFile(path)).pages.size(), 3u);
    }
}

// A value of the file's second page that lies past the end of the file:
// once the file grows over it, the walk takes it for claimed, so the page
// appended where it lies is not entered and the next append links behind
// the second page again. Only the walk from the first directory knows.
TEST_F(AppendMemoryTest, AValuePastTheEndKeepsTheWalk) {
    ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(2, 20)));
    std::vector<uint8_t> start = vxtest::readFile(path);
    const vxtest::Layout layout = vxtest::parseLayout(start);
    ASSERT_EQ(layout.pages.size(), 2u);
    for (const vxtest::LayoutEntry& e : layout.pages[1].entries)
        if (e.tag == 282) put32(start, e.at + 8, uint32_t(start.size()) + 20, false);
    const auto nothing = [](const std::string&) {};
    const std::vector<Step> steps = {
        {"the first append", nothing, false},
        {"the value now lies in the first appended page", nothing, false},
        {"unchanged", nothing, true},
    };
    runSteps(start, steps);
    // Pages 1, 2 and the last two appended: the first appended page was
    // dropped from the chain by the second append.
    EXPECT_EQ(vxtest::parseLayout(vxtest::readFile(path)).pages.size(), 4u);
}

// The walk's limits hold for the pages the memory goes on over: a summary at
// the edge of the page count, the entry or array budget or the ranges makes
// the memory leave the answer to the walk from the first directory.
TEST_F(AppendMemoryTest, TheWalksLimitsLeaveTheAnswerToTheWalk) {
    ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(1, 30)));
    ASSERT_EQ(appendPage(path, 1), 1);
    ASSERT_EQ(appendPage(path, 2), 1);
    const AppendMemory sound = memory();
    ASSERT_TRUE(sound.valid);
    ASSERT_EQ(walk(path, true).code, 1);
    struct Limit {
        const char* what;
        std::function<void(ChainSummary&)> set;
    };
    const Limit limits[] = {
        {"the page count", [](ChainSummary& s) { s.guardSteps = kMaxChainPages - 1; s.guardNextSave = 1u << 31; }},
        {"the entry budget", [](ChainSummary& s) { s.guardEntries = uint32_t(kMaxWalkEntries); }},
        {"the array budget", [](ChainSummary& s) { s.arraysLeft = 0; }},
        {"the ranges", [](ChainSummary& s) { s.rangesAtMost = kMaxSeenRanges - 2; }},
        {"a loop back to the page", [&sound](ChainSummary& s) { s.guardRemembered = sound.pageAt; }},
        {"a claim reaching the page", [&sound](ChainSummary& s) { s.claimedEnd = sound.pageAt + 1; }},
        {"other entries in the last directory", [](ChainSummary& s) { s.lastEntriesHash ^= 1; }},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.what);
        memory() = sound;
        limit.set(memory().chain);
        EXPECT_EQ(walk(path, true).code, 0);
    }
    memory() = sound;
}

// Damage of every kind to the two pages the memory goes on over (their entry
// counts, entries, links and values), to the file's length and to bytes
// near its end, round after round from the same remembered state: the
// append with the memory always gives the walk's code and bytes. (Pages
// before those two are taken as the walk saw them while the file keeps its
// name, size and header: rewriting them in place is not looked for.)
TEST_F(AppendMemoryTest, DamagedFilesGetTheWalksAnswer) {
    std::mt19937 random(20261225);
    for (bool motorola : {false, true}) {
        SCOPED_TRACE(motorola ? "Motorola" : "Intel");
        vxtest::NoLeaks leaks;
        ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(2, 40), motorola));
        for (uint32_t seed = 1; seed <= 3; ++seed) ASSERT_EQ(appendPage(path, seed), 1);
        const std::vector<uint8_t> base = vxtest::readFile(path);
        const AppendMemory remembered = memory();
        ASSERT_TRUE(remembered.valid);
        const vxtest::Layout layout = vxtest::parseLayout(base);
        ASSERT_EQ(layout.pages.size(), 5u);

        // The fields of the last two pages, 16-bit ones marked, and
        // values that lead somewhere in the chain or just past it.
        struct Field {
            uint32_t at;
            bool wide;
        };
        std::vector<Field> fields;
        std::vector<uint32_t> values = {0, 8, 0xffffffff, 0x7fffffff, uint32_t(base.size()),
                                        uint32_t(base.size()) - 64, uint32_t(base.size()) - 65, remembered.pageAt};
        for (size_t p = 3; p < layout.pages.size(); ++p) {
            const vxtest::LayoutIfd& ifd = layout.pages[p];
            fields.push_back({ifd.offset, false});
            fields.push_back({nextFieldOf(ifd), true});
            for (const vxtest::LayoutEntry& e : ifd.entries) {
                fields.push_back({e.at + 2, false});
                fields.push_back({e.at + 4, true});
                fields.push_back({e.at + 8, true});
            }
            values.push_back(ifd.offset);
            values.push_back(ifd.offset + 2);
            values.push_back(nextFieldOf(ifd) - 4);
        }

        int wentOn = 0;
        for (uint32_t round = 0; round < 300; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            std::vector<uint8_t> bytes = base;
            const int changes = 1 + int(random() % 3);
            for (int i = 0; i < changes; ++i) {
                const uint32_t kind = random() % 8;
                if (kind == 0) {
                    bytes.resize(size_t(int64_t(bytes.size()) - 40 + int64_t(random() % 140)), 0);
                } else if (kind == 1) {
                    bytes[bytes.size() - 1 - random() % 300] ^= uint8_t(1 + random() % 255);
                } else {
                    const Field& f = fields[random() % fields.size()];
                    uint32_t value = values[random() % values.size()];
                    if (kind == 2) value = random() % uint32_t(bytes.size() + 100);
                    if (f.at + 4 > bytes.size()) continue;
                    if (f.wide)
                        put32(bytes, f.at, value, motorola);
                    else
                        put16(bytes, f.at, kind == 3 ? random() % 40 : value & 0xffff, motorola);
                }
            }
            memory() = remembered;
            const Outcome expected = appendWithoutMemory(bytes, round);
            vxtest::writeFile(path, bytes);
            if (walk(path, true).code == 1) ++wentOn;
            EXPECT_EQ(appendPage(path, round), expected.code);
            EXPECT_TRUE(vxtest::readFile(path) == expected.bytes) << "the file differs from the walk's append";
        }
        // Damage the walk does not look at (pixels, values of other kinds)
        // leaves the memory to go on from, in some rounds at least.
        EXPECT_GT(wentOn, 10);
    }
}

}  // namespace
