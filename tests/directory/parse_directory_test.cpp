// The IFD parser against hand-made directories, in both byte orders.
#include <gtest/gtest.h>

#include "directory_helpers.h"

using namespace vxtest;

namespace {

// A plain page: 8-bit grey, one strip of w*h bytes, plus extra entries.
std::vector<uint8_t> page(bool motorola, uint32_t w, uint32_t h, std::vector<TiffEntry> extra = {},
                          bool withStrips = true) {
    TiffBytes t(motorola);
    const uint32_t data = t.append(std::vector<uint8_t>(size_t(w) * h, 0x55));
    std::vector<TiffEntry> e = {t.longs(256, {w}), t.shorts(257, {h}), t.shorts(258, {8}),
                                t.shorts(262, {1})};
    if (withStrips) {
        e.push_back(t.longs(273, {data}));
        e.push_back(t.longs(278, {h}));
        e.push_back(t.longs(279, {w * h}));
    }
    for (auto& x : extra) e.push_back(x);
    t.setFirstIfd(t.addIfd(e));
    t.padTo(t.bytes.size() + 64);
    return t.bytes;
}

class ByteOrder : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Both, ByteOrder, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

TEST_P(ByteOrder, PlainPageParsesInBothModes) {
    NoLeaks leaks;
    for (int full : {0, 1}) {
        auto out = parseBytes(page(GetParam(), 300, 7), full);
        ASSERT_EQ(out.header, 1);
        ASSERT_EQ(out.result, 1);
        const TiffDirectory& d = *out.directory;
        EXPECT_EQ(d.width, 300);
        EXPECT_EQ(d.height, 7);
        EXPECT_EQ(d.imageWidth, 300);
        EXPECT_EQ(d.rowWidth, 300);
        EXPECT_EQ(d.bitsPerPixel, 8);
        EXPECT_EQ(d.photometric, 1);
        EXPECT_EQ(d.compression, 1);
        EXPECT_EQ(d.flags, uint32_t(DIR_NO_COLORMAP));
        if (full) {
            ASSERT_NE(d.stripOffsets, nullptr);
            EXPECT_EQ(d.stripCount, 1);
            EXPECT_EQ(d.stripOffsets[0], 8u);
            EXPECT_EQ(d.stripOffsets[1], 0u);
            EXPECT_EQ(d.stripByteCounts[0], 2100u);
            EXPECT_EQ(d.rowsPerStrip, 7);
        } else {
            EXPECT_EQ(d.stripOffsets, nullptr);
        }
        releaseOutcome(out);
    }
}

}  // namespace
