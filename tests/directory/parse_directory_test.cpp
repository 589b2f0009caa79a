// The IFD parser against hand-made directories, in both byte orders.
#include <gtest/gtest.h>

#include "directory_helpers.h"

using namespace vxtest;

namespace {

// A page with the given entries; `dims` adds ImageWidth and ImageLength.
std::vector<uint8_t> pageWith(bool motorola, const std::function<std::vector<TiffEntry>(TiffBytes&)>& make,
                              uint32_t w = 4, uint32_t h = 3, bool dims = true) {
    // With dims false the arguments w and h are not used and make has to supply the dimensions
    // itself.
    TiffBytes t(motorola);
    std::vector<TiffEntry> e;
    if (dims) {
        e.push_back(t.longs(256, {w}));
        e.push_back(t.shorts(257, {h}));
    }
    // Values that do not fit in an entry must already be in t when addIfd writes the directory, so
    // make is called first. Its entries follow the dimensions in the order given; they are not
    // sorted by tag here.
    for (auto& x : make(t)) e.push_back(x);
    t.setFirstIfd(t.addIfd(e));
    t.padTo(t.bytes.size() + 64);
    return t.bytes;
}

// A plain page: 8-bit grey, one strip of w*h bytes.
std::vector<uint8_t> plainPage(bool motorola, uint32_t w, uint32_t h) {
    TiffBytes t(motorola);
    // The pixels go directly behind the eight-byte header, so the strip offset is 8, as the plain
    // page test expects.
    const uint32_t data = t.append(std::vector<uint8_t>(size_t(w) * h, 0x55));
    t.setFirstIfd(t.addIfd({t.longs(256, {w}), t.shorts(257, {h}), t.shorts(258, {8}),
                            t.shorts(262, {1}), t.longs(273, {data}), t.longs(278, {h}),
                            t.longs(279, {w * h})}));
    t.padTo(t.bytes.size() + 64);
    return t.bytes;
}

// The parameter is the byte order, true for Motorola. Each TEST_P below runs once for either order
// and passes the parameter on to the builder, so expected values are the same for both.
class ByteOrder : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Both, ByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

TEST_P(ByteOrder, PlainPageParsesInBothModes) {
    NoLeaks leaks;
    for (int full : {0, 1}) {
        // A width of 300 needs two bytes, so a wrong byte order shows at once. The strip holds 300
        // * 7 = 2100 bytes.
        auto out = parseBytes(plainPage(GetParam(), 300, 7), full);
        ASSERT_EQ(out.header, 1);
        ASSERT_EQ(out.result, 1);
        const TiffDirectory& d = *out.directory;
        EXPECT_EQ(+d.width, 300);
        EXPECT_EQ(+d.height, 7);
        EXPECT_EQ(+d.imageWidth, 300);
        EXPECT_EQ(+d.rowWidth, 300);
        EXPECT_EQ(+d.bitsPerPixel, 8);
        EXPECT_EQ(+d.photometric, 1);
        EXPECT_EQ(+d.compression, 1);
        // The page has no ColorMap entry, and no other flag may be set.
        EXPECT_EQ(+d.flags, uint32_t(DIR_NO_COLORMAP));
        // Orientation, coefficients and reference values have no entries in this page, so these
        // are the parser's defaults.
        EXPECT_EQ(+d.orientation, 1);
        EXPECT_EQ(+d.ycbcrCoefficients[1], 587);
        EXPECT_EQ(+d.referenceBlackWhite[1], 255u);
        if (full) {
            ASSERT_NE(+d.stripOffsets, nullptr);
            EXPECT_EQ(+d.stripCount, 1);
            EXPECT_EQ(+d.stripOffsets[0], 8u);
            // Each table has one element more than stripCount, and that last element is 0.
            EXPECT_EQ(+d.stripOffsets[1], 0u);
            EXPECT_EQ(+d.stripByteCounts[0], 2100u);
            EXPECT_EQ(+d.stripByteCounts[1], 0u);
            EXPECT_EQ(+d.rowsPerStrip, 7);
        } else {
            // The quick parse builds no strip tables, so the pointers stay null.
            EXPECT_EQ(+d.stripOffsets, nullptr);
            EXPECT_EQ(+d.rowsPerStrip, 0) << "quick mode ignores RowsPerStrip";
        }
        releaseOutcome(out);
    }
}

// Value normalisation: the same numbers through each field type and form.
TEST_P(ByteOrder, ValueFieldsNormaliseByType) {
    const bool mm = GetParam();
    struct Case {
        const char* name;
        std::function<std::vector<TiffEntry>(TiffBytes&)> entries;
        int32_t width, height, bits;
    };
    // Each case brings its own dimensions. Where no BitsPerSample entry counts, the result is one
    // bit per pixel.
    const Case cases[] = {
        {"SHORT dimensions", [](TiffBytes& t) {
             // 513 is 0x0201 and 258 is 0x0102, so reading them in the wrong byte order would
             // exchange width and height.
             return std::vector<TiffEntry>{t.shorts(256, {513}), t.shorts(257, {258})}; }, 513, 258, 1},
        {"LONG dimensions", [](TiffBytes& t) {
             // 70000 does not fit in 16 bits, so the whole LONG has to be used.
             return std::vector<TiffEntry>{t.longs(256, {70000}), t.longs(257, {3})}; }, 70000, 3, 1},
        {"BYTE dimensions, value bytes as they stand", [](TiffBytes& t) {
             // A single byte has no order to correct: the value is the first byte of the field in
             // both kinds of file.
             return std::vector<TiffEntry>{t.bytesOf(256, 1, {200}), t.bytesOf(257, 1, {9})}; }, 200, 9, 1},
        {"SHORT BitsPerSample count 1", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.shorts(256, {2}), t.shorts(257, {2}), t.shorts(258, {4})}; }, 2, 2, 4},
        {"two SHORT BitsPerSample in the entry", [](TiffBytes& t) {
             // Two SHORTs just fill the 4-byte value field, and each half has to be swapped by
             // itself: 8 + 8 = 16.
             return std::vector<TiffEntry>{t.shorts(256, {2}), t.shorts(257, {2}), t.shorts(258, {8, 8})}; }, 2, 2, 16},
        {"three BYTE BitsPerSample in the entry", [](TiffBytes& t) {
             // The zero in the middle counts as 8 bits, so the sum is 24 and not 16.
             return std::vector<TiffEntry>{t.shorts(256, {2}), t.shorts(257, {2}), t.bytesOf(258, 1, {8, 0, 8})}; }, 2, 2, 24},
        {"LONG BitsPerSample at an offset", [](TiffBytes& t) {
             // Three LONGs take 12 bytes, so the entry holds their offset instead of the values.
             return std::vector<TiffEntry>{t.shorts(256, {2}), t.shorts(257, {2}), t.longs(258, {8, 8, 8})}; }, 2, 2, 24},
        {"ASCII and SSHORT entries are skipped", [](TiffBytes& t) {
             // Type 8 is SSHORT. Its 16 must not reach BitsPerSample, and the ASCII entry must not
             // replace the width of 5 read before it.
             return std::vector<TiffEntry>{t.shorts(256, {5}), t.shorts(257, {6}),
                                           TiffEntry{258, 8, 1, t.encode16({16})}, t.ascii(256, "wide")}; }, 5, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoLeaks leaks;
        auto out = parseBytes(pageWith(mm, c.entries, 0, 0, false), 0);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.directory->width, c.width);
        EXPECT_EQ(+out.directory->height, c.height);
        EXPECT_EQ(+out.directory->bitsPerPixel, c.bits);
    }
}

