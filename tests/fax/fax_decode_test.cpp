// faxDecode against libtiff's own decoding of what libtiff writes, and
// against hand-built strips for the framings libtiff does not write.
#include <tiffio.h>

#include <algorithm>
#include <tuple>
#include <utility>

#include <gtest/gtest.h>

#include "fax/fax_helpers.h"
#include "codec/modified_huffman/mh_code_tables.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace faxtest;

namespace {

struct Coding {
    const char* name;
    uint16_t compression;
    uint32_t group3Options;
};

const Coding kCodings[] = {
    {"g3_1d", COMPRESSION_CCITTFAX3, 0},
    {"g3_1d_fill", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS},
    {"g3_2d", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
    {"g3_2d_fill", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS},
    {"g4", COMPRESSION_CCITTFAX4, 0},
};

Bilevel makePattern(int pattern, int32_t w, int32_t h, uint32_t seed) {
    switch (pattern) {
        case 0: return whitePage(w, h);
        case 1: return blackPage(w, h);
        case 2: return ditheredPage(w, h, seed);
        default: return documentPage(w, h, seed);
    }
}

const char* kPatternNames[] = {"white", "black", "dithered", "document"};

void expectFlags(const SinkLog& log, int32_t height) {
    ASSERT_EQ(int32_t(log.flags.size()), height);
    for (int32_t y = 0; y < height; ++y) {
        uint32_t expected = ROW_ALWAYS;
        if (y == 0) expected |= ROW_FIRST;
        if (y == height - 1) expected |= ROW_LAST;
        ASSERT_EQ(log.flags[y], expected) << "row " << y;
    }
}

// Every bit after the page width up to bytesPerLine is white.
void expectWhitePadding(const SinkLog& log, int32_t width, bool whiteIsOne) {
    for (size_t y = 0; y < log.rows.size(); ++y)
        for (size_t x = size_t(width); x < log.rows[y].size() * 8; ++x) {
            const bool bit = (log.rows[y][x / 8] >> (7 - x % 8)) & 1;
            ASSERT_EQ(bit, whiteIsOne) << "row " << y << " padding pixel " << x;
        }
}

using VariantParam = std::tuple<int, uint16_t, uint16_t>;  // coding, fill order, photometric

class LibtiffVariants : public ::testing::TestWithParam<VariantParam> {};

TEST_P(LibtiffVariants, DecodesPixelExactLikeLibtiff) {
    const Coding& coding = kCodings[std::get<0>(GetParam())];
    const uint16_t fillOrder = std::get<1>(GetParam());
    const uint16_t photometric = std::get<2>(GetParam());
    vxtest::TempDir dir;
    struct Shape {
        int32_t width, height;
        uint32_t rowsPerStrip;
    };
    const Shape shapes[] = {{1, 9, 0}, {7, 23, 4}, {1729, 37, 0}, {1729, 37, 5}, {1728, 1, 0},
                            {5000, 12, 5}};
    uint32_t seed = 1;
    for (const Shape& shape : shapes)
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(std::string(kPatternNames[pattern]) + " " + std::to_string(shape.width) +
                         "x" + std::to_string(shape.height) + " rows/strip " +
                         std::to_string(shape.rowsPerStrip));
            const Bilevel page = makePattern(pattern, shape.width, shape.height, seed++);
            const std::string path = dir.file("page.tif");
            FaxFixture fixture{coding.compression, coding.group3Options, fillOrder, photometric,
                               shape.rowsPerStrip};
            ASSERT_TRUE(writeFaxTiff(path, page, fixture));
            std::vector<uint8_t> reference;
            {
                vxtest::LibtiffDiagnostics diag;
                reference = clearPadding(vxtest::readScanlines(path), page.width);
                ASSERT_EQ(diag.errors() + diag.warnings(), 0) << diag.last();
            }
            const std::vector<uint8_t> stored = photometric == 1 ? inverted(page.bits) : page.bits;
            ASSERT_EQ(reference, clearPadding(stored, page.width)) << "fixture does not round-trip";

            FaxLayout layout;
            ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
            if (shape.rowsPerStrip) {
                ASSERT_GT(layout.offsets.size(), 2u);
            }
            vxtest::NoLeaks noLeaks;
            const DecodeRun run = decodeFile(path, layout);
            ASSERT_EQ(run.result, 1);
            EXPECT_TRUE(run.log.argumentsOk);
            expectFlags(run.log, page.height);
            EXPECT_EQ(packRows(run.log, page.width), reference);
            expectWhitePadding(run.log, page.width, photometric == 1);
        }
}

INSTANTIATE_TEST_SUITE_P(
    Fax, LibtiffVariants,
    ::testing::Combine(::testing::Range(0, 5), ::testing::Values(uint16_t(1), uint16_t(2)),
                       ::testing::Values(uint16_t(0), uint16_t(1))),
    [](const ::testing::TestParamInfo<VariantParam>& info) {
        return std::string(kCodings[std::get<0>(info.param)].name) + "_fill" +
               std::to_string(std::get<1>(info.param)) + "_photometric" +
               std::to_string(std::get<2>(info.param));
    });

// Rows coded wider than the target are clipped, narrower ones padded white.
TEST(FaxDecode, ClipsOrPadsToTheTargetWidth) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(1729, 20, 7);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX4}));
    FaxLayout layout;
    ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
    for (int32_t targetWidth : {1000, 1729, 2003}) {
        SCOPED_TRACE(targetWidth);
        vxtest::NoLeaks noLeaks;
        const DecodeRun run = decodeFile(path, layout, targetWidth);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.log.rows.size(), 20u);
        for (int32_t y = 0; y < page.height; ++y)
            for (int32_t x = 0; x < targetWidth; ++x) {
                const bool bit = (run.log.rows[y][x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(bit, x < page.width && page.black(x, y)) << "pixel " << x << "," << y;
            }
        expectWhitePadding(run.log, targetWidth, false);
    }
}

