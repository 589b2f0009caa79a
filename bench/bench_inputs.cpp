/*
 * Draws each benchmark picture into a Picture held in memory, using integer patterns and a seeded
 * generator. The page makers build a set of glyph masks first and then stamp them in lines, while
 * the derived forms (grey, alpha, scanned, dithered) are computed pixel by pixel from a finished
 * picture. Every drawing routine that needs chance takes its numbers from one Random local to the
 * picture, so the order of draws is part of the result. Adding, dropping or moving a draw changes
 * everything drawn after it in that picture, and rates measured before and after no longer
 * compare.
 */
#include "bench_inputs.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vxbench {

namespace {

constexpr int32_t kPhotoWidth = 3072;
constexpr int32_t kPhotoHeight = 2048;
constexpr int32_t kPageWidth = 2480;
constexpr int32_t kPageHeight = 3508;

// A fixed sequence: every run makes the same pictures.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint32_t next() {
        // A SplitMix64 step: the state only moves by a fixed increment and the mixing works on a
        // copy, so a value depends on nothing but the seed and the number of earlier draws.
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
    // Gives 0 to n - 1. n must be above 0, since the remainder by 0 is undefined.
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }

private:
    uint64_t state_;
};

uint8_t clampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Reads a page as 8-bit RGBA rows, top row first.
bool readRgba(const std::string& path, std::vector<uint32_t>& rgba, uint32_t& width, uint32_t& height) {
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // A field that libtiff cannot give leaves the caller's 0 in place and fails here. The lower
    // bound also keeps zero out of the divisions by w and h in the tiling, and the upper one caps
    // the buffer at 8192 x 8192 x 4 bytes, 256 MiB.
    bool ok = width >= 64 && height >= 64 && width <= 8192 && height <= 8192;
    if (ok) {
        rgba.assign(static_cast<size_t>(width) * height, 0);
        ok = TIFFReadRGBAImageOriented(tif, width, height, rgba.data(), ORIENTATION_TOPLEFT, 0) == 1;
    }
    TIFFClose(tif);
    return ok;
}

// Tiles mirrored at every seam, so that the picture has no hard tile edges.
bool tileCorpusPhotograph(const std::string& corpusDir, Picture& picture) {
    static const char* const kCandidates[] = {"b/pc260001.tif", "b/tiled-rect-rgb-u8.tif", "b/quad-lzw.tif"};
    // The first candidate that reads wins, so the order of the names decides which photograph is
    // used. The picture is not touched until a read has succeeded.
    for (const char* name : kCandidates) {
        std::vector<uint32_t> rgba;
        uint32_t w = 0, h = 0;
        const std::string path = corpusDir + "/" + name;
        if (!readRgba(path, rgba, w, h)) continue;
        for (int32_t y = 0; y < picture.height; ++y) {
            uint32_t sy = static_cast<uint32_t>(y) % h;
            // Odd tiles run backwards. With h = 100, rows 98, 99, 100, 101 take source rows 98,
            // 99, 99, 98, so both sides of the seam show the same row.
            if ((static_cast<uint32_t>(y) / h) % 2) sy = h - 1 - sy;
            uint8_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.rowBytes();
            for (int32_t x = 0; x < picture.width; ++x) {
                uint32_t sx = static_cast<uint32_t>(x) % w;
                if ((static_cast<uint32_t>(x) / w) % 2) sx = w - 1 - sx;
                const uint32_t p = rgba[static_cast<size_t>(sy) * w + sx];
                out[3 * x] = static_cast<uint8_t>(TIFFGetR(p));
                out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
                out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(p));
            }
        }
        picture.origin = "tiles of corpus " + std::string(name);
        return true;
    }
    return false;
}