TEST_P(ByteOrder, DerivedBitsPerPixel) {
    const bool mm = GetParam();
    struct Case {
        const char* name;
        std::function<std::vector<TiffEntry>(TiffBytes&)> entries;
        // bits is what remains for colour, extra the part given to extra samples, and totalBits
        // the size of a whole stored pixel.
        int32_t bits, extra, totalBits, samples;
    };
    const Case cases[] = {
        {"RGBA with one extra sample", [](TiffBytes& t) {
             // With four samples the alpha stays part of the pixel: all 32 bits count and extra is
             // 0, although ExtraSamples is present.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8, 8, 8}), t.shorts(262, {2}),
                                           t.shorts(277, {4}), t.shorts(338, {2})}; }, 32, 0, 32, 4},
        {"CMYK without extra samples", [](TiffBytes& t) {
             // Without an ExtraSamples entry the pixel is reported as 24 bits, while totalBits
             // keeps the stored 32.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8, 8, 8}), t.shorts(262, {5}),
                                           t.shorts(277, {4})}; }, 24, 0, 32, 4},
        {"CMYK with one extra sample", [](TiffBytes& t) {
             // Five samples of 8 bits are stored as 40 bits, of which 32 are reported for the
             // pixel.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8, 8, 8, 8}), t.shorts(262, {5}),
                                           t.shorts(277, {5}), t.shorts(338, {1})}; }, 32, 0, 40, 5},
        {"5,5,5 at an offset fills 16 bits", [](TiffBytes& t) {
             // 5 + 5 + 5 = 15 is raised to 16, for the pixel as well as for the total.
             return std::vector<TiffEntry>{t.shorts(258, {5, 5, 5}), t.shorts(277, {3})}; }, 16, 0, 16, 3},
        {"zero bits read as 8", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.shorts(258, {0, 0, 0}), t.shorts(277, {3})}; }, 24, 0, 24, 3},
        {"one BitsPerSample value repeated for three samples", [](TiffBytes& t) {
             // A single value of 8 stands for all three samples: 3 * 8 = 24. The next case shows
             // that a single 16 is not multiplied this way.
             return std::vector<TiffEntry>{t.shorts(258, {8}), t.shorts(277, {3})}; }, 24, 0, 24, 3},
        {"16-bit samples are not repeated", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.shorts(258, {16}), t.shorts(277, {3})}; }, 16, 0, 16, 3},
        {"no BitsPerSample: one bit per sample", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.shorts(277, {3})}; }, 3, 0, 3, 3},
        {"fax compression makes the page bilevel", [](TiffBytes& t) {
             // Compression 4 overrides the 8 bits stated by the file, so both the pixel and the
             // total become 1.
             return std::vector<TiffEntry>{t.shorts(258, {8}), t.shorts(259, {4})}; }, 1, 0, 1, 1},
        {"ExtraSamples count beyond the entries takes them all", [](TiffBytes& t) {
             // Five extra samples are announced for a page that has two. The count is held to
             // those two, so 16 bits are extra and 0 remain for colour.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8}), t.shorts(277, {2}),
                                           t.shorts(338, {1, 1, 1, 1, 1})}; }, 0, 16, 16, 2},
        {"grey with alpha", [](TiffBytes& t) {
             // Unlike RGBA, the alpha is split off here: 16 stored bits become 8 for grey and 8
             // extra.
             return std::vector<TiffEntry>{t.shorts(258, {8, 8}), t.shorts(277, {2}),
                                           t.shorts(338, {2})}; }, 8, 8, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoLeaks leaks;
        auto out = parseBytes(pageWith(mm, c.entries), 0);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.directory->bitsPerPixel, c.bits);
        EXPECT_EQ(+out.directory->extraBits, c.extra);
        EXPECT_EQ(+out.directory->totalBits, c.totalBits);
        EXPECT_EQ(+out.directory->samplesPerPixel, c.samples);
        // Five is the most the parser accepts, and the stored count has to stay within it in every
        // case.
        EXPECT_LE(+out.directory->bitsPerSampleCount, 5);
    }
}

