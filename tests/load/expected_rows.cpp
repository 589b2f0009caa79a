/*
 * Works out, from libtiff's reading of a TIFF page, the size, depth, result code and rows that
 * loading it must give. The tags come first and settle the refusals and the depth; the scanlines
 * are read only once a page has passed those checks, and are then reduced, interleaved or
 * converted into byte-padded rows. A page left unmodelled carries a reason in place of rows to
 * compare. Separate helpers turn finished rows for an orientation and measure how far two row
 * buffers differ. Nothing is kept between calls.
 */
#include "load/expected_rows.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/tiff_fixture.h"

namespace loadtest {

namespace {

// Bits count from the top of each byte, and the first one read becomes the highest of the result.
// From the bytes AB CD, 8 bits at bit 4 give 0xBC. At most 32 fit; earlier ones would shift out.
uint32_t getBits(const uint8_t* row, uint64_t bit, int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i, ++bit) v = (v << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

// Writes in the order getBits reads. Zero bits are cleared as well as ones set, so a target need
// not be blank, and neighbouring pixels in the same byte keep their bits. The value 5 in 3 bits at
// bit 2 sets masks 0x20 and 0x08 and clears 0x10.
void setBits(uint8_t* row, uint64_t bit, int bits, uint32_t v) {
    for (int i = bits - 1; i >= 0; --i, ++bit) {
        const uint8_t mask = uint8_t(0x80 >> (bit % 8));
        if ((v >> i) & 1) row[bit / 8] |= mask;
        else row[bit / 8] &= uint8_t(~mask);
    }
}

// From 8 bits up a pixel must be whole bytes: the division would cut a 12-bit pixel to one byte.
// Smaller pixels may share a byte, so they go bit by bit.
void copyPixel(const uint8_t* from, uint32_t fx, uint8_t* to, uint32_t tx, int32_t bits) {
    if (bits < 8) {
        setBits(to, uint64_t(tx) * bits, bits, getBits(from, uint64_t(fx) * bits, bits));
    } else {
        const size_t n = size_t(bits / 8);
        std::memcpy(to + size_t(tx) * n, from + size_t(fx) * n, n);
    }
}

// Black is added to the ink before inverting, and the sum stops at full ink: ink 100 with black 50
// gives 105, ink 200 with black 100 gives 0 instead of wrapping round.
uint8_t inkToChannel(int ink, int black) {
    const int v = 255 - black - ink;
    return uint8_t(v < 0 ? 0 : v);
}

// extras is the number of extra samples, not their kinds. A width or height the file lacks stays
// 0.
struct Tags {
    uint32_t width = 0, height = 0;
    uint16_t spp = 1, bps = 1, photometric = 1, planar = 1, compression = 1, orientation = 1,
             sampleFormat = 1, extras = 0;
    uint16_t ycbcrH = 2, ycbcrV = 2;  // YCbCrSubSampling, 2 x 2 without the entry
    bool jpegStream = false;          // old-style JPEG: JPEGInterchangeFormat holds a whole stream
};

// The result of the module's directory parser for a page's YCbCrSubSampling
// outside JPEG data (which carries its own): 1 for the blocks it converts,
// -12 for factors of 1, 2 or 4 that libtiff's RGBA reader refuses too (and
// any vertical factor under horizontal 1 or 4), -11 for other factors.
int32_t subsamplingResult(uint16_t h, uint16_t v) {
    auto factor = [](uint16_t f) { return f == 1 || f == 2 || f == 4; };
    if (factor(h) && factor(v) && (v <= h || (h == 1 && v == 2))) return 1;
    if (h == 1 || h == 4) return -12;
    return h == 2 && factor(v) ? -12 : -11;
}

bool readTags(const std::string& path, int page, Tags& t) {
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    // Pages count from 1 and libtiff's directories from 0. A freshly opened file already stands at
    // the first one, so only later pages need the move.
    if (page > 1 && !TIFFSetDirectory(tif, uint16_t(page - 1))) {
        TIFFClose(tif);
        return false;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bps);
    // A page without the entry counts as photometric 0, not the 1 that Tags starts with.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric)) t.photometric = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t.orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    uint16_t count = 0;
    uint16_t* kinds = nullptr;
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds)) t.extras = count;
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &t.ycbcrH, &t.ycbcrV);
    // Needs the open handle, so it must run before TIFFClose.
    t.jpegStream = vxtest::holdsWholeJpegStream(tif, path);
    TIFFClose(tif);
    return true;
}

