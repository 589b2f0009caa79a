// The pictures the benchmarks code and decode, made deterministically: an RGB
// photograph and two bilevel pages (text, and a dithered photograph).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxbench {

// Packed rows, most significant bit first for 1-bit pictures; RGB bytes for
// 24-bit ones.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;  // 1 or 24
    std::vector<uint8_t> pixels;
    std::string origin;  // how it was made, for the report

    uint32_t rowBytes() const { return (static_cast<uint32_t>(width) * bits + 7) / 8; }
    const uint8_t* row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * rowBytes(); }
};

// 3072 x 2048: tiles of a corpus photograph when corpusDir holds one that
// libtiff reads, else a synthetic scene (gradients, hard-edged shapes, noise).
Picture makePhotograph(const std::string& corpusDir);

// 2480 x 3508 (A4 at 300 dpi): lines of word-like glyph runs in margins.
Picture makeTextPage();

// 2480 x 3508: the photograph's luminance, scaled and error-diffused. The
// worst case for run-length fax codes: very short runs everywhere.
Picture makeDitheredPage(const Picture& photograph);

}  // namespace vxbench