// Sky and ground gradients, shaded discs and boxes with hard edges, and
// sensor-like noise on top.
void syntheticPhotograph(Picture& picture) {
    Random random(20261222);
    const int32_t w = picture.width, h = picture.height;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.rowBytes();
        for (int32_t x = 0; x < w; ++x) {
            // The horizon is a sawtooth: at height 2048 the sky ends at row 819 where x is a
            // multiple of 700 and slopes to row 888 before it jumps back.
            const bool sky = y < h * 2 / 5 + (x % 700) / 10;
            const int32_t t = sky ? y * 160 / h : (h - y) * 200 / h;
            out[3 * x] = clampByte(sky ? 90 + t / 2 : 60 + t / 3 + x * 20 / w);
            out[3 * x + 1] = clampByte(sky ? 140 + t / 3 : 90 + t / 2);
            out[3 * x + 2] = clampByte(sky ? 230 - t / 4 : 40 + t / 5);
        }
    }
    for (int32_t shape = 0; shape < 60; ++shape) {
        // Declarators are initialised left to right, so cx is drawn before cy. As arguments of one
        // call the draws would have no fixed order, and the picture could differ between
        // compilers.
        const int32_t cx = random.below(w), cy = random.below(h);
        const int32_t radius = 40 + random.below(260);
        const int32_t r = random.below(256), g = random.below(256), b = random.below(256);
        const bool disc = random.below(2) == 0;
        for (int32_t y = std::max(0, cy - radius); y < std::min(h, cy + radius); ++y) {
            uint8_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.rowBytes();
            for (int32_t x = std::max(0, cx - radius); x < std::min(w, cx + radius); ++x) {
                const int32_t dx = x - cx, dy = y - cy;
                const int32_t d2 = dx * dx + dy * dy;
                // Boxes keep their corners. Later shapes paint over earlier ones, which gives hard
                // edges between unrelated colours.
                if (disc && d2 > radius * radius) continue;
                // Light from the upper left.
                const int32_t shade = disc ? 40 - 80 * (dx + dy) / (2 * radius) : (dy * 30) / radius;
                // The shade can leave the byte range: at the upper left rim of a disc, dx and dy
                // near -0.7 x radius give about 40 + 56 = 96 on top of a base of up to 255.
                out[3 * x] = clampByte(r + shade);
                out[3 * x + 1] = clampByte(g + shade);
                out[3 * x + 2] = clampByte(b + shade);
            }
        }
    }
    // Each sample gets its own noise of -4 to 4, so the three channels of a pixel vary
    // independently. It goes on last, over gradients and shapes alike, and leaves few exact
    // repeats for a compressor to find.
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const int32_t noise = static_cast<int32_t>(random.next() % 9) - 4;
        picture.pixels[i] = clampByte(picture.pixels[i] + noise);
    }
    picture.origin = "synthetic scene";
}

// Clips to the page, so callers may draw across an edge. It only sets bits and never clears them,
// so overlapping strokes stay black. For x = 10 it sets 0x80 >> 2 = 0x20 in byte 1 of the row.
void setPixel(Picture& page, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;
    page.pixels[static_cast<size_t>(y) * page.rowBytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// A glyph: a few strokes in a box of glyphWidth x capHeight.
struct Glyph {
    int32_t width;
    std::vector<uint8_t> mask;  // width x kCapHeight
};

constexpr int32_t kCapHeight = 30;
constexpr int32_t kStroke = 4;

// Lays one to three strokes into an empty mask. The same kind may come up twice, and overlaps do
// no harm because a cell is only ever set to 1.
Glyph makeGlyph(Random& random) {
    Glyph g;
    g.width = 14 + random.below(12);
    g.mask.assign(static_cast<size_t>(g.width) * kCapHeight, 0);
    // Clamps to the mask, so a stroke cannot write outside it.
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = std::max(0, y0); y < std::min(kCapHeight, y1); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(g.width, x1); ++x) g.mask[y * g.width + x] = 1;
    };
    const int32_t strokes = 1 + random.below(3);
    // top is 0 or 10, and every stroke stays below it. A mid bar then covers rows 13 to 16 or rows
    // 18 to 21.
    const int32_t top = random.below(2) ? 0 : kCapHeight / 3;  // ascender or x-height
    for (int32_t s = 0; s < strokes; ++s) {
        switch (random.below(5)) {
            case 0: fill(0, top, kStroke, kCapHeight); break;                            // left stem
            case 1: fill(g.width - kStroke, top, g.width, kCapHeight); break;            // right stem
            case 2: fill(0, kCapHeight - kStroke, g.width, kCapHeight); break;          // base bar
            case 3: fill(0, (top + kCapHeight) / 2 - 2, g.width, (top + kCapHeight) / 2 + 2); break;  // mid bar
            default: {  // bowl
                const float cx = g.width / 2.0f, cy = (top + kCapHeight) / 2.0f;
                const float rx = g.width / 2.0f, ry = (kCapHeight - top) / 2.0f;
                for (int32_t y = top; y < kCapHeight; ++y)
                    for (int32_t x = 0; x < g.width; ++x) {
                        // The 0.5 takes the centre of the cell. d is the squared distance scaled
                        // to the ellipse, so 0.45 to 1 leaves a ring whose inner edge lies at
                        // about 0.67 of the radius.
                        const float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
                        const float d = nx * nx + ny * ny;
                        if (d <= 1.0f && d >= 0.45f) g.mask[y * g.width + x] = 1;
                    }
            }
        }
    }
    return g;
}