TEST_P(ByteOrder, OrientationRules) {
    const bool mm = GetParam();
    struct Case {
        uint32_t orientation;
        bool keep;
        int32_t width, height, view, stored;
        bool reorient;
    };
    // The page is 40 x 30 with resolution 100 x 200.
    const Case cases[] = {
        {1, false, 40, 30, 0, 1, false}, {2, false, 40, 30, 0, 2, true},
        {3, false, 40, 30, 2, 3, true},  {4, false, 40, 30, 2, 4, false},
        {5, false, 30, 40, 0, 5, true},  {6, false, 30, 40, 0, 6, true},
        {7, false, 30, 40, 0, 7, true},  {8, false, 30, 40, 0, 8, true},
        {5, true, 40, 30, 4, 5, true},   {6, true, 40, 30, 4, 6, true},
        {7, true, 40, 30, 8, 7, true},   {8, true, 40, 30, 8, 8, true},
        {3, true, 40, 30, 2, 3, true},   {0, false, 40, 30, 0, 1, false},
        {9, false, 40, 30, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation << " keep " << c.keep);
        NoLeaks leaks;
        auto bytes = pageWith(mm, [&](TiffBytes& t) {
            // 400 / 2 gives a vertical resolution of 200, different from the horizontal 100, so an
            // exchange of the two can be seen.
            return std::vector<TiffEntry>{t.shorts(274, {c.orientation}), t.rationals(282, {{100, 1}}),
                                          t.rationals(283, {{400, 2}})};
        }, 40, 30);
        auto out = parseBytes(bytes, 0, c.keep ? LOAD_KEEP_ORIENTATION : 0);
        ASSERT_EQ(out.result, 1);
        const TiffDirectory& d = *out.directory;
        EXPECT_EQ(+d.width, c.width);
        EXPECT_EQ(+d.height, c.height);
        // imageWidth and imageLength keep the size as stored in the file, whatever happens to
        // width and height.
        EXPECT_EQ(+d.imageWidth, 40);
        EXPECT_EQ(+d.imageLength, 30);
        EXPECT_EQ(+d.viewPerspective, c.view);
        EXPECT_EQ(+d.orientation, c.stored);
        EXPECT_EQ((d.flags & DIR_REORIENT) != 0, c.reorient);
        // The page is 40 wide, so a width of 30 means the axes were exchanged; the resolutions
        // must then have moved along with them.
        const bool swapped = c.width == 30;
        EXPECT_EQ(+d.xResolution, swapped ? 200u : 100u);
        EXPECT_EQ(+d.yResolution, swapped ? 100u : 200u);
    }
}