// Pages whose samples the module reduces to bytes: integers of 9 to 32 bits
// and floats of 16, 24, 32 or 64 bits, grey, RGB or CMYK, except the 12-bit
// grey and palette pages and 5-5-5 RGB, which keep their own forms.
bool isDeep(const Tags& t, int colourSamples) {
    if (t.compression == 7 || (t.compression >= 2 && t.compression <= 4)) return false;
    if (t.photometric != 0 && t.photometric != 1 && t.photometric != 2 && t.photometric != 5) return false;
    // Floats are settled before the range test below, which would turn away 64-bit samples.
    if (t.sampleFormat == 3) return t.bps == 16 || t.bps == 24 || t.bps == 32 || t.bps == 64;
    if (t.bps < 9 || t.bps > 32) return false;
    if (t.bps == 12 && colourSamples == 1) return false;
    return !(t.photometric == 2 && t.spp == 1 && t.bps == 16);
}

// Decodes a sign, exponent and mantissa packed from the top down. With 5 and 10 bits the bias is
// 15, so 0x3C00 is 1 and 0x3800 is 0.5. Exponent 0 has no implied leading 1: 0x0001 is 1/1024 x
// 2^-14. An exponent of all ones is infinity, or NaN when the mantissa is not zero.
double halfOrSmallFloat(uint32_t v, int exponentBits, int mantissaBits) {
    const int sign = (v >> (exponentBits + mantissaBits)) & 1;
    const int exponent = int(v >> mantissaBits) & ((1 << exponentBits) - 1);
    const double mantissa = double(v & ((1u << mantissaBits) - 1)) / double(1u << mantissaBits);
    const int bias = (1 << (exponentBits - 1)) - 1;
    double value;
    if (exponent == 0) value = std::ldexp(mantissa, 1 - bias);
    else if (exponent == (1 << exponentBits) - 1) value = mantissa == 0 ? HUGE_VAL : NAN;
    else value = std::ldexp(1 + mantissa, exponent - bias);
    return sign ? -value : value;
}

// One sample as the host receives it: grey integers by their high 8 bits (as
// libtiff's RGBA reader shows 16-bit grey), other integers rounded to the
// nearest of 255 levels (as it shows 16-bit colour), floats 0..1 to 0..255,
// rounded and clamped.
uint8_t deepByte(const uint8_t* scan, uint64_t index, const Tags& t) {
    const int bps = t.bps;
    uint64_t v = 0;
    if (bps % 8 == 0 && bps != 24) {
        std::memcpy(&v, scan + index * (bps / 8), size_t(bps / 8));  // libtiff's rows are in host order
    } else if (bps == 24) {
        const uint8_t* p = scan + index * 3;
        v = p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    } else {
        v = getBits(scan, index * bps, bps);
    }
    if (t.sampleFormat == 3) {
        double f;
        if (bps == 16) f = halfOrSmallFloat(uint32_t(v), 5, 10);
        else if (bps == 24) f = halfOrSmallFloat(uint32_t(v), 7, 16);
        else if (bps == 32) { float single; std::memcpy(&single, &v, 4); f = single; }
        else std::memcpy(&f, &v, 8);
        // Written as a negation so that NaN gives 0 too, along with zero and negatives; infinity
        // falls to the next test and gives 255.
        if (!(f > 0)) return 0;
        if (f >= 1) return 255;
        return uint8_t(std::floor(f * 255 + 0.5));
    }
    // The sample is not inverted for photometric 0; its high bits are kept as stored, so 0xABCD
    // gives 0xAB.
    if (t.photometric <= 1) return uint8_t(v >> (bps - 8));
    const uint64_t max = (uint64_t(1) << bps) - 1;
    // Adding max before dividing by 2 x max rounds to nearest in integers. A 16-bit 255 becomes
    // (130050 + 65535) / 131070 = 1, where the shift above would give 0. Even 32-bit samples times
    // 510 fit in 64 bits.
    return uint8_t((v * 255 * 2 + max) / (2 * max));
}