// Words of 2 to 9 random glyphs from x until end, standing on row base.
void drawWords(Picture& page, const std::vector<Glyph>& glyphs, Random& random, int32_t x, int32_t end,
               int32_t base) {
    // The limit is tested only where a glyph starts. One begun at end - 1 is drawn whole and, at
    // the greatest width of 25, runs 24 pixels past end.
    while (x < end) {
        const int32_t letters = 2 + random.below(8);
        for (int32_t l = 0; l < letters && x < end; ++l) {
            const Glyph& g = glyphs[random.below(static_cast<int32_t>(glyphs.size()))];
            // Mask row 0 lands on base - 30 and the last on base - 1, so base itself is the first
            // row under the text.
            for (int32_t y = 0; y < kCapHeight; ++y)
                for (int32_t gx = 0; gx < g.width; ++gx)
                    if (g.mask[y * g.width + gx]) setPixel(page, x + gx, base - kCapHeight + y);
            x += g.width + 4;
        }
        // Adds to the 4 pixels already left after the last glyph, which makes the space between
        // words 20 pixels.
        x += 16;
    }
}

// A black box [x0, x1) x [y0, y1) on a bilevel page.
void fillBox(Picture& page, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) setPixel(page, x, y);
}

Picture blankPicture(int32_t width, int32_t height, int32_t bits, int32_t samples, const std::string& origin) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.bits = bits;
    picture.samples = samples;
    // rowBytes() works from width and bits, so both must be set before this. Zero means white on a
    // bilevel page but black in 8-bit grey, and palette entry 0 in a palette picture.
    picture.pixels.assign(static_cast<size_t>(picture.rowBytes()) * height, 0);
    picture.origin = origin;
    return picture;
}

// Anything outside the page counts as white, which lets greyScanOf look at all eight neighbours of
// an edge pixel without a special case.
bool blackAt(const Picture& page, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= page.width || y >= page.height) return false;
    return (page.row(y)[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

Picture makePhotograph(const std::string& corpusDir) {
    Picture picture;
    picture.width = kPhotoWidth;
    picture.height = kPhotoHeight;
    picture.bits = 24;
    picture.samples = 3;
    picture.pixels.assign(static_cast<size_t>(picture.rowBytes()) * picture.height, 0);
    if (corpusDir.empty() || !tileCorpusPhotograph(corpusDir, picture)) syntheticPhotograph(picture);
    return picture;
}

Picture makeTextPage() {
    Picture page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.bits = 1;
    page.pixels.assign(static_cast<size_t>(page.rowBytes()) * page.height, 0);
    page.origin = "synthetic text";
    Random random(4242);
    std::vector<Glyph> glyphs;
    for (int32_t i = 0; i < 60; ++i) glyphs.push_back(makeGlyph(random));

    // A pitch of 52 rows under glyphs 30 rows high leaves 22 white rows between lines.
    const int32_t left = 250, right = kPageWidth - 250, lineGap = 52;
    for (int32_t base = 320; base + lineGap < kPageHeight - 300; base += lineGap) {
        // Skips one line and leaves it white. The draw is made for every line, the skipped ones
        // included.
        if (random.below(9) == 0) continue;  // a paragraph break
        // About one line in six stops early. Its end may fall left of an indented start, and then
        // drawWords draws nothing.
        const int32_t end = random.below(6) == 0 ? left + random.below(right - left) : right;
        drawWords(page, glyphs, random, left + (random.below(8) == 0 ? 80 : 0), end, base);
    }
    return page;
}

// The photograph must be interleaved 8-bit RGB, since the source is stepped three bytes a pixel.
Picture makeDitheredPage(const Picture& photograph) {
    Picture page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.bits = 1;
    page.pixels.assign(static_cast<size_t>(page.rowBytes()) * page.height, 0);
    page.origin = "error-diffused photograph";
    // Floyd-Steinberg over the luminance, two rows of errors at a time.
    std::vector<int32_t> current(page.width + 2, 0), next(page.width + 2, 0);
    // Entry x + 1 of the error rows belongs to pixel x. The spare entry at either end takes what
    // falls off the page, so the first and last columns need no test.
    for (int32_t y = 0; y < page.height; ++y) {
        // Takes the nearest source row at or above: the last one, 3507, maps to 3507 x 2048 / 3508
        // = 2047, which is still inside the photograph.
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * photograph.height / page.height);
        const uint8_t* source = photograph.row(sy);
        // After the swap below, next holds the errors of the row just finished, which must not be
        // added a second time.
        std::fill(next.begin(), next.end(), 0);
        for (int32_t x = 0; x < page.width; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * photograph.width / page.width);
            const uint8_t* p = source + 3 * sx;
            const int32_t luma = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
            // Errors are stored in sixteenths and divided only here, so shares from several
            // neighbours are summed before rounding. A luma of 100 shown as black passes on 700,
            // 300, 500 and 100, in all 1600 = 16 x 100, and the pixel to its right gains 700 / 16
            // = 43.
            const int32_t value = luma + current[x + 1] / 16;
            const int32_t shown = value < 128 ? 0 : 255;
            if (shown == 0) setPixel(page, x, y);  // black
            const int32_t error = value - shown;
            current[x + 2] += error * 7;
            next[x] += error * 3;
            next[x + 1] += error * 5;
            next[x + 2] += error;
        }
        std::swap(current, next);
    }
    return page;
}