TEST_P(ByteOrder, ResolutionUnits) {
    const bool mm = GetParam();
    struct Case {
        uint32_t unit;
        std::pair<uint32_t, uint32_t> x, y;
        uint32_t expectX, expectY;
    };
    // Unit 3 is the centimetre and is converted to dots per inch with rounding: (100 * 254 + 50) /
    // 100 = 254. Units 1 and 2 pass unchanged. The division itself drops the remainder, so 7 / 2
    // gives 3.
    const Case cases[] = {
        {2, {300, 1}, {600, 2}, 300, 300},
        {3, {100, 1}, {118, 1}, 254, 300},  // (118 * 254 + 50) / 100 = 300
        {1, {72, 1}, {72, 1}, 72, 72},
        {2, {300, 0}, {7, 2}, 0, 3},        // denominator 0 leaves the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        auto out = parseBytes(pageWith(mm, [&](TiffBytes& t) {
            // The unit comes after both resolutions, as in a directory sorted by tag, so the
            // conversion must not depend on knowing it before the values.
            return std::vector<TiffEntry>{t.rationals(282, {c.x}), t.rationals(283, {c.y}),
                                          t.shorts(296, {c.unit})};
        }), 0);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.directory->xResolution, c.expectX);
        EXPECT_EQ(+out.directory->yResolution, c.expectY);
    }
}

TEST_P(ByteOrder, YcbcrSubsampling) {
    const bool mm = GetParam();
    struct Case {
        // A plain function pointer is enough, since none of the case lambdas captures anything.
        TiffEntry (*make)(TiffBytes&);
        int32_t expected;
        int32_t h = 0, v = 0;  // the factors kept when parsed
    };
    // Two SHORTs are required; LONGs, or one or three values, give -12. Among the pairs, the
    // vertical factor may exceed the horizontal one only in 1,2. The code for a bad pair depends
    // on both factors: 2,3 gives -11 but 4,3 gives -12, so tests on single factors in another
    // order would change these results.
    const Case cases[] = {
        {[](TiffBytes& t) { return t.shorts(530, {2, 1}); }, 1, 2, 1},
        {[](TiffBytes& t) { return t.shorts(530, {2, 2}); }, 1, 2, 2},
        {[](TiffBytes& t) { return t.shorts(530, {1, 1}); }, 1, 1, 1},
        {[](TiffBytes& t) { return t.shorts(530, {1, 2}); }, 1, 1, 2},
        {[](TiffBytes& t) { return t.shorts(530, {4, 1}); }, 1, 4, 1},
        {[](TiffBytes& t) { return t.shorts(530, {4, 2}); }, 1, 4, 2},
        {[](TiffBytes& t) { return t.shorts(530, {4, 4}); }, 1, 4, 4},
        {[](TiffBytes& t) { return t.shorts(530, {2, 4}); }, -12},
        {[](TiffBytes& t) { return t.shorts(530, {1, 4}); }, -12},
        {[](TiffBytes& t) { return t.shorts(530, {4, 3}); }, -12},
        {[](TiffBytes& t) { return t.shorts(530, {3, 1}); }, -11},
        {[](TiffBytes& t) { return t.shorts(530, {2, 3}); }, -11},
        {[](TiffBytes& t) { return t.shorts(530, {0, 1}); }, -11},
        {[](TiffBytes& t) { return t.longs(530, {2, 1}); }, -12},
        {[](TiffBytes& t) { return t.shorts(530, {2, 1, 1}); }, -12},
        {[](TiffBytes& t) { return t.shorts(530, {2}); }, -12},
    };
    for (int full : {0, 1})
        for (const Case& c : cases) {
            NoLeaks leaks;
            auto bytes = pageWith(mm, [&](TiffBytes& t) {
                // The strip table comes before the subsampling entry, so in full mode there may
                // already be a table to free when the entry is refused.
                return std::vector<TiffEntry>{t.shorts(262, {6}), t.longs(273, {8}), c.make(t)};
            });
            auto out = parseBytes(bytes, full);
            EXPECT_EQ(out.result, c.expected);
            if (c.expected == 1) {
                EXPECT_EQ(+out.directory->ycbcrSubsamplingH, c.h);
                EXPECT_EQ(+out.directory->ycbcrSubsamplingV, c.v);
            } else {
                EXPECT_EQ(+out.directory->stripOffsets, nullptr) << "a failed parse frees its tables";
            }
            releaseOutcome(out);
        }
}

