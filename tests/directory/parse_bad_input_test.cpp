// The IFD parser against broken and hostile directories: every case gives a
// result code, allocates nothing it keeps, and reads nothing outside the file.
#include <gtest/gtest.h>

#include "directory_helpers.h"

using namespace vxtest;

namespace {

using Make = std::function<std::vector<TiffEntry>(TiffBytes&)>;

// Builds a one-page file around the entries from make. With dims it adds a valid size of 4 x 3, so
// that a failure comes from the entry under test and not from a missing dimension.
std::vector<uint8_t> pageWith(bool motorola, const Make& make, bool dims = true) {
    TiffBytes t(motorola);
    std::vector<TiffEntry> e;
    if (dims) {
        e.push_back(t.shorts(256, {4}));
        e.push_back(t.shorts(257, {3}));
    }
    // make runs before addIfd because it may place values in t that its entries then refer to by
    // offset.
    for (auto& x : make(t)) e.push_back(x);
    t.setFirstIfd(t.addIfd(e));
    t.padTo(t.bytes.size() + 64);
    return t.bytes;
}

// One broken directory and what each parse mode makes of it. The two results differ where the
// damage is in data that only the full parse looks at, such as strip tables and YCbCrCoefficients.
struct BadCase {
    const char* name;
    Make entries;
    bool dims;
    // 1 is a successful parse, 0 a rejected directory and -12 a refused subsampling entry.
    int32_t quick, full;  // expected results
};

TEST(ParseBadInput, EachCaseFailsCleanly) {
    const uint32_t past = 0x00100000;  // beyond every file here
    const BadCase cases[] = {
        {"no dimensions", [](TiffBytes& t) { return std::vector<TiffEntry>{t.shorts(258, {8})}; }, false, 0, 0},
        {"no height", [](TiffBytes& t) { return std::vector<TiffEntry>{t.shorts(256, {8})}; }, false, 0, 0},
        {"width above 2^31", [](TiffBytes& t) {
             // 0x80000000 is one more than the largest int32_t, so it would turn negative in a
             // signed width.
             return std::vector<TiffEntry>{t.longs(256, {0x80000000u}), t.shorts(257, {1})}; }, false, 0, 0},
        {"height 2^32 - 1", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(256, {1}), t.longs(257, {0xFFFFFFFFu})}; }, false, 0, 0},
        {"six BitsPerSample values at an offset", [](TiffBytes& t) {
             // Six SHORTs take 12 bytes and cannot sit in the entry's 4-byte value field. Five
             // values are still accepted elsewhere, so six is the first count refused.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8, 8, 8, 8, 8})}; }, true, 0, 0},
        {"huge BitsPerSample count", [](TiffBytes& t) {
             // The arguments are tag, type, count and value field: 2^32 - 1 SHORTs said to start
             // at offset 8.
             return std::vector<TiffEntry>{t.rawEntry(258, 3, 0xFFFFFFFFu, 8)}; }, true, 0, 0},
        {"BitsPerSample values past the end", [&](TiffBytes& t) {
             return std::vector<TiffEntry>{t.rawEntry(258, 3, 3, past)}; }, true, 0, 0},
        {"BitsPerSample value beyond 16 bits", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(258, {0x10000})}; }, true, 0, 0},
        {"SamplesPerPixel 6", [](TiffBytes& t) { return std::vector<TiffEntry>{t.shorts(277, {6})}; }, true, 0, 0},
        {"SamplesPerPixel 2^32 - 1", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(277, {0xFFFFFFFFu})}; }, true, 0, 0},
        {"XResolution past the end", [&](TiffBytes& t) {
             return std::vector<TiffEntry>{t.rawEntry(282, 5, 1, past)}; }, true, 0, 0},
        {"YResolution offset above 2^31", [](TiffBytes& t) {
             // As a signed 32-bit number this offset would be -16, so a signed comparison with the
             // file size alone would let it through.
             return std::vector<TiffEntry>{t.rawEntry(283, 5, 1, 0xFFFFFFF0u)}; }, true, 0, 0},
        {"strip count 2^32 - 1", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.rawEntry(273, 4, 0xFFFFFFFFu, 8)}; }, true, 1, 0},
        {"strip table size overflows 32 bits", [](TiffBytes& t) {
             // 0x40000000 LONGs of 4 bytes are exactly 2^32 bytes, which wraps to 0 in 32-bit
             // arithmetic and would look like a tiny table.
             return std::vector<TiffEntry>{t.rawEntry(273, 4, 0x40000000u, 8)}; }, true, 1, 0},
        {"strip table larger than the file", [](TiffBytes& t) {
             // The offsets are fine here; the 200000 bytes claimed for the byte counts are enough
             // to reject the page.
             return std::vector<TiffEntry>{t.rawEntry(279, 3, 100000, 8), t.longs(273, {8})}; }, true, 1, 0},
        {"strip values past the end", [&](TiffBytes& t) {
             return std::vector<TiffEntry>{t.rawEntry(273, 4, 3, past)}; }, true, 1, 0},
        {"no strip offsets", [](TiffBytes& t) { return std::vector<TiffEntry>{t.longs(279, {12})}; }, true, 1, 0},
        {"YCbCrCoefficients past the end", [&](TiffBytes& t) {
             // StripOffsets is present so that the coefficients are the only reason for the full
             // parse to fail.
             return std::vector<TiffEntry>{t.longs(273, {8}), t.rawEntry(529, 5, 3, past)}; }, true, 1, 0},
        {"ReferenceBlackWhite past the end", [&](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(273, {8}), t.rawEntry(532, 5, 6, past)}; }, true, 1, 0},
        {"YCbCrSubSampling as one LONG", [](TiffBytes& t) {
             // The halves 1 and 2 would form an accepted pair in either order, so the entry is
             // refused for its type and count and not for its values. Both modes check this.
             return std::vector<TiffEntry>{t.longs(273, {8}), t.rawEntry(530, 4, 1, 0x00010002)}; }, true, -12, -12},
    };
    for (bool mm : {false, true})
        for (const BadCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (mm ? " (MM)" : " (II)"));
            NoLeaks leaks;
            const auto bytes = pageWith(mm, c.entries, c.dims);
            auto quick = parseBytes(bytes, 0);
            EXPECT_EQ(quick.result, c.quick);
            releaseOutcome(quick);
            // Taken after the quick parse, so that only allocations of the full parse are counted.
            const int64_t before = kernelTestAllocationCount();
            auto full = parseBytes(bytes, 1);
            EXPECT_EQ(full.result, c.full);
            if (c.full != 1) {
                // After a failure neither table pointer may be left set, even if one table had
                // been read before the error.
                EXPECT_EQ(+full.directory->stripOffsets, nullptr);
                EXPECT_EQ(+full.directory->stripByteCounts, nullptr);
                // Only the entry buffer (and at most one table that fits the
                // file) was ever asked for: no table sized by a count alone.
                EXPECT_LE(kernelTestAllocationCount() - before, 2);
            }
            releaseOutcome(full);
        }
}