Picture makeDocumentPage(PageSize size) {
    Picture page = blankPicture(size.width, size.height, 1, 1,
                                size.width == kA0.width ? "synthetic document, A0" : "synthetic document, A4");
    // The seed depends on the size, so the two page sizes get different glyphs and text, each the
    // same on every run.
    Random random(static_cast<uint64_t>(size.width) * 7919 + size.height);
    std::vector<Glyph> glyphs;
    for (int32_t i = 0; i < 60; ++i) glyphs.push_back(makeGlyph(random));

    constexpr int32_t kPitch = 64;  // one and a half line spacing
    constexpr int32_t kRule = 4;
    // On A4 the text runs from column 372 to 2108, and top and bottom are rows 389 and 3158.
    const int32_t left = size.width * 3 / 20, right = size.width - left;
    const int32_t top = size.height / 9, bottom = size.height - size.height / 10;
    // A heading and a rule under it.
    int32_t base = top + kCapHeight;
    drawWords(page, glyphs, random, left, left + (right - left) / 3, base);
    base += kPitch / 2;
    fillBox(page, left, base, right, base + kRule);
    base += 2 * kPitch;
    // Paragraphs with a blank line between them, their last line short, and
    // a rule after every fifth.
    for (int32_t paragraph = 1; base < bottom - 3 * kPitch; ++paragraph) {
        // Three to nine lines, cut short when the body reaches its lower limit. That limit, three
        // pitches above bottom, keeps text and rules clear of the footer.
        const int32_t lines = 3 + random.below(7);
        for (int32_t l = 0; l < lines && base < bottom - 3 * kPitch; ++l, base += kPitch) {
            // The last line of a paragraph ends at 20 to 80 percent of the text width; the others
            // fall up to 59 pixels short of the right margin, for a ragged edge.
            const int32_t end = l + 1 == lines ? left + (right - left) * (2 + random.below(7)) / 10
                                               : right - random.below(60);
            drawWords(page, glyphs, random, left, end, base);
        }
        base += kPitch;
        if (paragraph % 5 == 0) {
            // base is already two pitches below the last line, so the rule sits in the blank line,
            // 64 rows under that text. The extra half pitch then puts the tops of the next glyphs
            // 130 rows under it, clear of the rule.
            fillBox(page, left, base - kPitch, right, base - kPitch + kRule);
            base += kPitch / 2;
        }
    }
    // A footer under a rule.
    fillBox(page, left, bottom - kPitch, right, bottom - kPitch + kRule);
    drawWords(page, glyphs, random, right - (right - left) / 5, right, bottom);
    return page;
}

