/*
 * Converts between kernel bitmaps, with packed rows, a stride and a palette handle, and pictures,
 * with one byte per channel and no row padding. Reading first checks that the descriptor's sizes
 * fit its memory, then unpacks row by row; viewBitmap adds the perspective. Writing picks a depth
 * from the picture's kind, allocates through the kernel, attaches the palette and packs the rows.
 * Both directions must agree that palette handles hold blue, green, red.
 */
#include "kernel_bitmap.h"

#include <cstring>
#include "packed_pixels.h"

namespace vxhost {

namespace {

// Rounds up to whole bytes: 10 pixels at 1 bit need 2. The 64-bit product cannot overflow.
uint64_t packedBytes(int32_t width, int32_t bits) { return (uint64_t(width) * uint64_t(bits) + 7) / 8; }



// Repeats the top bits below, so that 31 becomes 255 and 16 becomes 132.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

}  // namespace

bool bitmapReadable(const BitmapDescriptor& b) {
    if (b.pixels == nullptr || b.width < 1 || b.height < 1 || !isBitmapDepth(b.bitsPerPixel)) return false;
    if (b.bytesPerLine < packedBytes(b.width, b.bitsPerPixel)) return false;
    // The last row counts with its full stride, padding included.
    return uint64_t(b.height) * b.bytesPerLine <= b.pixelBytes;
}

std::vector<PaletteColour> bitmapPalette(const BitmapDescriptor& bitmap) {
    // Any depth outside 1 to 8 gets a palette of 256.
    int32_t bits = bitmap.bitsPerPixel >= 1 && bitmap.bitsPerPixel <= 8 ? bitmap.bitsPerPixel : 8;
    size_t size = size_t(1) << bits;
    std::vector<PaletteColour> palette;
    uint8_t entries[256 * 4] = {0};
    int32_t count = bitmap.paletteHandle ? kernelPaletteEntries(bitmap.paletteHandle, entries, 256) : 0;
    if (count > 256) count = 256;
    if (count > 0) {
        for (int32_t i = 0; i < count && size_t(i) < size; ++i)
            palette.push_back({entries[4 * i + 2], entries[4 * i + 1], entries[4 * i]});
    } else {
        for (size_t i = 0; i < size; ++i) {
            // Rounded even steps from 0 to 255: at 2 bits 0, 85, 170, 255. Size is at least 2, so
            // the divisor is never zero.
            uint8_t v = uint8_t((i * 255 + (size - 1) / 2) / (size - 1));
            palette.push_back({v, v, v});
        }
    }
    palette.resize(size);  // indices the palette does not cover show black
    return palette;
}

bool bitmapToPicture(const BitmapDescriptor& bitmap, Picture& picture, std::string& error) {
    if (!bitmapReadable(bitmap)) {
        error = "the bitmap has no pixels";
        return false;
    }
    int32_t bits = bitmap.bitsPerPixel;
    PixelKind kind = bits <= 8 ? PixelKind::Indexed : bits == 32 ? PixelKind::Rgba : PixelKind::Rgb;
    // Filled apart and moved out at the end, so a failure leaves the caller's picture as it was.
    Picture out;
    if (!makePicture(out, bitmap.width, bitmap.height, kind)) {
        error = "bitmap size out of bounds";
        return false;
    }
    out.sourceBits = bits;
    out.xResolution = bitmap.xResolution;
    out.yResolution = bitmap.yResolution;
    if (kind == PixelKind::Indexed) out.palette = bitmapPalette(bitmap);
    // Matters only at 24 and 32 bits; the 16-bit branch has a fixed order.
    bool reversed = bitmap.colorOrder == 1;
    size_t channels = size_t(channelsOf(kind));
    for (int32_t y = 0; y < bitmap.height; ++y) {
        const uint8_t* s = bitmap.pixels + size_t(y) * bitmap.bytesPerLine;
        uint8_t* d = out.pixels.data() + size_t(y) * size_t(bitmap.width) * channels;
        for (int32_t x = 0; x < bitmap.width; ++x, d += channels) {
            if (bits <= 8) {
                d[0] = uint8_t(packedIndex(s, x, bits));
            } else if (bits == 16) {
                // Bytes 00 7C give 0x7C00, which is full red; the top bit is ignored.
                uint32_t v = uint32_t(s[2 * x]) | (uint32_t(s[2 * x + 1]) << 8);
                d[0] = expand5((v >> 10) & 31), d[1] = expand5((v >> 5) & 31), d[2] = expand5(v & 31);
            } else {
                const uint8_t* p = s + size_t(x) * channels;
                d[0] = reversed ? p[2] : p[0];
                d[1] = p[1];
                d[2] = reversed ? p[0] : p[2];
                if (channels == 4) d[3] = p[3];
            }
        }
    }
    picture = std::move(out);
    return true;
}

bool viewBitmap(const BitmapDescriptor& bitmap, Picture& picture, std::string& error) {
    if (!bitmapToPicture(bitmap, picture, error)) return false;
    // Runs after the pixels are converted, so picture has already been replaced when this fails.
    if (!applyViewPerspective(picture, bitmap.viewPerspective)) {
        error = "unknown view perspective " + std::to_string(bitmap.viewPerspective);
        return false;
    }
    return true;
}

bool pictureToBitmap(const Picture& picture, OwnedBitmap& bitmap, std::string& error) {
    int32_t bits = 24;
    std::vector<PaletteColour> palette;
    Picture source;
    const Picture* p = &picture;
    switch (picture.kind) {
    case PixelKind::Indexed: {
        size_t n = picture.palette.size();
        // The smallest of these depths that can number all entries: 3 colours take 2 bits, 17 take
        // 8.
        bits = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        palette = picture.palette;
        break;
    }
    case PixelKind::Grey:
        if (picture.sourceBits == 1) {
            bits = 1;
            palette = {{255, 255, 255}, {0, 0, 0}};
        } else {
            // Entry i is grey i, so grey bytes can be stored directly as indices.
            bits = 8;
            for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
        }
        break;
    case PixelKind::Rgb: bits = 24; break;
    case PixelKind::GreyAlpha:
        source = convertKind(picture, PixelKind::Rgba);
        p = &source;
        bits = 32;
        break;
    case PixelKind::Rgba: bits = 32; break;
    }
    // Gives back earlier contents first, since the kernel calls below fill the descriptor anew.
    bitmap.reset();
    BitmapDescriptor& b = bitmap.d;
    if (kernelInitBitmap(&b, p->width, p->height, bits) != 1 || kernelAllocBitmap(&b, 1) != 1) {
        bitmap.reset();
        error = "out of memory for a " + std::to_string(p->width) + "x" + std::to_string(p->height) + " bitmap";
        return false;
    }
    // At 24 and 32 bits, 0 matches the red-first bytes that are copied unchanged below.
    b.colorOrder = bits <= 16 ? 1 : 0;
    b.viewPerspective = 0;
    // Without a resolution in the file, 72 per inch is the usual screen
    // assumption, and better than a zero resolution in a TIFF.
    const bool known = picture.xResolution > 0 && picture.yResolution > 0;
    // Both values must be positive to be kept: 300 x 0 becomes 72 x 72.
    b.xResolution = known ? picture.xResolution : 72;
    b.yResolution = known ? picture.yResolution : 72;
    if (!palette.empty()) {
        uint8_t entries[256 * 4] = {0};
        for (size_t i = 0; i < palette.size() && i < 256; ++i) {
            entries[4 * i] = palette[i].blue;
            entries[4 * i + 1] = palette[i].green;
            entries[4 * i + 2] = palette[i].red;
        }
        int32_t count = int32_t(palette.size() > 256 ? 256 : palette.size());
        b.paletteHandle = kernelCreatePalette(entries, count);
        b.colorCount = count;
        if (b.paletteHandle == nullptr) {
            bitmap.reset();
            error = "out of memory for a palette";
            return false;
        }
    }
    size_t channels = size_t(channelsOf(p->kind));
    for (int32_t y = 0; y < p->height; ++y) {
        uint8_t* d = b.pixels + size_t(y) * b.bytesPerLine;
        const uint8_t* s = p->pixels.data() + size_t(y) * size_t(p->width) * channels;
        // Bilevel grey is still one byte per pixel and must be thresholded; dark pixels take entry
        // 1, black.
        if (bits == 1 && p->kind == PixelKind::Grey) {
            for (int32_t x = 0; x < p->width; ++x) setPackedIndex(d, x, 1, s[x] < 128 ? 1 : 0);
        } else if (bits <= 8) {
            for (int32_t x = 0; x < p->width; ++x) setPackedIndex(d, x, bits, s[x]);
        } else {
            std::memcpy(d, s, size_t(p->width) * channels);
        }
    }
    return true;
}

}  // namespace vxhost
