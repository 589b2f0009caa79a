/*
 * Turns packed bitmap rows into picture-file rows, with the work that depends only on the bitmap
 * done once. makeRowConverter must run first: it settles pixel kind, channels and PNG depth, and
 * for palette bitmaps builds tables from an index, or from a byte of eight 1-bit pixels, to output
 * bytes. fileRowBytes then gives the size of the row the caller must provide, and convertRow takes
 * a plain copy, a table or a pixel-by-pixel route. PNG repacking uses a scratch row inside the
 * converter, so one converter cannot serve two threads at once.
 */
#include "picture_rows.h"

#include <cstring>

#include "kernel_bitmap.h"
#include "packed_pixels.h"

namespace vxhost {

namespace {

// The top three bits are repeated at the bottom so that the full range is reached: 31 gives 255
// and 16 gives 132, where a plain shift would stop at 248.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

// The bytes one palette colour becomes in the layout (PBM's bit as 0 or 1).
void colourBytes(FileRowLayout layout, const PaletteColour& c, uint8_t* out) {
    switch (layout) {
    case FileRowLayout::Grey: out[0] = luminance(c.red, c.green, c.blue); break;
    case FileRowLayout::Bilevel: out[0] = luminance(c.red, c.green, c.blue) < 128 ? 1 : 0; break;
    default:
        out[0] = c.red, out[1] = c.green, out[2] = c.blue;
        break;
    }
}

// Pad bits past the last pixel are written as 0, as whole-picture writers do.
uint8_t lastByteMask(int32_t width, int32_t bits) {
    // Ten pixels of 1 bit use 2 bits of the last byte and give 0xC0; a full last byte gives 0xFF.
    const uint32_t used = uint32_t((uint64_t(width) * uint64_t(bits)) % 8);
    return used == 0 ? 0xFF : uint8_t(0xFF << (8 - used));
}

// A 1-bit row, eight pixels (a table entry of Size bytes) per byte; Size is
// a constant so that each copy is a few moves, not a call.
template <size_t Size>
void expandEights(const uint8_t* table, const uint8_t* row, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) std::memcpy(out + i * Size, table + size_t(row[i]) * Size, Size);
}

}  // namespace

void makeRowConverter(const BitmapDescriptor& bitmap, FileRowLayout layout, RowConverter& c) {
    c = RowConverter{};
    c.layout = layout;
    c.width = bitmap.width;
    c.bits = bitmap.bitsPerPixel;
    c.blueFirst = bitmap.colorOrder == 1;
    c.kind = c.bits <= 8 ? PixelKind::Indexed : c.bits == 32 ? PixelKind::Rgba : PixelKind::Rgb;
    switch (layout) {
    case FileRowLayout::Rgb: c.outChannels = 3; break;
    case FileRowLayout::Grey: c.outChannels = 1; break;
    case FileRowLayout::Bilevel: c.outChannels = 0; break;
    case FileRowLayout::PamPixels: c.outChannels = c.kind == PixelKind::Rgba ? 4 : 3; break;
    case FileRowLayout::PngPixels:
        c.outChannels = c.kind == PixelKind::Indexed ? 0 : c.kind == PixelKind::Rgba ? 4 : 3;
        break;
    }
    if (c.kind != PixelKind::Indexed) return;
    c.palette = bitmapPalette(bitmap);
    const size_t entries = c.palette.size();
    if (layout == FileRowLayout::PngPixels) {
        // The smallest PNG depth that holds every index: 16 entries give 4, 17 give 8. The scratch
        // row is needed only when that differs from the bitmap's depth.
        c.pngDepth = entries > 16 ? 8 : entries > 4 ? 4 : entries > 2 ? 2 : 1;
        if (c.pngDepth != c.bits) c.indices.resize(size_t(c.width));
        return;
    }
    const size_t per = layout == FileRowLayout::Bilevel ? 1 : size_t(c.outChannels);
    c.indexBytes.resize(entries * per);
    for (size_t i = 0; i < entries; ++i) colourBytes(layout, c.palette[i], c.indexBytes.data() + i * per);
    if (c.bits != 1) return;
    // Eight pixels at a time through one table.
    if (layout == FileRowLayout::Bilevel) {
        // If index 0 is black and 1 is white, 0x0F becomes 0xF0, since a set bit means black in
        // the output.
        c.byteBytes.resize(256);
        for (uint32_t b = 0; b < 256; ++b) {
            uint8_t out = 0;
            for (int k = 0; k < 8; ++k)
                if (c.indexBytes[(b >> (7 - k)) & 1]) out |= uint8_t(0x80 >> k);
            c.byteBytes[b] = out;
        }
        return;
    }
    // Each byte value owns 8 x per bytes, the leftmost pixel taken from its top bit: 24 bytes for
    // RGB, 8 for grey.
    c.byteBytes.resize(256 * 8 * per);
    for (uint32_t b = 0; b < 256; ++b)
        for (int k = 0; k < 8; ++k)
            std::memcpy(c.byteBytes.data() + (b * 8 + uint32_t(k)) * per,
                        c.indexBytes.data() + ((b >> (7 - k)) & 1) * per, per);
}