// Rows are drawn many pixels at a time: a black run of every length from
// every bit offset (and pairs of runs a few pixels apart) comes out pixel
// for pixel, clipped or padded to the target, in both photometrics; rows
// coded a whole number of words wide as well, where a run to the row's end
// stops on a word boundary inside a wider target.
TEST(FaxDecode, EveryRunAtEveryOffsetDrawsPixelExact) {
    vxtest::TempDir dir;
    for (int32_t pageWidth : {701, 640}) {
        std::vector<std::pair<int32_t, int32_t>> runs;  // start, length
        for (int32_t start = 0; start < 130; ++start) {
            for (int32_t length = 1; length <= 140; ++length) runs.push_back({start, length});
            for (int32_t length : {191, 192, 193, 255, 256, 257, 500, pageWidth - start})
                runs.push_back({start, length});
        }
        Bilevel page(pageWidth, int32_t(runs.size()));
        for (size_t y = 0; y < runs.size(); ++y) {
            const int32_t from = runs[y].first, to = std::min(from + runs[y].second, page.width);
            page.fill(from, to, int32_t(y), true);
            // A second run a gap of 1 to 3 pixels on, in every other row.
            if (y % 2 && to + 4 < page.width)
                page.fill(to + 1 + int32_t(y % 3), std::min(to + 40, page.width), int32_t(y), true);
        }
        for (uint16_t photometric : {uint16_t(0), uint16_t(1)}) {
            const std::string path = dir.file("runs.tif");
            ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX4, 0, 1, photometric, 0}));
            FaxLayout layout;
            ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
            for (int32_t targetWidth : {pageWidth, 640, 577, 800}) {
                SCOPED_TRACE("width " + std::to_string(pageWidth) + " photometric " +
                             std::to_string(photometric) + " target " + std::to_string(targetWidth));
                const DecodeRun run = decodeFile(path, layout, targetWidth);
                ASSERT_EQ(run.result, 1);
                ASSERT_EQ(int32_t(run.log.rows.size()), page.height);
                for (int32_t y = 0; y < page.height; ++y)
                    for (int32_t x = 0; x < targetWidth; ++x) {
                        const bool black = x < page.width && page.black(x, y);
                        const bool bit = (run.log.rows[size_t(y)][size_t(x / 8)] >> (7 - x % 8)) & 1;
                        if (bit != (black != (photometric == 1))) {
                            ADD_FAILURE() << "row " << y << " (run of " << runs[size_t(y)].second
                                          << " at " << runs[size_t(y)].first << ") pixel " << x;
                            return;
                        }
                    }
                expectWhitePadding(run.log, targetWidth, photometric == 1);
            }
        }
    }
}

