// The pictures the benchmarks code and decode, made deterministically: an RGB
// photograph and its grey and alpha forms, bilevel pages (dense text, a
// mostly white document, a dithered photograph) and the easy 8-bit data that
// scans and graphics give (grey scans of pages, palette graphics).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxbench {

// Packed rows, most significant bit first for 1-bit pictures (1 is black);
// interleaved 8-bit samples otherwise.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 0;     // a pixel: 1, 8, 16, 24 or 32
    int32_t samples = 1;  // 1 bilevel, grey or palette; 2 grey and alpha; 3 RGB; 4 RGB and alpha
    std::vector<uint16_t> colorMap;  // palette pictures: 256 reds, 256 greens, 256 blues; else empty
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

// A page of A4 (2480 x 3508) or A0 (9933 x 14043) at 300 dpi, mostly white
// as office documents are: wide margins, paragraphs of text lines, a heading
// and a few horizontal rules.
struct PageSize {
    int32_t width;
    int32_t height;
};
constexpr PageSize kA4 = {2480, 3508};
constexpr PageSize kA0 = {9933, 14043};
Picture makeDocumentPage(PageSize size);

// A bilevel page as a scanner delivers it in 8-bit grey: white paper, dark
// ink, and edges softened by the scanner's blur.
Picture greyScanOf(const Picture& page);

// A bilevel page stored as 8-bit grey: every pixel 0 or 255.
Picture greyBytesOf(const Picture& page);

// 3072 x 2048 with a 256-entry palette: flat backgrounds, panels, bars, discs
// and lines in a few colours, as charts and diagrams are.
Picture makePaletteGraphics();

// The photograph's luminance, 8-bit grey.
Picture greyOf(const Picture& photograph);

// The picture (grey or RGB) with an alpha sample: opaque in the middle,
// fading out towards the corners.
Picture withAlphaOf(const Picture& picture);

// 2480 x 3508: the photograph's luminance, scaled and error-diffused. The
// worst case for run-length fax codes: very short runs everywhere.
Picture makeDitheredPage(const Picture& photograph);

}  // namespace vxbench