// libtiff's scanlines of a deep page as 8-bit samples, in the same layout.
std::vector<uint8_t> reduceScanlines(const std::vector<uint8_t>& scan, const Tags& t) {
    // Separate planes follow one another as runs of full-height, one-sample lines, so a planar
    // page is treated as spp times as many rows.
    const uint32_t samples = t.planar == 2 ? 1 : t.spp;
    const uint32_t planes = t.planar == 2 ? t.spp : 1;
    // Input lines are padded to a byte and output lines need no padding: 3 RGB pixels of 10 bits
    // take 90 bits, so 12 bytes in and 9 out.
    const uint32_t inLine = packedRowSize(t.width, int32_t(samples * t.bps));
    const uint32_t outLine = t.width * samples;
    const uint64_t rows = uint64_t(t.height) * planes;
    std::vector<uint8_t> out;
    // Too few scanlines give an empty result, which expectedPage reports as a page libtiff cannot
    // decode.
    if (scan.size() < inLine * rows) return out;
    out.resize(size_t(outLine * rows));
    for (uint64_t y = 0; y < rows; ++y)
        for (uint32_t i = 0; i < outLine; ++i) out[y * outLine + i] = deepByte(scan.data() + y * inLine, i, t);
    return out;
}

}  // namespace

// The product is taken in 64 bits so that a wide page cannot overflow it. 37 pixels of 1 bit take
// 5 bytes, of 4 bits 19.
uint32_t packedRowSize(uint32_t width, int32_t bits) { return uint32_t((uint64_t(width) * bits + 7) / 8); }

void labReference(uint8_t lightness, int8_t a, int8_t b, uint8_t rgb[3]) {
    // CIELab relative to the D65 white, to linear sRGB, shown as libtiff's
    // RGBA reader shows light: a 1% black floor, then 1,500 steps, each
    // 255 x (step / 1500)^(1 / 2.4), rounded.
    const long double edge = 6.0L / 29.0L;
    // The inverse of CIELab's cube root, with its straight segment at and below 6/29.
    auto unscale = [edge](long double t) { return t > edge ? t * t * t : 3 * edge * edge * (t - 4.0L / 29.0L); };
    const long double white[3] = {0.3127L / 0.329L, 1.0L, (1.0L - 0.3127L - 0.329L) / 0.329L};
    // Lightness 0 to 255 stands for L* 0 to 100. With a and b at 0, 255 gives fy = 1 and so
    // exactly the white, shown as 255; 0 gives fy = 4/29, which unscales to 0, shown as black.
    const long double fy = (static_cast<long double>(lightness) * 100 / 255 + 16) / 116;
    const long double xyz[3] = {white[0] * unscale(fy + a / 500.0L), unscale(fy),
                                white[2] * unscale(fy - b / 200.0L)};
    const long double m[3][3] = {{3.2410L, -1.5374L, -0.4986L}, {-0.9692L, 1.8760L, 0.0416L},
                                 {0.0556L, -0.2040L, 1.0570L}};
    for (int c = 0; c < 3; ++c) {
        // Each channel is scaled so that the white gives exactly 1.
        const long double linear = (m[c][0] * xyz[0] + m[c][1] * xyz[1] + m[c][2] * xyz[2]) /
                                   (m[c][0] * white[0] + m[c][1] * white[1] + m[c][2] * white[2]);
        if (linear <= 0.01L) {
            rgb[c] = 0;
        } else if (linear >= 1.0L) {
            rgb[c] = 255;
        } else {
            // The floor makes the curve a staircase, so nearby colours share a level. A linear
            // value of 0.505 falls at about step 750 of 1500 and shows as 191.
            const long double step = std::floor((linear - 0.01L) * 1500 / 0.99L);
            rgb[c] = static_cast<uint8_t>(std::lround(255 * std::pow(step / 1500, 1 / 2.4L)));
        }
    }
}