TEST_P(ByteOrder, ReferenceBlackWhite) {
    const bool mm = GetParam();
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* name;
        // Numerator and denominator of six values: black and white for Y, then Cb, then Cr.
        R values;
        int32_t expected;
        std::vector<uint32_t> stored;
    };
    // Each quotient is stored as an integer, such as 470 / 2 = 235. Black must be below white in
    // every pair and white at most 255. A broken rule or a zero denominator fails the whole parse,
    // unlike bad YCbCrCoefficients, which only fall back to the defaults.
    const Case cases[] = {
        {"plain", {{16, 1}, {235, 1}, {128, 1}, {240, 1}, {128, 1}, {240, 1}}, 1, {16, 235, 128, 240, 128, 240}},
        {"divided", {{32, 2}, {470, 2}, {256, 2}, {500, 2}, {130, 1}, {250, 1}}, 1, {16, 235, 128, 250, 130, 250}},
        {"Y black equals white", {{255, 1}, {255, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}, 0, {}},
        {"white above 255", {{0, 1}, {256, 1}, {128, 1}, {255, 1}, {128, 1}, {255, 1}}, 0, {}},
        {"Cr pair reversed", {{0, 1}, {255, 1}, {128, 1}, {255, 1}, {200, 1}, {100, 1}}, 0, {}},
        {"zero denominator", {{0, 1}, {255, 1}, {128, 0}, {255, 1}, {128, 1}, {255, 1}}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoLeaks leaks;
        auto bytes = pageWith(mm, [&](TiffBytes& t) {
            // The strip offset is needed for the full parse to succeed, so that the result depends
            // on the reference values alone.
            return std::vector<TiffEntry>{t.longs(273, {8}), t.rationals(532, c.values)};
        });
        auto quick = parseBytes(bytes, 0);
        EXPECT_EQ(quick.result, 1) << "quick mode ignores ReferenceBlackWhite";
        auto out = parseBytes(bytes, 1);
        EXPECT_EQ(out.result, c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(std::vector<uint32_t>(out.directory->referenceBlackWhite,
                                            out.directory->referenceBlackWhite + 6), c.stored);
        }
        releaseOutcome(out);
    }
    // Six SHORTs are not the rationals the tag needs: ignored.
    auto shorts = parseBytes(pageWith(mm, [](TiffBytes& t) {
        // The first value is 255 and the default is 0, so the check below can tell an ignored
        // entry from one that was used.
        return std::vector<TiffEntry>{t.longs(273, {8}), t.shorts(532, {255, 255, 0, 0, 0, 0})};
    }), 1);
    EXPECT_EQ(shorts.result, 1);
    EXPECT_EQ(+shorts.directory->referenceBlackWhite[0], 0u);
    releaseOutcome(shorts);
}

TEST_P(ByteOrder, YcbcrCoefficients) {
    const bool mm = GetParam();
    using R = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* name;
        R values;
        std::vector<int32_t> expected;
    };
    // With equal denominators the numerators are stored unchanged, so 2990 stays 2990. Otherwise
    // each value becomes rounded thousandths: 2126 / 10000 gives 212.6 and is stored as 213. A set
    // is dropped for the defaults 299, 587 and 114 if it does not add up to one, as with 299 + 587
    // + 200 = 1086, or if green is 0 as in the last case, where the sum is right.
    const Case cases[] = {
        {"equal denominators", {{2990, 10000}, {5870, 10000}, {1140, 10000}}, {2990, 5870, 1140}},
        {"thousandths from differing denominators", {{2126, 10000}, {7152, 10000}, {722, 10000 - 1}}, {213, 715, 72}},
        {"sum check fails", {{299, 1000}, {587, 1000}, {200, 1000}}, {299, 587, 114}},
        {"zero denominator ignores the entry", {{100, 1000}, {800, 0}, {100, 1000}}, {299, 587, 114}},
        {"no green", {{500, 1000}, {0, 1000}, {500, 1000}}, {299, 587, 114}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = parseBytes(pageWith(mm, [&](TiffBytes& t) {
            return std::vector<TiffEntry>{t.longs(273, {8}), t.rationals(529, c.values)};
        }), 1);
        // Unusable coefficients do not fail the page; they show only in the stored values.
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(std::vector<int32_t>(out.directory->ycbcrCoefficients,
                                       out.directory->ycbcrCoefficients + 3), c.expected);
        releaseOutcome(out);
    }
}

TEST_P(ByteOrder, ColorMapFields) {
    const bool mm = GetParam();
    struct Case {
        const char* name;
        std::function<TiffEntry(TiffBytes&)> entry;
        // count is the number of single values and entries the number of colours, a third of it:
        // 48 values make 16 entries.
        int32_t count, entries;
        bool hasMap;
    };
    // 0x10030 cut to 16 bits is 0x30, or 48. The upper limit is 256 entries of three values, hence
    // 768. Offset 4000 lies behind the end of these small files, and the parse still succeeds, so
    // it does not depend on the palette data being there.
    const Case cases[] = {
        {"16 entries", [](TiffBytes& t) { return t.shorts(320, std::vector<uint32_t>(48, 7)); }, 48, 16, true},
        {"two values make no palette", [](TiffBytes& t) { return t.shorts(320, {1, 2}); }, 0, 0, false},
        {"SHORT count keeps its low 16 bits", [](TiffBytes& t) { return t.rawEntry(320, 3, 0x10030, 4000); }, 48, 16, true},
        {"huge LONG count is held to 256 entries", [](TiffBytes& t) { return t.rawEntry(320, 4, 0xFFFFFFFFu, 4000); }, 768, 256, true},
        {"16-bit palette held to 256 entries", [](TiffBytes& t) { return t.rawEntry(320, 3, 3 * 65536 - 3, 4000); }, 768, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = parseBytes(pageWith(mm, [&](TiffBytes& t) { return std::vector<TiffEntry>{c.entry(t)}; }), 0);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(+out.directory->colorMapCount, c.count);
        EXPECT_EQ(+out.directory->colorMapEntries, c.entries);
        // The flag says that there is no map, so it has to be clear when hasMap is true.
        EXPECT_EQ((out.directory->flags & DIR_NO_COLORMAP) == 0, c.hasMap);
    }
}

TEST_P(ByteOrder, ExifPointerAsLongOrIfdTypeSetsTheFlag) {
    const bool mm = GetParam();
    // 4 is LONG, 13 is IFD and 3 is SHORT; all three are accepted for the pointer.
    for (uint16_t type : {uint16_t(4), uint16_t(13), uint16_t(3)}) {
        auto out = parseBytes(pageWith(mm, [&](TiffBytes& t) {
            return std::vector<TiffEntry>{t.rawEntry(34665, type, 1, 100)};
        }), 0);
        ASSERT_EQ(out.result, 1);
        EXPECT_NE(+out.directory->flags & DIR_EXIF, 0u) << "type " << type;
    }
    auto ascii = parseBytes(pageWith(mm, [](TiffBytes& t) {
        // The same pointer stored as type 2, ASCII, is skipped and leaves the flag clear.
        return std::vector<TiffEntry>{t.rawEntry(34665, 2, 1, 100)};
    }), 0);
    EXPECT_EQ(+ascii.directory->flags & DIR_EXIF, 0u);
    auto gps = parseBytes(pageWith(mm, [](TiffBytes& t) {
        // Type 13 was accepted for the EXIF tag above, so here it is the tag alone that keeps the
        // flag clear.
        return std::vector<TiffEntry>{t.rawEntry(34853, 13, 1, 100)};
    }), 0);
    EXPECT_EQ(+gps.directory->flags & DIR_EXIF, 0u) << "a GPS pointer is not EXIF";
}

TEST_P(ByteOrder, StripTables) {
    const bool mm = GetParam();
    // Marks a byte count that runs to the end of the file. That length is known only once the page
    // is built, so the loop below fills it in.
    constexpr uint32_t kToEnd = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::function<std::vector<TiffEntry>(TiffBytes&)> entries;
        std::vector<uint32_t> offsets, counts;
    };
    const Case cases[] = {
        {"LONG tables at offsets", [](TiffBytes& t) {
             // Three LONGs or four SHORTs do not fit in an entry, so these tables are read from
             // elsewhere in the file.
             return std::vector<TiffEntry>{t.longs(273, {100, 200, 300}), t.longs(279, {10, 20, 30})}; },
         {100, 200, 300}, {10, 20, 30}},
        {"SHORT tables at offsets", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.shorts(273, {100, 200, 300, 400}), t.shorts(279, {1, 2, 3, 4})}; },
         {100, 200, 300, 400}, {1, 2, 3, 4}},
        {"two SHORTs in the entry", [](TiffBytes& t) {
             // Both SHORTs lie in the entry's value field. Swapping it as one 4-byte number would
             // exchange them, so each has to be converted by itself.
             return std::vector<TiffEntry>{t.shorts(273, {0x1234, 0x4321}), t.shorts(279, {5, 6})}; },
         {0x1234, 0x4321}, {5, 6}},
        {"tiles fill the same tables", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(324, {100, 200}), t.longs(325, {7, 8}), t.longs(322, {16}),
                                           t.longs(323, {16})}; },
         {100, 200}, {7, 8}},
        // Missing or zero byte counts reach the next larger strip offset, or
        // the end of the file (kToEnd); offsets of 0 or past the file keep 0.
        {"one strip without byte counts", [](TiffBytes& t) {
             // Makes the file reach well past the strip offsets before the directory is added
             // behind them.
             t.padTo(400);
             return std::vector<TiffEntry>{t.longs(273, {100}), t.shorts(258, {8, 8, 8}), t.shorts(277, {3})}; },
         {100}, {kToEnd}},
        {"planar page without byte counts", [](TiffBytes& t) {
             t.padTo(400);
             // The first two strips end where the next one starts, 200 - 100 and 300 - 200; the
             // last runs to the end of the file.
             return std::vector<TiffEntry>{t.longs(273, {100, 200, 300}), t.shorts(284, {2}),
                                           t.shorts(258, {8, 8, 8}), t.shorts(277, {3})}; },
         {100, 200, 300}, {100, 100, kToEnd}},
        {"zero byte counts, strips in any order", [](TiffBytes& t) {
             t.padTo(400);
             // In ascending order the offsets are 100, 100, 200, 250 and 300. The strip at 200
             // ends at 250, which gives 50. The zero one at 100 skips its equal neighbour and ends
             // at 200, which gives 100. The strip at 300 has nothing larger behind it. The counts
             // 5 and 7 are given and stay.
             return std::vector<TiffEntry>{t.longs(273, {300, 100, 200, 100, 250}), t.longs(279, {0, 5, 0, 0, 7})}; },
         {300, 100, 200, 100, 250}, {kToEnd, 5, 50, 100, 7}},
        {"zero byte counts of missing strips", [](TiffBytes& t) {
             t.padTo(400);
             // The strip at 100 must not be measured up to 0x7000000, since that offset is outside
             // the file; it ends with the file instead.
             return std::vector<TiffEntry>{t.longs(273, {0, 100, 0x7000000}), t.longs(279, {0, 0, 0})}; },
         {0, 100, 0x7000000}, {0, kToEnd, 0}},
        {"fewer byte counts than offsets: the shorter table decides", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(273, {100, 200, 300}), t.longs(279, {10, 20})}; },
         {100, 200}, {10, 20}},
        {"more byte counts than offsets", [](TiffBytes& t) {
             return std::vector<TiffEntry>{t.longs(273, {100}), t.longs(279, {10, 20, 30})}; },
         {100}, {10}},
        {"a second StripOffsets entry replaces the first", [](TiffBytes& t) {
             // The table of the first entry has to be freed when the second one replaces it, which
             // the leak guard in the loop watches.
             return std::vector<TiffEntry>{t.longs(273, {1, 2}), t.longs(279, {10, 20}), t.longs(273, {5, 6})}; },
         {5, 6}, {10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoLeaks leaks;
        const std::vector<uint8_t> bytes = pageWith(mm, c.entries);
        auto out = parseBytes(bytes, 1);
        ASSERT_EQ(out.result, 1);
        const TiffDirectory& d = *out.directory;
        std::vector<uint32_t> counts = c.counts;
        // Turns the marker into a length: file size less the strip's own offset.
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i] == kToEnd) counts[i] = uint32_t(bytes.size()) - c.offsets[i];
        ASSERT_EQ(+d.stripCount, int32_t(c.offsets.size()));
        ASSERT_NE(+d.stripOffsets, nullptr);
        ASSERT_NE(+d.stripByteCounts, nullptr);
        // One element more than stripCount is compared, to cover the closing 0 of each table.
        EXPECT_EQ(std::vector<uint32_t>(d.stripOffsets, d.stripOffsets + d.stripCount + 1),
                  [&] { auto v = c.offsets; v.push_back(0); return v; }());
        EXPECT_EQ(std::vector<uint32_t>(d.stripByteCounts, d.stripByteCounts + d.stripCount + 1),
                  [&] { auto v = counts; v.push_back(0); return v; }());
        releaseOutcome(out);
    }
}

