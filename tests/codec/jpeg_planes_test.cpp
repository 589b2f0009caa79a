// The planes of a JPEG stream put side by side into pixels, the vectors and
// the plain loop together, against the rule: pixel x holds sample x of each
// plane in turn, and nothing past the last pixel is written. The widths end
// a row before, on and after a vector's end.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "codec/jpeg/plane_interleave.h"
#include "support/test_support.h"

TEST(JpegPlanes, InterleaveMatchesTheRule) {
    constexpr uint8_t kUntouched = 0xA5;
    for (uint32_t count : {3u, 4u}) {
        for (uint32_t pixels : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 48u, 70u, 333u}) {
            SCOPED_TRACE(::testing::Message() << count << " planes, " << pixels << " pixels");
            std::vector<std::vector<uint8_t>> planes;
            const uint8_t* rows[4] = {};
            for (uint32_t c = 0; c < count; ++c) planes.push_back(vxtest::randomBytes(pixels + 1, 17 * pixels + c));
            for (uint32_t c = 0; c < count; ++c) rows[c] = planes[c].data();
            std::vector<uint8_t> expected(size_t(pixels) * count);
            for (uint32_t x = 0; x < pixels; ++x)
                for (uint32_t c = 0; c < count; ++c) expected[size_t(x) * count + c] = planes[c][x];
            std::vector<uint8_t> out(expected.size() + 16, kUntouched);
            interleavePlanes(rows, count, pixels, out.data());
            EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(expected.size()), out.end()),
                      std::vector<uint8_t>(16, kUntouched))
                << "wrote past the pixels";
            out.resize(expected.size());
            EXPECT_EQ(out, expected);
        }
    }
}