// Zeroes the unused low bits at each row's end, so that comparisons ignore them. 37 pixels of 1
// bit use 5 bits of the fifth byte, which is masked with 0xF8. A width of 0 returns early, so line
// - 1 cannot wrap.
void clearPadding(std::vector<uint8_t>& rows, uint32_t width, int32_t bits) {
    const uint64_t used = uint64_t(width) * bits;
    if (used % 8 == 0) return;
    const uint32_t line = packedRowSize(width, bits);
    const uint8_t keep = uint8_t(0xFF << (8 - used % 8));
    for (size_t at = line - 1; at < rows.size(); at += line) rows[at] &= keep;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // 256 is more than two bytes can differ by, so a size mismatch fails any tolerance a byte
    // difference could meet. Two empty buffers give 0.
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// The order of the checks matters: the first that applies decides the result and reason. Compare
// rows only when modelled is set, because some returns leave zeroed or half-filled rows behind.
ExpectedPage expectedPage(const std::string& path, int page) {
    ExpectedPage e;
    Tags t;
    if (!readTags(path, page, t)) {
        e.why = "libtiff cannot read it";
        return e;
    }
    e.width = t.width;
    e.height = t.height;
    e.orientation = t.orientation;
    e.photometric = t.photometric;
    const bool loaded = t.compression == 1 || t.compression == 2 || t.compression == 3 ||
                        t.compression == 4 || t.compression == 5 || t.compression == 32773 ||
                        (VXTIFF_HAVE_DEFLATE && (t.compression == 8 || t.compression == 32946)) ||
                        (VXTIFF_HAVE_JPEG && t.compression == 7);
    // Has to come before the test of loaded, which does not list this compression. Old-style JPEG
    // without a whole stream, planar, or with refused subsampling falls through to -15.
    if (VXTIFF_HAVE_JPEG && t.compression == COMPRESSION_OJPEG && t.jpegStream && t.planar == 1 &&
        (t.photometric != 6 || subsamplingResult(t.ycbcrH, t.ycbcrV) == 1)) {
        // libtiff renders old-style JPEG through its own upsampling; the
        // module decodes the stream as a JPEG page (the old-style JPEG tests).
        e.bits = t.photometric <= 1 ? 8 : 24;
        e.oldJpeg = true;
        e.why = "old-style JPEG of a whole stream";
        return e;
    }
    if (!loaded) {
        e.result = -15;
        e.why = "compression not loaded";
        return e;
    }
    if (t.compression == 7) {
        // libjpeg's decoding (and colour conversion) is compared through
        // libtiff's RGBA reader, which uses it too.
        e.bits = t.photometric <= 1 ? 8 : 24;
        e.why = "JPEG (compared through RGBA)";
        return e;
    }
    // The module's own bits per pixel for the page.
    const int fax = t.compression >= 2 && t.compression <= 4;
    const int spp = fax ? 1 : t.spp;
    // Capped so that the extra samples never outnumber the stored ones, which would make the
    // colour bits negative.
    const int extras = std::min<int>(t.extras, spp);
    // Wide and floating-point samples are modelled as the 8-bit page they
    // are reduced to.
    const bool deep = !fax && isDeep(t, spp - extras);
    const int bps = fax ? 1 : deep ? 8 : t.bps;
    // total is what a pixel takes in the scanlines, bits what it takes when delivered, and
    // extraBits what is dropped between them.
    int total = spp * bps, extraBits = extras * bps;
    if (total == 15) total = 16;  // 5-5-5 pages are read as 16-bit units
    int bits = total - extraBits;
    // Inks become RGB before an extra sample is taken in as the fourth byte. CMYK with one extra
    // starts at 40 bits in total, so bits goes from 32 to 24 and back to 32, with extraBits ending
    // at 0. RGB with two extras also reaches 32, and drops its last 8.
    if (t.photometric == 5 && bits == 32) bits = 24;
    if (bits == 24 && extraBits >= 8) {
        bits = 32;
        extraBits -= 8;
    }
    if (t.photometric == 6 && total != 24) {
        e.result = -12;
        e.why = "YCbCr layout";
        return e;
    }
    if (t.photometric == 6 && subsamplingResult(t.ycbcrH, t.ycbcrV) != 1) {
        e.result = subsamplingResult(t.ycbcrH, t.ycbcrV);
        e.why = "YCbCr subsampling";
        return e;
    }
    // Palette pages of 16-bit indices arrive as RGB through their whole map.
    if (!fax && t.photometric == 3 && spp == 1 && t.bps == 16 && t.sampleFormat != 3) {
        e.bits = 24;
        e.rows = vxtest::readWidePaletteRgb(path, page);
        if (e.rows.empty())
            e.why = "libtiff decodes no 16-bit palette of it";
        else
            e.modelled = true;
        return e;
    }
    // Only a single 12-bit colour sample qualifies. RGB of 4 bits a sample also makes 12 bits, but
    // is no depth the host takes and ends in -27.
    const bool twelve = bits == 12 && bps == 12;
    if (twelve) bits = 8;
    const bool hostDepth = (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32;
    const bool rgb555 = t.photometric == 2 && spp == 1 && total == 16;
    // Deep pages pass because bps already describes their reduced samples.
    if (!hostDepth || (bps > 8 && !twelve && !rgb555)) {
        e.result = -27;
        e.why = "depth";
        return e;
    }
    e.bits = bits;
    if (t.photometric == 6) {
        e.why = t.planar == 2 ? "planar YCbCr" : "YCbCr (compared through RGBA)";
        return e;
    }
    if (bps == 5 && spp == 3) {
        e.why = "5-5-5 pages are read as 16-bit units";
        return e;
    }
    if (bps > 8 && !twelve) {
        e.why = "samples wider than 8 bits arrive in the file's byte order";
        return e;
    }

    std::vector<uint8_t> scan = vxtest::readScanlines(path, page);
    // total and bps already count a deep page's samples as 8 bits, so the scanlines must be
    // reduced before their size is checked or they are indexed.
    if (deep) scan = reduceScanlines(scan, t);
    if (scan.empty()) {
        e.why = "libtiff cannot decode it";
        return e;
    }
    const uint32_t w = t.width, h = t.height;
    const uint32_t out = packedRowSize(w, bits);
    // Starting from zero keeps the padding blank where pixels are set one at a time. Rows copied
    // whole below bring the scanline's own padding bits, which clearPadding can remove.
    e.rows.assign(size_t(out) * h, 0);

    if (t.planar == 2 && spp > 1) {
        // Three planes are interleaved (four for CMYK, one more for a 32-bit
        // page with an extra plane; one for grey and palette pages, whose
        // further planes are extra samples); a page with fewer is refused.
        const bool greyOrPalette = t.photometric <= 1 || t.photometric == 3 || t.photometric == 4;
        const int needed = greyOrPalette ? 1 : t.photometric == 5 ? 4 : 3;
        if (spp < needed) {
            e.result = -12;
            e.why = "planar page with fewer samples than planes";
            e.rows.clear();
            return e;
        }
        const uint32_t planeLine = packedRowSize(w, bps);
        if (scan.size() < size_t(planeLine) * h * spp) {
            e.why = "short scanlines";
            return e;
        }
        auto sample = [&](int k, uint32_t y, uint32_t x) { return scan[(size_t(k) * h + y) * planeLine + x]; };
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* o = e.rows.data() + size_t(y) * out;
            if (t.photometric == 5 && bps == 8 && spp >= 4) {
                for (uint32_t x = 0; x < w; ++x) {
                    const int k = sample(3, y, x);
                    o[3 * x] = inkToChannel(sample(0, y, x), k);
                    o[3 * x + 1] = inkToChannel(sample(1, y, x), k);
                    o[3 * x + 2] = inkToChannel(sample(2, y, x), k);
                }
                if (bits != 24) { e.why = "planar CMYK with alpha"; return e; }
            } else if (bps == 8) {
                const int planes = bits / 8;
                if (planes > spp) { e.why = "planes"; return e; }
                for (uint32_t x = 0; x < w; ++x)
                    for (int k = 0; k < planes; ++k) o[size_t(x) * planes + k] = sample(k, y, x);
            } else {
                const int planes = bits / bps;
                for (uint32_t x = 0; x < w; ++x)
                    for (int k = 0; k < planes; ++k) {
                        const uint8_t* plane = scan.data() + (size_t(k) * h + y) * planeLine;
                        // The planes' samples go side by side in each pixel. For 2-bit RGB, plane
                        // 1 of pixel 2 lands at bit (2 x 3 + 1) x 2 = 14.
                        setBits(o, (uint64_t(x) * planes + k) * bps, bps, getBits(plane, uint64_t(x) * bps, bps));
                    }
            }
        }
        e.modelled = true;
        return e;
    }

    // Stored lines are measured with the extra samples, delivered rows without them: ten 8-bit
    // grey pixels with one extra are 20 bytes in and 10 out.
    const uint32_t line = packedRowSize(w, total);
    if (scan.size() < size_t(line) * h) {
        e.why = "short scanlines";
        return e;
    }
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* s = scan.data() + size_t(y) * line;
        uint8_t* o = e.rows.data() + size_t(y) * out;
        if (twelve) {
            // Keeps the high 8 of the 12 bits, 0xABC giving 0xAB. Stepping by total skips any
            // extra samples.
            for (uint32_t x = 0; x < w; ++x) o[x] = uint8_t(getBits(s, uint64_t(x) * total, 12) >> 4);
        } else if (t.photometric == 5 && bps == 8 && total >= 32 + (bits == 32 ? 8 : 0) + extraBits) {
            const int pixel = total / 8;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + size_t(x) * pixel;
                uint8_t* q = o + size_t(x) * (bits / 8);
                q[0] = inkToChannel(p[0], p[3]);
                q[1] = inkToChannel(p[1], p[3]);
                q[2] = inkToChannel(p[2], p[3]);
                if (bits == 32) q[3] = p[4];
            }
        } else if (t.photometric == 8 && bps == 8 && bits >= 24) {
            const int pixel = total / 8;
            for (uint32_t x = 0; x < w; ++x) {
                const uint8_t* p = s + size_t(x) * pixel;
                uint8_t* q = o + size_t(x) * (bits / 8);
                labReference(p[0], int8_t(p[1]), int8_t(p[2]), q);
                if (bits == 32) q[3] = p[3];
            }
        } else if (extraBits != 0) {
            // Each pixel keeps its first bits, the colour samples.
            for (uint32_t x = 0; x < w; ++x)
                setBits(o, uint64_t(x) * bits, bits, getBits(s, uint64_t(x) * total, bits));
        } else {
            std::memcpy(o, s, out);
        }
    }
    e.modelled = true;
    return e;
}