TEST_P(ByteOrder, QuickModeIgnoresBrokenStripTables) {
    const bool mm = GetParam();
    auto bytes = pageWith(mm, [](TiffBytes& t) {
        // 5000 LONGs from 0x7FFFFFF0 would run past 2^31, and the second count is the largest
        // possible. Either entry alone is unusable, yet the quick parse must still succeed.
        return std::vector<TiffEntry>{t.rawEntry(273, 4, 5000, 0x7FFFFFF0), t.rawEntry(279, 4, 0xFFFFFFFFu, 12)};
    });
    NoLeaks leaks;
    auto quick = parseBytes(bytes, 0);
    EXPECT_EQ(quick.result, 1);
    EXPECT_EQ(+quick.directory->stripOffsets, nullptr);
    auto full = parseBytes(bytes, 1);
    EXPECT_EQ(full.result, 0);
    EXPECT_EQ(+full.directory->stripOffsets, nullptr);
    EXPECT_EQ(+full.directory->stripByteCounts, nullptr);
}

TEST_P(ByteOrder, ValuesCarryOverBetweenPagesOfOneWalk) {
    const bool mm = GetParam();
    TiffBytes t(mm);
    // The second page is written first, because the first page needs its offset as the link to the
    // next directory.
    const uint32_t second = t.addIfd({t.shorts(256, {5}), t.shorts(257, {6}), t.longs(273, {8})});
    // Page 1 sets fields that page 2 leaves out, and three strips where page 2 has one.
    t.setFirstIfd(t.addIfd({t.shorts(256, {7}), t.shorts(257, {8}), t.shorts(262, {2}),
                            t.shorts(258, {8, 8, 8}), t.shorts(277, {3}), t.shorts(284, {2}),
                            t.longs(292, {1}), t.shorts(274, {3}), t.longs(273, {8, 9, 10})},
                           second));
    t.padTo(t.bytes.size() + 100);
    NoLeaks leaks;
    // The last argument asks for two pages, parsed one after the other into the same directory
    // record.
    auto out = parseBytes(t.bytes, 1, 0, 2);
    ASSERT_EQ(out.result, 1);
    ASSERT_EQ(out.pagesParsed, 2);
    const TiffDirectory& d = *out.directory;
    // Page 2 has its own width, which must replace the 7 of page 1.
    EXPECT_EQ(+d.width, 5);
    EXPECT_EQ(+d.photometric, 2) << "kept from page 1";
    EXPECT_EQ(+d.planarConfig, 2);
    EXPECT_EQ(+d.t4Options, 1);
    // Page 1 had orientation 3. Were it kept, page 2 would be turned although it has no such
    // entry.
    EXPECT_EQ(+d.orientation, 1) << "reset for each page";
    EXPECT_EQ(+d.flags & DIR_REORIENT, 0u);
    // The three-strip table of page 1 must be gone by now. releaseOutcome receives only the final
    // record, so the parser or the page walk has to free the earlier tables.
    EXPECT_EQ(+d.stripCount, 1);
    releaseOutcome(out);
}

}  // namespace