// Rows that repeat their reference, and runs of V0 codes inside rows, are
// copied from the reference when the codes say so: rows of 0 to 60 changes
// and of 200, each repeated, then changed in one place (a few rows on), in
// both two-dimensional codings; and a reference with an empty run, where the
// same V0 codes mean another row.
TEST(FaxDecode, RepeatedRowsDecodeAsTheirCodesSay) {
    vxtest::TempDir dir;
    Bilevel page(1729, 3 * 31 + 2 + 4);
    for (int32_t runs = 0; runs <= 30; ++runs)
        for (int32_t repeat = 0; repeat < 3; ++repeat) {
            const int32_t y = 3 * runs + repeat;
            for (int32_t i = 0; i < runs; ++i)
                page.fill(7 + i * 55 + runs, 7 + i * 55 + runs + 20 + i % 3, y, true);
        }
    for (int32_t y = 93; y < 97; ++y)
        for (int32_t i = 0; i < 100; ++i) {
            const int32_t shift = y >= 95 && i == 60 + (y - 95) * 30 ? 5 : 0;
            page.fill(7 + i * 17 + shift, 17 + i * 17 + shift, y, true);
        }
    page.fill(0, 1729, page.height - 2, true);  // a change at 0 and none at the end
    page.fill(0, 1729, page.height - 1, true);
    for (const auto& fixture :
         {FaxFixture{COMPRESSION_CCITTFAX4}, FaxFixture{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING}}) {
        SCOPED_TRACE(fixture.compression);
        const std::string path = dir.file("repeats.tif");
        ASSERT_TRUE(writeFaxTiff(path, page, fixture));
        FaxLayout layout;
        ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
        const DecodeRun run = decodeFile(path, layout);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(packRows(run.log, page.width), clearPadding(page.bits, page.width));
    }

    // Row 0: H(3 white, 0 black) H(2, 4) V0 gives changes 3, 3, 5, 9. Row 1:
    // V0 V0 V0 meets b1 = 3, then 9 (the empty run turns the parity), then
    // the end: black 3..9. Row 2 repeats row 1 with V0 V0 V0.
    BitStream bits;
    bits.putBits("001");
    bits.putRun(false, 3);
    bits.putRun(true, 0);
    bits.putBits("001");
    bits.putRun(false, 2);
    bits.putRun(true, 4);
    bits.putBits("1");
    bits.putBits("111");
    bits.putBits("111");
    bits.putEol();
    bits.putEol();
    FaxLayout layout = writeRawStrip(dir.file("empty-run.bin"), bits.bytes(), FAX_G4, 40, 3);
    const DecodeRun run = decodeFile(dir.file("empty-run.bin"), layout);
    ASSERT_EQ(run.result, 1);
    Bilevel expected(40, 3);
    expected.fill(5, 9, 0, true);
    expected.fill(3, 9, 1, true);
    expected.fill(3, 9, 2, true);
    EXPECT_EQ(packRows(run.log, 40), expected.bits);
}

