// The Modified Huffman encoder against libtiff's decoder.
#include <tiffio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/modified_huffman/mh_encoder.h"
#include "libtiff_harness.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

// libtiff reads our rows, one per strip, back to the same pixels.
TEST(MhEncoder, LibtiffDecodesOurRows) {
    vxtest::TempDir dir;
    vxtest::LibtiffDiagnostics diagnostics;
    // The widths sit on both sides of a byte edge and of 64, where a make-up code is first needed;
    // 5000 and 9000 let a solid row exceed 2623, so the 2560 make-up code comes up, three times
    // over for 9000.
    for (int32_t width : {1, 7, 8, 9, 63, 64, 65, 1728, 2000, 2561, 5000, 9000}) {
        SCOPED_TRACE(width);
        const int32_t rowBytes = (width + 7) / 8;
        const int32_t height = 24;
        std::vector<uint8_t> pixels;
        for (int32_t y = 0; y < height; ++y) {
            std::vector<uint8_t> row(size_t(rowBytes), 0);
            const std::vector<uint8_t> noise = vxtest::randomBytes(size_t(rowBytes), uint32_t(y * 31 + width));
            // Pattern 5 matches no branch below and leaves the row all white; 24 rows run through
            // the six patterns four times.
            const int32_t pattern = y % 6;
            for (int32_t i = 0; i < rowBytes; ++i) {
                if (pattern == 0) row[size_t(i)] = noise[size_t(i)];
                if (pattern == 1) row[size_t(i)] = 0xFF;
                // & binds tighter than ?:, so a byte turns fully black when the two noise bytes
                // share a set bit, giving runs in multiples of 8. The modulo wraps the last byte
                // to the first, which also covers one-byte rows.
                if (pattern == 2) row[size_t(i)] = noise[size_t(i)] & noise[size_t((i + 1) % rowBytes)] ? 0xFF : 0;
                if (pattern == 3) row[size_t(i)] = i < rowBytes / 2 ? 0 : 0xFF;
                // Alternating single pixels, white first: the shortest runs possible.
                if (pattern == 4) row[size_t(i)] = 0x55;
            }
            // Padding bits past the width are not part of the image.
            if (width % 8) row[size_t(rowBytes - 1)] &= uint8_t(0xFF << (8 - width % 8));
            pixels.insert(pixels.end(), row.begin(), row.end());
        }
        MhEncoder encoder{};
        // Start must come before the buffer is allocated, since outputCapacity is read from the
        // encoder next. Flag 0 makes 1 bits black, matching PHOTOMETRIC_MINISWHITE below.
        mhEncoderStart(&encoder, width, 0);
        std::vector<uint8_t> output(size_t(encoder.outputCapacity));
        encoder.output = output.data();
        std::vector<std::vector<uint8_t>> strips;
        for (int32_t y = 0; y < height; ++y) {
            // Back to the start of the buffer, so the slice copied below is this row's strip
            // alone.
            encoder.outputLength = 0;
            mhEncodeRow(&encoder, pixels.data() + size_t(y) * size_t(rowBytes), rowBytes, y);
            strips.emplace_back(output.begin(), output.begin() + encoder.outputLength);
        }
        const std::string path = dir.file("mh.tif");
        ASSERT_TRUE(codectest::writeRawStrips(path, uint32_t(width), uint32_t(height), 1, PHOTOMETRIC_MINISWHITE,
                                              COMPRESSION_CCITTRLE, 1, strips));
        // Whole bytes are compared, padding bits included.
        EXPECT_TRUE(vxtest::readScanlines(path) == pixels);
    }
    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
}

// Rows whose runs take every length from 1 to 2700 in both colours, so that
// every terminating and make-up code of both tables is used; libtiff must
// read them back exactly.
TEST(MhEncoder, LibtiffReadsEveryCode) {
    vxtest::TempDir dir;
    vxtest::LibtiffDiagnostics diagnostics;
    constexpr int32_t width = 8000, rowBytes = width / 8;
    std::vector<std::vector<int32_t>> rows(1);
    int32_t used = 0;
    // Adds a white run and a black run of the same length, so each row still begins white and
    // alternates. A length above 4000 would not fit even a fresh row.
    auto addPair = [&](int32_t length) {
        // Lengths 1 to 88 fill 7832 pixels; 89 would reach 8010, so the first row closes with 168
        // white.
        if (used + 2 * length > width) {
            rows.back().push_back(width - used);  // white to the end of the row
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back(length);
        rows.back().push_back(length);
        used += 2 * length;
    };
    for (int32_t length = 1; length <= 2700; ++length) addPair(length);
    // 3999 takes two make-up codes in each colour: 2560, then 1408, then terminating 31. It leaves
    // 2 white pixels for the closing run.
    addPair(3999);
    rows.back().push_back(width - used);

    std::vector<uint8_t> pixels;
    for (const auto& runs : rows) {
        std::vector<uint8_t> row(rowBytes, 0);
        int32_t x = 0;
        bool black = false;
        for (int32_t r : runs) {
            // x carries on from run to run, and each row's runs add up to exactly width, so the
            // writes stay inside the row.
            for (int32_t i = 0; i < r; ++i, ++x)
                if (black) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            black = !black;
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }

    MhEncoder encoder{};
    mhEncoderStart(&encoder, width, 0);
    std::vector<uint8_t> output(size_t(encoder.outputCapacity));
    encoder.output = output.data();
    std::vector<std::vector<uint8_t>> strips;
    for (size_t y = 0; y < rows.size(); ++y) {
        encoder.outputLength = 0;
        mhEncodeRow(&encoder, pixels.data() + y * rowBytes, rowBytes, int32_t(y));
        strips.emplace_back(output.begin(), output.begin() + encoder.outputLength);
    }
    const std::string path = dir.file("codes.tif");
    ASSERT_TRUE(codectest::writeRawStrips(path, width, uint32_t(rows.size()), 1, PHOTOMETRIC_MINISWHITE,
                                          COMPRESSION_CCITTRLE, 1, strips));
    EXPECT_TRUE(vxtest::readScanlines(path) == pixels);
    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
}