Picture greyScanOf(const Picture& page) {
    constexpr int32_t kInk = 20;  // the darkest grey the scan gives
    constexpr int32_t kWeights[3] = {1, 2, 1};
    Picture grey = blankPicture(page.width, page.height, 8, 1, page.origin + ", scanned to grey");
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t* out = grey.pixels.data() + static_cast<size_t>(y) * grey.rowBytes();
        for (int32_t x = 0; x < page.width; ++x) {
            // The weights are the product of 1 2 1 in both directions and sum to 16. Full cover
            // gives 255 - 235 = 20. Along a straight edge the black pixel has cover 12 and becomes
            // 79, and the white one beside it has cover 4 and becomes 197.
            int32_t cover = 0;  // 0 to 16
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (blackAt(page, x + dx, y + dy)) cover += kWeights[dy + 1] * kWeights[dx + 1];
            out[x] = static_cast<uint8_t>(255 - cover * (255 - kInk) / 16);
        }
    }
    return grey;
}

Picture greyBytesOf(const Picture& page) {
    Picture grey = blankPicture(page.width, page.height, 8, 1, page.origin + ", stored as 8-bit grey");
    for (int32_t y = 0; y < page.height; ++y) {
        uint8_t* out = grey.pixels.data() + static_cast<size_t>(y) * grey.rowBytes();
        for (int32_t x = 0; x < page.width; ++x) out[x] = blackAt(page, x, y) ? 0 : 255;
    }
    return grey;
}

namespace {

// Red, green, blue of the graphics' colours; entry 0 is the background.
constexpr uint8_t kGraphicsColours[][3] = {
    {246, 246, 242}, {31, 119, 180}, {255, 127, 14}, {44, 160, 44},  {214, 39, 40},  {148, 103, 189},
    {140, 86, 75},   {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}, {220, 220, 220},
    {255, 255, 255}, {60, 60, 60},   {0, 0, 0},     {255, 221, 87},
};
constexpr int32_t kGraphicsColourCount = sizeof kGraphicsColours / sizeof kGraphicsColours[0];
// These are positions in the table above, so reordering it means changing them too. Entries 1 to
// 10 are the colours that bars and discs draw from.
constexpr uint8_t kGridColour = 11, kPanelColour = 12, kBorderColour = 13, kInkColour = 14;

// A box [x0, x1) x [y0, y1) of one palette index, clipped to the picture.
void fillIndex(Picture& p, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t index) {
    x0 = std::max(0, x0);
    x1 = std::min(p.width, x1);
    // An empty span must leave here, because std::fill needs its first pointer not to lie past its
    // last. An empty range of rows just ends the loop.
    if (x0 >= x1) return;
    for (int32_t y = std::max(0, y0); y < std::min(p.height, y1); ++y) {
        uint8_t* row = p.pixels.data() + static_cast<size_t>(y) * p.width;
        std::fill(row + x0, row + x1, index);
    }
}

}  // namespace