// Every pair of terminating codes, white then black and black then white,
// as one-dimensional rows and horizontal modes take them (both codes in one
// lookup where they fit): in the middle of the row, ending exactly at its
// edge, one pixel past it, the white run alone reaching the edge (which ends
// a one-dimensional row before the black code), the data ending inside the
// second code, and no code at all after the first. Each case is a strip of
// its own, so that damage stays in it; every row shows what its codes say
// read one code at a time.
TEST(FaxDecode, EveryCodePairDecodesAsItsCodesSay) {
    constexpr int32_t kWidth = 200;
    enum Order { kOneD, kWhiteFirst, kBlackFirst };
    enum Case { kInside, kToTheEdge, kPastTheEdge, kFirstToTheEdge, kDataEnds, kNoSecondCode };
    using Blacks = std::vector<std::pair<int32_t, int32_t>>;  // [from, to) of each black run
    auto codeOf = [](bool black, int32_t run) {
        return std::make_pair(uint32_t(black ? kMhCodes.blackCodes[run] : kMhCodes.whiteCodes[run]),
                              int32_t(black ? kMhCodes.blackLengths[run] : kMhCodes.whiteLengths[run]));
    };
    auto runBits = [&](bool black, int32_t run) {  // run < 2560
        return (run >= 64 ? codeOf(black, 63 + run / 64).second : 0) + codeOf(black, run % 64).second;
    };
    vxtest::TempDir dir;
    for (Order order : {kOneD, kWhiteFirst, kBlackFirst}) {
        const bool firstBlack = order == kBlackFirst;
        const int32_t rowsPerStrip = order == kBlackFirst ? 2 : 1;
        std::vector<std::vector<uint8_t>> strips;
        std::vector<Blacks> expected;  // one a row
        for (int32_t i = 0; i < 64; ++i)
            for (int32_t j = 0; j < 64; ++j)
                for (Case c : {kInside, kToTheEdge, kPastTheEdge, kFirstToTheEdge, kDataEnds, kNoSecondCode}) {
                    if (c == kPastTheEdge && j < 2) continue;  // the first run would reach the edge
                    if (c == kFirstToTheEdge && order != kOneD) continue;
                    const auto second = codeOf(!firstBlack, j);
                    const int32_t zeros = __builtin_ctz(second.first);
                    if (c == kDataEnds && zeros == 0) continue;  // no way to cut it short
                    // Where the pair starts, and the row's codes before it:
                    // white a and black b (one-dimensional, horizontal), or
                    // a reference row black from p on and a V0 (black first).
                    auto prefixFor = [&](int32_t p, int32_t b) {
                        const int32_t a = p - b;
                        if (order == kOneD) return runBits(false, a) + runBits(true, b);
                        if (order == kWhiteFirst) return 3 + runBits(false, a) + runBits(true, b) + 3;
                        return 3 + runBits(false, p) + runBits(true, kWidth - p) + 1 + 3;
                    };
                    int32_t p = 0, b = 0;
                    if (c == kInside || c == kNoSecondCode) p = 1 + (i * 7 + j) % 11;
                    if (c == kToTheEdge) p = kWidth - i - j;
                    if (c == kPastTheEdge) p = kWidth + 1 - i - j;
                    if (c == kFirstToTheEdge) p = kWidth - i;
                    if (c == kDataEnds) {
                        // The data (whole bytes) ends where the second code's
                        // trailing zeros begin.
                        const int32_t cut = codeOf(firstBlack, i).second + second.second - zeros;
                        for (int32_t q = 1; q < kWidth - i - j && p == 0; ++q)
                            for (int32_t k = 1; k <= std::min(q, 4) && p == 0; ++k)
                                if ((prefixFor(q, k) + cut) % 8 == 0 && (order == kBlackFirst ? k == 1 : true)) {
                                    p = q;
                                    b = k;
                                }
                        ASSERT_NE(p, 0);
                    } else {
                        b = std::min(p, 1 + (i + j) % 3);
                    }
                    const int32_t a = p - b;
                    BitStream bits;
                    Blacks row;
                    if (order == kBlackFirst) {
                        bits.putBits("001");
                        bits.putRun(false, p);
                        bits.putRun(true, kWidth - p);
                        expected.push_back({{p, kWidth}});
                        bits.putBits("1");
                    } else {
                        if (order == kWhiteFirst) bits.putBits("001");
                        bits.putRun(false, a);
                        bits.putRun(true, b);
                        row.push_back({a, p});
                    }
                    if (order != kOneD) bits.putBits("001");
                    bits.putRun(firstBlack, i);
                    if (c == kDataEnds) {
                        bits.put(second.first >> zeros, second.second - zeros);
                    } else if (c == kNoSecondCode) {
                        bits.put(0, 16);
                        bits.putBits("1111");
                    } else {
                        bits.putRun(!firstBlack, j);
                    }
                    // The codes that complete a row left whole.
                    const int32_t end = p + i + j;
                    if (c == kInside) {
                        if (order == kOneD) bits.putRun(false, kWidth - end);
                        if (order == kWhiteFirst) {
                            bits.putBits("001");
                            bits.putRun(false, kWidth - end);
                            bits.putRun(true, 0);
                        }
                        if (order == kBlackFirst) {
                            bits.putBits("001");
                            bits.putRun(true, kWidth - end);
                            bits.putRun(false, 0);
                        }
                    }
                    if (order == kBlackFirst) {
                        row.push_back({p, p + i});
                        if (c == kInside) row.push_back({end, kWidth});
                    } else if (c == kInside || c == kToTheEdge) {
                        row.push_back({p + i, end});
                    }
                    expected.push_back(row);
                    strips.push_back(bits.bytes());
                }
        SCOPED_TRACE(order == kOneD ? "one-dimensional" : order == kWhiteFirst ? "white first" : "black first");
        // One file of all the strips.
        std::vector<uint8_t> file(8, 0);
        FaxLayout layout = writeRawStrip(dir.file("pairs.bin"), {}, order == kOneD ? FAX_G3_1D : FAX_G4, kWidth,
                                         int32_t(strips.size()) * rowsPerStrip);
        layout.rowsPerStrip = rowsPerStrip;
        layout.offsets.clear();
        layout.counts.clear();
        for (const std::vector<uint8_t>& strip : strips) {
            layout.offsets.push_back(uint32_t(file.size()));
            layout.counts.push_back(uint32_t(strip.size()));
            file.insert(file.end(), strip.begin(), strip.end());
        }
        layout.offsets.push_back(0);
        layout.counts.push_back(0);
        vxtest::writeFile(dir.file("pairs.bin"), file);
        const DecodeRun run = decodeFile(dir.file("pairs.bin"), layout);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.log.rows.size(), expected.size());
        const std::vector<uint8_t> decoded = packRows(run.log, kWidth);
        for (size_t y = 0; y < expected.size(); ++y) {
            Bilevel want(kWidth, 1);
            for (const auto& black : expected[y]) want.fill(black.first, black.second, 0, true);
            const std::vector<uint8_t> got(decoded.begin() + y * want.rowBytes(),
                                           decoded.begin() + (y + 1) * want.rowBytes());
            if (got != clearPadding(want.bits, kWidth)) {
                const size_t strip = y / size_t(rowsPerStrip);
                ADD_FAILURE() << "row " << y << " (strip " << strip << " of " << strips.size() << ")";
                return;
            }
        }
    }

    // A row whose change list is full: horizontal modes of two empty runs
    // fill all but the room of two changes, or all of it; a pair of runs, or
    // a VL1 and a pass against the white reference (black from kWidth - 1),
    // is then taken, or is damage like any change with no room.
    for (bool vertical : {false, true})
        for (int32_t emptyPairs : {kWidth, kWidth + 1}) {
            SCOPED_TRACE(testing::Message() << emptyPairs << " empty pairs" << (vertical ? ", vertical" : ""));
            BitStream bits;
            for (int32_t k = 0; k < emptyPairs; ++k) {
                bits.putBits("001");
                bits.putRun(false, 0);
                bits.putRun(true, 0);
            }
            if (vertical) {
                bits.putBits("010" "0001");
            } else {
                bits.putBits("001");
                bits.putRun(false, 3);
                bits.putRun(true, 2);
                bits.putBits("001");
                bits.putRun(false, kWidth - 5);
                bits.putRun(true, 0);
            }
            FaxLayout layout = writeRawStrip(dir.file("full.bin"), bits.bytes(), FAX_G4, kWidth, 1);
            const DecodeRun run = decodeFile(dir.file("full.bin"), layout);
            ASSERT_EQ(run.result, 1);
            Bilevel want(kWidth, 1);
            if (emptyPairs == kWidth) {
                if (vertical)
                    want.fill(kWidth - 1, kWidth, 0, true);
                else
                    want.fill(3, 5, 0, true);
            }
            EXPECT_EQ(packRows(run.log, kWidth), clearPadding(want.bits, kWidth));
        }
}