size_t fileRowBytes(const RowConverter& c) {
    const size_t width = size_t(c.width);
    if (c.layout == FileRowLayout::Bilevel) return (width + 7) / 8;
    // Packed indices round up to whole bytes: 5 pixels at depth 4 take 3.
    if (c.layout == FileRowLayout::PngPixels && c.kind == PixelKind::Indexed)
        return (width * size_t(c.pngDepth) + 7) / 8;
    return width * size_t(c.outChannels);
}

// The width must be at least 1, because the packed layouts mask the byte at bytes - 1.
void convertRow(RowConverter& c, const uint8_t* row, uint8_t* out) {
    const size_t width = size_t(c.width);
    if (c.kind == PixelKind::Indexed) {
        if (c.layout == FileRowLayout::PngPixels) {
            const size_t bytes = fileRowBytes(c);
            if (c.pngDepth == c.bits) {
                // The bitmap's packing is the PNG's.
                std::memcpy(out, row, bytes);
            } else {
                for (size_t x = 0; x < width; ++x) c.indices[x] = uint8_t(packedIndex(row, int32_t(x), c.bits));
                std::memset(out, 0, bytes);
                for (size_t x = 0; x < width; ++x) setPackedIndex(out, int32_t(x), c.pngDepth, c.indices[x]);
            }
            out[bytes - 1] &= lastByteMask(c.width, c.pngDepth);
            return;
        }
        if (c.layout == FileRowLayout::Bilevel) {
            const size_t bytes = (width + 7) / 8;
            if (c.bits == 1) {
                for (size_t i = 0; i < bytes; ++i) out[i] = c.byteBytes[row[i]];
            } else {
                std::memset(out, 0, bytes);
                for (size_t x = 0; x < width; ++x)
                    if (c.indexBytes[packedIndex(row, int32_t(x), c.bits)]) out[x / 8] |= uint8_t(0x80 >> (x % 8));
            }
            out[bytes - 1] &= lastByteMask(c.width, 1);
            return;
        }
        const size_t per = size_t(c.outChannels);
        if (c.bits == 1) {
            // Only whole bytes go through the eight-pixel table; for a partial byte its copy would
            // run past the end of out. At width 20 two bytes are expanded and pixels 16 to 19 are
            // done singly.
            const size_t whole = width / 8;
            if (per == 3) expandEights<24>(c.byteBytes.data(), row, whole, out);
            else expandEights<8>(c.byteBytes.data(), row, whole, out);
            for (size_t x = whole * 8; x < width; ++x)
                std::memcpy(out + x * per, c.indexBytes.data() + ((row[x / 8] >> (7 - x % 8)) & 1) * per, per);
        } else if (c.bits == 8) {
            for (size_t x = 0; x < width; ++x) std::memcpy(out + x * per, c.indexBytes.data() + row[x] * per, per);
        } else {
            for (size_t x = 0; x < width; ++x)
                std::memcpy(out + x * per, c.indexBytes.data() + packedIndex(row, int32_t(x), c.bits) * per, per);
        }
        return;
    }
    // Layouts with three output channels want red, green, blue, so such a row is already right.
    // Grey has 1 channel and Bilevel 0, so neither is copied here.
    if (c.bits == 24 && !c.blueFirst && c.outChannels == 3) {
        std::memcpy(out, row, width * 3);
        return;
    }
    // 16, 24 and 32 bits: the pixel's colour (and alpha), then the layout.
    uint8_t* bits = out;
    // The loop only sets bits and never clears one, so the row has to start at 0.
    if (c.layout == FileRowLayout::Bilevel) std::memset(out, 0, (width + 7) / 8);
    for (size_t x = 0; x < width; ++x) {
        uint8_t r, g, b, a = 255;
        if (c.bits == 16) {
            // Low byte first: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4, with bit 15
            // ignored. blueFirst plays no part at this depth.
            const uint32_t v = uint32_t(row[2 * x]) | (uint32_t(row[2 * x + 1]) << 8);
            r = expand5((v >> 10) & 31), g = expand5((v >> 5) & 31), b = expand5(v & 31);
        } else {
            const uint8_t* p = row + x * size_t(c.bits / 8);
            r = c.blueFirst ? p[2] : p[0];
            g = p[1];
            b = c.blueFirst ? p[0] : p[2];
            if (c.bits == 32) a = p[3];
        }
        switch (c.layout) {
        case FileRowLayout::Grey: out[x] = luminance(r, g, b); break;
        case FileRowLayout::Bilevel:
            if (luminance(r, g, b) < 128) bits[x / 8] |= uint8_t(0x80 >> (x % 8));
            break;
        default: {
            uint8_t* d = out + x * size_t(c.outChannels);
            d[0] = r, d[1] = g, d[2] = b;
            if (c.outChannels == 4) d[3] = a;
        }
        }
    }
}

}  // namespace vxhost