Picture makePaletteGraphics() {
    Picture p = blankPicture(kPhotoWidth, kPhotoHeight, 8, 1, "synthetic charts");
    p.colorMap.assign(3 * 256, 0);
    // Colour map entries have 16 bits, and 257 stretches 0 to 255 exactly over 0 to 65535: 246
    // becomes 63222. All reds come first, then greens, then blues.
    for (int32_t i = 0; i < kGraphicsColourCount; ++i)
        for (int32_t c = 0; c < 3; ++c) p.colorMap[c * 256 + i] = static_cast<uint16_t>(kGraphicsColours[i][c] * 257);
    Random random(5150);
    // Panels in a 3 x 2 grid, each a chart: a grid, bars or discs, an axis.
    constexpr int32_t kColumns = 3, kRows = 2, kGap = 48;
    // Gives panels of 960 x 952. Three columns of 960 + 48 and the first gap add up to the full
    // 3072.
    const int32_t panelWidth = (p.width - kGap) / kColumns - kGap, panelHeight = (p.height - kGap) / kRows - kGap;
    for (int32_t row = 0; row < kRows; ++row)
        for (int32_t column = 0; column < kColumns; ++column) {
            const int32_t x0 = kGap + column * (panelWidth + kGap), y0 = kGap + row * (panelHeight + kGap);
            const int32_t x1 = x0 + panelWidth, y1 = y0 + panelHeight;
            // Painted 3 pixels larger than the panel, which then covers all but a thin frame.
            // Drawing runs from back to front: border, panel, grid lines, data, axes.
            fillIndex(p, x0 - 3, y0 - 3, x1 + 3, y1 + 3, kBorderColour);
            fillIndex(p, x0, y0, x1, y1, kPanelColour);
            for (int32_t y = y0 + 80; y < y1 - 60; y += 120) fillIndex(p, x0 + 60, y, x1 - 30, y + 2, kGridColour);
            if ((row + column) % 2 == 0) {
                const int32_t bars = 5 + random.below(8);
                // With 12 bars the step is 840 / 12 = 70, and each bar is 50 wide with a gap of
                // 20. The tallest, 811 rows, still starts 81 rows below the panel's top.
                const int32_t step = (panelWidth - 120) / bars;
                for (int32_t b = 0; b < bars; ++b) {
                    const int32_t height = 60 + random.below(panelHeight - 200);
                    const uint8_t colour = static_cast<uint8_t>(1 + (b % 10));
                    fillIndex(p, x0 + 80 + b * step, y1 - 60 - height, x0 + 60 + (b + 1) * step, y1 - 60, colour);
                }
            } else {
                for (int32_t d = 0; d < 6; ++d) {
                    // The radius is at most 219, so the ranges drawn for the centre stay positive
                    // and the whole disc lies within its panel. The pixel writes below rely on
                    // that, as they do not clip.
                    const int32_t radius = 30 + random.below(std::min(panelWidth, panelHeight) / 5);
                    const int32_t cx = x0 + radius + random.below(panelWidth - 2 * radius);
                    const int32_t cy = y0 + radius + random.below(panelHeight - 2 * radius);
                    const uint8_t colour = static_cast<uint8_t>(1 + random.below(10));
                    for (int32_t y = cy - radius; y < cy + radius; ++y)
                        for (int32_t x = cx - radius; x < cx + radius; ++x)
                            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                                p.pixels[static_cast<size_t>(y) * p.width + x] = colour;
                }
            }
            fillIndex(p, x0 + 60, y0 + 40, x0 + 63, y1 - 60, kInkColour);  // axes
            fillIndex(p, x0 + 60, y1 - 63, x1 - 30, y1 - 60, kInkColour);
        }
    return p;
}

Picture greyOf(const Picture& photograph) {
    Picture grey = blankPicture(photograph.width, photograph.height, 8, 1, photograph.origin + ", luminance");
    const size_t pixels = static_cast<size_t>(photograph.width) * photograph.height;
    // One running index serves both pictures because neither 24-bit nor 8-bit rows have padding.
    // The weights sum to 256, so white stays 255.
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = photograph.pixels.data() + 3 * i;
        grey.pixels[i] = static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return grey;
}

// Expects 8-bit samples and makes 2 samples out of 1, or 4 out of 3. The colour map is not carried
// over, so a palette picture would lose its colours.
Picture withAlphaOf(const Picture& picture) {
    const int32_t samples = picture.samples + 1;
    Picture out = blankPicture(picture.width, picture.height, 8 * samples, samples, picture.origin + ", with alpha");
    const double cx = picture.width / 2.0, cy = picture.height / 2.0;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* in = picture.row(y);
        uint8_t* o = out.pixels.data() + static_cast<size_t>(y) * out.rowBytes();
        for (int32_t x = 0; x < picture.width; ++x) {
            const double dx = (x - cx) / cx, dy = (y - cy) / cy;
            const double d = std::sqrt((dx * dx + dy * dy) / 2);  // 0 in the middle, 1 in a corner
            // The middle gives 408, which the clamp cuts to 255. Alpha stays at 255 until d = 0.5
            // and then falls to 102 in the corners, so no pixel is fully transparent.
            const int32_t alpha = static_cast<int32_t>(std::lround(255 * (1.6 - 1.2 * d)));
            for (int32_t s = 0; s < picture.samples; ++s) o[samples * x + s] = in[picture.samples * x + s];
            o[samples * x + picture.samples] = clampByte(alpha);
        }
    }
    return out;
}

}  // namespace vxbench