// Strips are read through a window of the file that serves several at once:
// strips stored backwards, far apart (beyond one window) and sharing their
// bytes decode as they do one by one, in both fill orders.
TEST(FaxDecode, StripsInAnyOrderAndPlace) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(1729, 40, 21);
    for (uint16_t fillOrder : {uint16_t(1), uint16_t(2)}) {
        SCOPED_TRACE(fillOrder);
        const std::string path = dir.file("page.tif");
        ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX4, 0, fillOrder, 0, 5}));
        FaxLayout layout;
        ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
        const size_t strips = layout.offsets.size() - 1;
        ASSERT_EQ(strips, 8u);
        const std::vector<uint8_t> original = vxtest::readFile(path);
        // Strips last to first, a gap wider than any window before the first
        // half, and strip 6 holding the bytes of strip 5.
        std::vector<uint8_t> moved(8, 0);
        FaxLayout shuffled = layout;
        for (size_t s = strips; s-- > 0;) {
            if (s == strips / 2 - 1) moved.resize(moved.size() + (300u << 10), 0);
            shuffled.offsets[s] = uint32_t(moved.size());
            moved.insert(moved.end(), original.begin() + layout.offsets[s],
                         original.begin() + layout.offsets[s] + layout.counts[s]);
        }
        shuffled.offsets[6] = shuffled.offsets[5];
        shuffled.counts[6] = shuffled.counts[5];
        const std::string movedPath = dir.file("moved.tif");
        vxtest::writeFile(movedPath, moved);

        const DecodeRun expected = decodeFile(path, layout);
        ASSERT_EQ(expected.result, 1);
        EXPECT_EQ(packRows(expected.log, page.width), clearPadding(page.bits, page.width));
        vxtest::NoLeaks noLeaks;
        const DecodeRun run = decodeFile(movedPath, shuffled);
        ASSERT_EQ(run.result, 1);
        ASSERT_EQ(run.log.rows.size(), 40u);
        for (int32_t y = 0; y < 40; ++y) {
            const int32_t from = y / 5 == 6 ? y - 5 : y;
            EXPECT_EQ(run.log.rows[size_t(y)], expected.log.rows[size_t(from)]) << "row " << y;
        }
    }
}

