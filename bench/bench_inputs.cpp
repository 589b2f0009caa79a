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
        state_ += 0x9E3779B97F4A7C15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
    }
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
    for (const char* name : kCandidates) {
        std::vector<uint32_t> rgba;
        uint32_t w = 0, h = 0;
        const std::string path = corpusDir + "/" + name;
        if (!readRgba(path, rgba, w, h)) continue;
        for (int32_t y = 0; y < picture.height; ++y) {
            uint32_t sy = static_cast<uint32_t>(y) % h;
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
            const bool sky = y < h * 2 / 5 + (x % 700) / 10;
            const int32_t t = sky ? y * 160 / h : (h - y) * 200 / h;
            out[3 * x] = clampByte(sky ? 90 + t / 2 : 60 + t / 3 + x * 20 / w);
            out[3 * x + 1] = clampByte(sky ? 140 + t / 3 : 90 + t / 2);
            out[3 * x + 2] = clampByte(sky ? 230 - t / 4 : 40 + t / 5);
        }
    }
    for (int32_t shape = 0; shape < 60; ++shape) {
        const int32_t cx = random.below(w), cy = random.below(h);
        const int32_t radius = 40 + random.below(260);
        const int32_t r = random.below(256), g = random.below(256), b = random.below(256);
        const bool disc = random.below(2) == 0;
        for (int32_t y = std::max(0, cy - radius); y < std::min(h, cy + radius); ++y) {
            uint8_t* out = picture.pixels.data() + static_cast<size_t>(y) * picture.rowBytes();
            for (int32_t x = std::max(0, cx - radius); x < std::min(w, cx + radius); ++x) {
                const int32_t dx = x - cx, dy = y - cy;
                const int32_t d2 = dx * dx + dy * dy;
                if (disc && d2 > radius * radius) continue;
                // Light from the upper left.
                const int32_t shade = disc ? 40 - 80 * (dx + dy) / (2 * radius) : (dy * 30) / radius;
                out[3 * x] = clampByte(r + shade);
                out[3 * x + 1] = clampByte(g + shade);
                out[3 * x + 2] = clampByte(b + shade);
            }
        }
    }
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const int32_t noise = static_cast<int32_t>(random.next() % 9) - 4;
        picture.pixels[i] = clampByte(picture.pixels[i] + noise);
    }
    picture.origin = "synthetic scene";
}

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

Glyph makeGlyph(Random& random) {
    Glyph g;
    g.width = 14 + random.below(12);
    g.mask.assign(static_cast<size_t>(g.width) * kCapHeight, 0);
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = std::max(0, y0); y < std::min(kCapHeight, y1); ++y)
            for (int32_t x = std::max(0, x0); x < std::min(g.width, x1); ++x) g.mask[y * g.width + x] = 1;
    };
    const int32_t strokes = 1 + random.below(3);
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
                        const float nx = (x + 0.5f - cx) / rx, ny = (y + 0.5f - cy) / ry;
                        const float d = nx * nx + ny * ny;
                        if (d <= 1.0f && d >= 0.45f) g.mask[y * g.width + x] = 1;
                    }
            }
        }
    }
    return g;
}

}  // namespace

Picture makePhotograph(const std::string& corpusDir) {
    Picture picture;
    picture.width = kPhotoWidth;
    picture.height = kPhotoHeight;
    picture.bits = 24;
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

    const int32_t left = 250, right = kPageWidth - 250, lineGap = 52;
    for (int32_t base = 320; base + lineGap < kPageHeight - 300; base += lineGap) {
        if (random.below(9) == 0) continue;  // a paragraph break
        const int32_t end = random.below(6) == 0 ? left + random.below(right - left) : right;
        int32_t x = left + (random.below(8) == 0 ? 80 : 0);
        while (x < end) {
            const int32_t letters = 2 + random.below(8);
            for (int32_t l = 0; l < letters && x < end; ++l) {
                const Glyph& g = glyphs[random.below(static_cast<int32_t>(glyphs.size()))];
                for (int32_t y = 0; y < kCapHeight; ++y)
                    for (int32_t gx = 0; gx < g.width; ++gx)
                        if (g.mask[y * g.width + gx]) setPixel(page, x + gx, base - kCapHeight + y);
                x += g.width + 4;
            }
            x += 16;
        }
    }
    return page;
}

Picture makeDitheredPage(const Picture& photograph) {
    Picture page;
    page.width = kPageWidth;
    page.height = kPageHeight;
    page.bits = 1;
    page.pixels.assign(static_cast<size_t>(page.rowBytes()) * page.height, 0);
    page.origin = "error-diffused photograph";
    // Floyd-Steinberg over the luminance, two rows of errors at a time.
    std::vector<int32_t> current(page.width + 2, 0), next(page.width + 2, 0);
    for (int32_t y = 0; y < page.height; ++y) {
        const int32_t sy = static_cast<int32_t>(static_cast<int64_t>(y) * photograph.height / page.height);
        const uint8_t* source = photograph.row(sy);
        std::fill(next.begin(), next.end(), 0);
        for (int32_t x = 0; x < page.width; ++x) {
            const int32_t sx = static_cast<int32_t>(static_cast<int64_t>(x) * photograph.width / page.width);
            const uint8_t* p = source + 3 * sx;
            const int32_t luma = (77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8;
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

}  // namespace vxbench