// Walks the upright output and looks up the stored pixel for each place, so every output pixel is
// written once. For orientation 6 a 3 x 2 page becomes 2 x 3, and its top left pixel comes from
// the stored bottom left: a clockwise quarter turn.
std::vector<uint8_t> orientForDisplay(const std::vector<uint8_t>& rows, uint32_t w, uint32_t h, int32_t bits,
                                      int orientation, uint32_t* outWidth, uint32_t* outHeight) {
    // 5 to 8 exchange width and height. Values above 8 must not be passed: they would exchange the
    // sizes but not the coordinates. 0 acts as 1.
    const bool swap = orientation >= 5;
    const uint32_t dw = swap ? h : w, dh = swap ? w : h;
    const uint32_t inLine = packedRowSize(w, bits), outLine = packedRowSize(dw, bits);
    std::vector<uint8_t> out(size_t(outLine) * dh, 0);
    for (uint32_t dy = 0; dy < dh; ++dy)
        for (uint32_t dx = 0; dx < dw; ++dx) {
            uint32_t sx = dx, sy = dy;
            switch (orientation) {
                case 2: sx = w - 1 - dx; break;
                case 3: sx = w - 1 - dx; sy = h - 1 - dy; break;
                case 4: sy = h - 1 - dy; break;
                case 5: sx = dy; sy = dx; break;
                case 6: sx = dy; sy = h - 1 - dx; break;
                case 7: sx = w - 1 - dy; sy = h - 1 - dx; break;
                case 8: sx = w - 1 - dy; sy = dx; break;
                default: break;
            }
            copyPixel(rows.data() + size_t(sy) * inLine, sx, out.data() + size_t(dy) * outLine, dx, bits);
        }
    // Either pointer may be null when the caller does not need the size.
    if (outWidth) *outWidth = dw;
    if (outHeight) *outHeight = dh;
    return out;
}

// Applies only the mirroring within the stored shape, never a quarter turn: 2 and 3 reverse each
// row, 5 and 7 reverse the row order, and the others come back unchanged. Orientation 3 therefore
// keeps its row order here, unlike in orientForDisplay, and width and height stay as stored for 5
// to 8.
std::vector<uint8_t> orientForCallback(const std::vector<uint8_t>& rows, uint32_t w, uint32_t h, int32_t bits,
                                       int orientation) {
    const uint32_t line = packedRowSize(w, bits);
    // Sized from the input, so rows must hold at least h full lines.
    std::vector<uint8_t> out(rows.size(), 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t sx = x, sy = y;
            if (orientation == 2 || orientation == 3) sx = w - 1 - x;
            if (orientation == 5 || orientation == 7) sy = h - 1 - y;
            copyPixel(rows.data() + size_t(sy) * line, sx, out.data() + size_t(y) * line, x, bits);
        }
    return out;
}

}  // namespace loadtest