// The first result other than 1 stops the page and becomes the result.
TEST(FaxDecode, StopsAtTheFirstSinkResultOtherThanOne) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(300, 10, 3);
    const std::string path = dir.file("page.tif");
    ASSERT_TRUE(writeFaxTiff(path, page, FaxFixture{COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 1, 0, 4}));
    FaxLayout layout;
    ASSERT_TRUE(layoutFromTiff(path, 0, &layout));
    struct Case {
        int32_t row, answer;
    };
    for (Case c : {Case{0, 0}, Case{3, -7}, Case{9, 5}}) {
        vxtest::NoLeaks noLeaks;
        const DecodeRun run = decodeFile(path, layout, 0, c.row, c.answer);
        EXPECT_EQ(run.result, c.answer);
        EXPECT_EQ(int32_t(run.log.rows.size()), c.row + 1);
    }
}

// Compression 2 data is one-dimensional Group 3 without EOLs, every row on a
// byte boundary; libtiff writes it, so it checks that framing too.
TEST(FaxDecode, ReadsByteAlignedRowsWithoutEols) {
    vxtest::TempDir dir;
    for (int32_t width : {1, 7, 13, 1729}) {
        SCOPED_TRACE(width);
        const Bilevel page = width < 20 ? ditheredPage(width, 40, 11) : documentPage(width, 40, 11);
        const std::string path = dir.file("mh.tif");
        vxtest::TiffPage p;
        p.width = uint32_t(width);
        p.height = 40;
        p.bitsPerSample = 1;
        p.photometric = 0;
        p.compression = COMPRESSION_CCITTRLE;
        p.data = page.bits;
        ASSERT_TRUE(vxtest::writeTiff(path, {p}));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        const std::vector<uint8_t> strip = [&] {
            std::vector<uint8_t> raw(size_t(TIFFGetStrileByteCount(tif, 0)));
            TIFFReadRawStrip(tif, 0, raw.data(), tmsize_t(raw.size()));
            return raw;
        }();
        TIFFClose(tif);
        FaxLayout layout = writeRawStrip(dir.file("strip.bin"), strip, FAX_G3_1D, width, 40);
        vxtest::NoLeaks noLeaks;
        const DecodeRun run = decodeFile(dir.file("strip.bin"), layout);
        ASSERT_EQ(run.result, 1);
        EXPECT_EQ(packRows(run.log, width), clearPadding(page.bits, width));
    }
}

