// YCbCr tags: subsampling (both modes), coefficients and reference levels (full).
#include "directory/parse_context.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kDefaultCoefficients[3] = {299, 587, 114};

bool isFactor(uint32_t f) { return f == 1 || f == 2 || f == 4; }

// Blocks the row conversion undoes: a vertical factor no larger than the
// horizontal one, and 1 x 2. Blocks of 1 x 4 and 2 x 4 are refused, as
// libtiff's RGBA reader refuses them.
bool isLoadedSubsampling(uint32_t h, uint32_t v) {
    return isFactor(h) && isFactor(v) && (v <= h || (h == 1 && v == 2));
}

// Each coefficient as a whole number; false when the three do not make a
// usable set (then the defaults apply).
bool coefficientsFromRationals(const uint32_t numerators[3], const uint32_t denominators[3],
                               int32_t out[3]) {
    int64_t sum = 0;
    int64_t expected;
    if (denominators[0] == denominators[1] && denominators[1] == denominators[2]) {
        for (int i = 0; i < 3; ++i) {
            if (numerators[i] > uint32_t(INT32_MAX)) return false;
            out[i] = int32_t(numerators[i]);
            sum += out[i];
        }
        expected = denominators[0];
    } else {
        for (int i = 0; i < 3; ++i) {
            const double thousandths = double(numerators[i]) / denominators[i] * 1000.0 + 0.5;
            if (thousandths >= 2147483648.0) return false;
            out[i] = int32_t(thousandths);
            sum += out[i];
        }
        expected = 1000;
    }
    // The load tables divide by LumaGreen.
    return sum == expected && out[1] > 0;
}

}  // namespace

int32_t handleYcbcrSubsampling(ParseContext& c, const DirectoryEntry& e) {
    if (e.type != TYPE_SHORT || e.count != 2) return VX_ERR_LAYOUT;
    const uint32_t h = decode16(e.field, c.byteOrder);
    const uint32_t v = decode16(e.field + 2, c.byteOrder);
    // JPEG data carries its own subsampling, which the JPEG decoder undoes.
    if (VXTIFF_HAVE_JPEG && c.directory->compression == kCompressionJpeg && isFactor(h) && isFactor(v)) {
        c.directory->ycbcrSubsamplingH = int32_t(h);
        c.directory->ycbcrSubsamplingV = int32_t(v);
        return 1;
    }
    if (isLoadedSubsampling(h, v)) {
        c.directory->ycbcrSubsamplingH = int32_t(h);
        c.directory->ycbcrSubsamplingV = int32_t(v);
        return 1;
    }
    if (h == 1 || h == 4) return VX_ERR_LAYOUT;
    if (h != 2 || !isFactor(v)) return VX_ERR_SUBSAMPLING;
    return VX_ERR_LAYOUT;
}

int32_t handleYcbcrCoefficients(ParseContext& c, const DirectoryEntry& e) {
    if (e.type != TYPE_RATIONAL || e.count != 3) return 1;
    uint8_t bytes[24];
    if (!readValuesAt(c, e.value, bytes, sizeof bytes)) return 0;
    uint32_t numerators[3], denominators[3];
    for (int i = 0; i < 3; ++i) {
        numerators[i] = decode32(bytes + 8 * i, c.byteOrder);
        denominators[i] = decode32(bytes + 8 * i + 4, c.byteOrder);
        if (denominators[i] == 0) return 1;
    }
    int32_t coefficients[3];
    if (!coefficientsFromRationals(numerators, denominators, coefficients))
        for (int i = 0; i < 3; ++i) coefficients[i] = kDefaultCoefficients[i];
    // Element by element: the record is packed.
    for (int i = 0; i < 3; ++i) c.directory->ycbcrCoefficients[i] = coefficients[i];
    return 1;
}

int32_t handleReferenceBlackWhite(ParseContext& c, const DirectoryEntry& e) {
    if (e.type != TYPE_RATIONAL || e.count != 6) return 1;
    uint8_t pair[16];
    if (!readValuesAt(c, e.value, pair, sizeof pair)) return 0;
    TiffDirectory* d = c.directory;
    for (int component = 0; component < 3; ++component) {
        if (component > 0 && kernelRead(c.file, pair, sizeof pair) != int32_t(sizeof pair)) return 0;
        uint32_t level[2];
        for (int j = 0; j < 2; ++j) {
            const uint32_t numerator = decode32(pair + 8 * j, c.byteOrder);
            const uint32_t denominator = decode32(pair + 8 * j + 4, c.byteOrder);
            if (denominator == 0) return 0;
            level[j] = denominator == 1 ? numerator : numerator / denominator;
        }
        // black < white <= 255 for Y, Cb and Cr alike
        if (!(level[0] < level[1] && level[1] <= 255)) return 0;
        d->referenceBlackWhite[2 * component] = level[0];
        d->referenceBlackWhite[2 * component + 1] = level[1];
    }
    return 1;
}