TEST(ParseBadInput, DirectoryShapes) {
    NoLeaks leaks;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        // The header itself is valid in each of these files, so readHeader succeeds and the parser
        // has to reject the directory.
        TiffBytes t;  // entry count 0x8000 reads as negative
        t.setFirstIfd(8);
        t.put16(8, 0x8000);
        t.padTo(2000);
        cases.push_back({"negative entry count", t.bytes});
    }
    {
        TiffBytes t;  // ten entries announced, two present
        t.setFirstIfd(8);
        // Ten entries of 12 bytes would need 120 bytes behind the count, but the data written here
        // ends at offset 19.
        t.put16(8, 10);
        t.put16(10, 256);
        t.put16(12, 3);
        t.put32(14, 1);
        t.put16(18, 4);
        cases.push_back({"entries cut off", t.bytes});
    }
    {
        TiffBytes t;
        // An IFD without entries is well formed and passes the header check; parsing it still
        // gives 0, as it has no dimensions.
        t.setFirstIfd(t.addIfd({}));
        t.padTo(200);
        cases.push_back({"no entries", t.bytes});
    }
    for (const Case& c : cases)
        for (int full : {0, 1}) {
            SCOPED_TRACE(c.name);
            auto out = parseBytes(c.bytes, full);
            ASSERT_EQ(out.header, 1);
            EXPECT_EQ(out.result, 0);
        }
}

TEST(ParseBadInput, EveryAllocationFailingInTurn) {
    // A planar page without byte counts: entry buffer, offsets table, derived
    // table and the sorted offsets it is derived from.
    TiffBytes t(true);
    t.setFirstIfd(t.addIfd({t.shorts(256, {4}), t.shorts(257, {3}), t.shorts(258, {8, 8, 8}),
                            t.shorts(277, {3}), t.shorts(284, {2}), t.longs(273, {100, 200, 300})}));
    // Keeps the strip offsets 100 to 300 inside the file, so that byte counts can be derived from
    // them.
    t.padTo(t.bytes.size() + 400);
    int failures = 0;
    // Fails allocation number n and moves on until a parse succeeds. With four allocations, n = 1
    // to 4 each give -1 and n = 5 is not reached by the parser, so the loop leaves with 1. The
    // bound of 50 only stops a parser that keeps failing.
    for (int32_t n = 1; n < 50; ++n) {
        NoLeaks leaks;
        kernelTestFailAllocation(n);
        auto out = parseBytes(t.bytes, 1);
        // Switched off right after the parse, so that the setting does not carry over into the
        // checks or the next round.
        kernelTestFailAllocation(0);
        ASSERT_TRUE(out.result == -1 || out.result == 1) << out.result;
        if (out.result == 1) {
            // Derived from the neighbouring offsets: 200 - 100.
            EXPECT_EQ(+out.directory->stripByteCounts[0], 100u);
            releaseOutcome(out);
            break;
        }
        EXPECT_EQ(+out.directory->stripOffsets, nullptr);
        EXPECT_EQ(+out.directory->stripByteCounts, nullptr);
        ++failures;
    }
    EXPECT_EQ(failures, 4) << "entry buffer, offsets table, derived byte counts and sorted offsets";
}

}  // namespace