// Group 3 framings put together by hand: rows without EOLs (bit after bit or
// byte-aligned), EOLs with fill, repeated EOLs, EOLs on some rows only, RTC.
TEST(FaxDecode, ReadsEveryOneDimensionalFraming) {
    enum Framing { kNoEolPacked, kNoEolAligned, kNoEolAlignedRtc, kEolFill, kEolRepeated, kEolSome };
    const char* names[] = {"no EOL, packed", "no EOL, aligned", "no EOL, aligned, RTC",
                           "EOL with fill",  "EOLs repeated",   "EOL on some rows"};
    vxtest::TempDir dir;
    for (int32_t width : {1, 7, 9, 1728, 1729}) {
        const Bilevel page = width < 20 ? ditheredPage(width, 30, 5) : documentPage(width, 30, 5);
        for (int framing = kNoEolPacked; framing <= kEolSome; ++framing) {
            SCOPED_TRACE(std::string(names[framing]) + ", width " + std::to_string(width));
            BitStream bits;
            for (int32_t y = 0; y < page.height; ++y) {
                if (framing == kNoEolAligned || framing == kNoEolAlignedRtc) bits.align();
                if (framing == kEolFill) {
                    bits.put(0, 5);  // fill beyond what alignment needs
                    bits.align();
                    bits.put(0, 4);
                    bits.putEol();
                }
                if (framing == kEolRepeated) {
                    bits.putEol();
                    if (y % 3 == 0) bits.putEol();
                }
                if (framing == kEolSome && y % 2 == 0) bits.putEol();
                bits.putRow1D(page, y);
            }
            if (framing == kNoEolAlignedRtc)
                for (int i = 0; i < 6; ++i) bits.putEol();
            FaxLayout layout = writeRawStrip(dir.file("strip.bin"), bits.bytes(), FAX_G3_1D, width,
                                             page.height);
            vxtest::NoLeaks noLeaks;
            const DecodeRun run = decodeFile(dir.file("strip.bin"), layout);
            ASSERT_EQ(run.result, 1);
            EXPECT_EQ(packRows(run.log, width), clearPadding(page.bits, width));
        }
    }
}

// Every terminating and make-up code (as the module's own table transcribes
// the standard) decodes to its run: a row of that run and one pixel of the
// other colour.
TEST(FaxCodeTables, EveryRunCodeDecodesToItsRun) {
    vxtest::TempDir dir;
    const std::string path = dir.file("code.bin");
    vxtest::NoLeaks noLeaks;
    for (int colour = 0; colour < 2; ++colour)
        for (int32_t i = 0; i < kMhCodeCount; ++i) {
            const bool black = colour == 1;
            const int32_t run = i < 64 ? i : (i - 63) * 64;
            SCOPED_TRACE(std::string(black ? "black " : "white ") + std::to_string(run));
            const uint8_t* codes = black ? kMhCodes.blackCodes : kMhCodes.whiteCodes;
            const uint8_t* lengths = black ? kMhCodes.blackLengths : kMhCodes.whiteLengths;
            BitStream bits;
            if (black) bits.putRun(false, 0);
            bits.put(codes[i], lengths[i]);
            if (i >= 64) bits.putRun(black, 0);
            bits.putRun(!black, 1);
            const int32_t width = run + 1;
            FaxLayout layout = writeRawStrip(path, bits.bytes(), FAX_G3_1D, width, 1);
            const DecodeRun decoded = decodeFile(path, layout);
            ASSERT_EQ(decoded.result, 1);
            Bilevel expected(width, 1);
            expected.fill(0, run, 0, black);
            expected.set(run, 0, !black);
            EXPECT_EQ(packRows(decoded.log, width), clearPadding(expected.bits, width));
        }
}

}  // namespace
