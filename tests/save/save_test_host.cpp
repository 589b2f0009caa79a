/*
 * Feeds a save from an in-memory picture and records what the save asked for. makePicture builds
 * the pixels, setPicture describes them in the caller's bitmap, and makeRequest ties the host to a
 * request with three callbacks. hostPrepare converts the picture once to the requested depth and
 * hands out kernel blocks, hostRow copies rows from that conversion, and hostRelease gives the
 * blocks back. The first two find the host through userParam1, the last through a thread-local
 * pointer set by prepare, so release must run on the preparing thread before another host prepares
 * there.
 */
#include "save_test_host.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "vxkernel.h"

namespace savetest {

namespace {

// Stays set after release, so a host must outlive every later hostRelease on its thread.
thread_local SaveHost* g_lastPrepared = nullptr;

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// ORs the value in with the leftmost pixel in the high bits, so the rows must start zeroed and
// each pixel be written once. At 4 bits, x = 3 starts at bit 12: byte 1, shift 0, the low half.
void setPixelBits(std::vector<uint8_t>& rows, int32_t rowBytes, int32_t y, int32_t x, int32_t bits,
                  uint32_t value) {
    const int64_t bit = int64_t(x) * bits;
    uint8_t* p = &rows[size_t(y) * rowBytes + size_t(bit / 8)];
    const int32_t shift = 8 - bits - int32_t(bit % 8);
    *p = uint8_t(*p | ((value & ((1u << bits) - 1)) << shift));
}

}  // namespace

Picture makePicture(int32_t width, int32_t height, uint32_t seed, bool pairs) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = pairs ? x / 2 : x;
            // Smooth areas with noise: runs for the coders, variety for the checks.
            const uint32_t h = mix(seed * 7919u + uint32_t(y) * 104729u + uint32_t(sx / 3) * 31u);
            uint8_t* px = &p.rgba[(size_t(y) * width + x) * 4];
            px[0] = uint8_t((sx * 255) / (width > 1 ? width : 1) ^ (h & 0x1F));
            // The sum can pass 255 and wrap: row 99 of 100 gives 252, and noise of 15 makes 267,
            // stored as 11.
            px[1] = uint8_t((y * 255) / (height > 1 ? height : 1) + ((h >> 8) & 0x0F));
            px[2] = uint8_t(h >> 16);
            px[3] = uint8_t(h >> 24);
        }
    return p;
}

ConvertedPicture convertPicture(const Picture& picture, int32_t bits, PaletteKind kind) {
    ConvertedPicture c;
    c.bits = bits;
    // Rounds up to whole bytes with no further padding: 10 pixels at 1 bit take 17 / 8 = 2 bytes.
    c.rowBytes = int32_t((int64_t(picture.width) * bits + 7) / 8);
    c.rows.assign(size_t(c.rowBytes) * picture.height, 0);
    if (bits <= 8) {
        const int32_t n = 1 << bits;
        c.colorCount = n;
        for (int32_t i = 0; i < n; ++i) {
            uint8_t r, g, b;
            if (kind == PaletteKind::Grey || kind == PaletteKind::BlackFirst) {
                // Spreads the entries evenly from 0 to 255 with rounding: at 2 bits they are 0,
                // 85, 170 and 255.
                r = g = b = uint8_t((i * 255 + (n - 1) / 2) / (n - 1));
            } else if (kind == PaletteKind::WhiteFirst) {
                r = g = b = uint8_t(255 - (i * 255 + (n - 1) / 2) / (n - 1));
            } else {
                const uint32_t h = mix(uint32_t(i) + 977u * uint32_t(bits));
                r = uint8_t(h), g = uint8_t(h >> 8), b = uint8_t(h >> 16);
            }
            c.palette[i][0] = b, c.palette[i][1] = g, c.palette[i][2] = r, c.palette[i][3] = 0;
        }
    }
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint8_t* px = &picture.rgba[(size_t(y) * picture.width + x) * 4];
            uint8_t* out = &c.rows[size_t(y) * c.rowBytes];
            if (bits <= 8) {
                const int32_t n = 1 << bits;
                uint32_t index;
                if (kind == PaletteKind::Colour) {
                    // The index is a hash, not the nearest palette entry: equal colours share an
                    // index, and alpha plays no part.
                    index = mix(uint32_t(px[0]) * 65599u + px[1] * 257u + px[2]) % uint32_t(n);
                } else {
                    const uint32_t luma = (px[0] * 299u + px[1] * 587u + px[2] * 114u) / 1000u;
                    index = (luma * uint32_t(n - 1) + 127) / 255;
                    // The ramp is reversed for this kind, so the index is too: at 1 bit, luma 255
                    // gives 1, turned into 0, the white entry.
                    if (kind == PaletteKind::WhiteFirst) index = uint32_t(n - 1) - index;
                }
                setPixelBits(c.rows, c.rowBytes, y, x, bits, index);
            } else if (bits == 16) {
                // Red lands in bits 10 to 14 and bit 15 stays 0; white is 0x7FFF, stored low byte
                // first as FF 7F.
                const uint16_t v = uint16_t(((px[0] >> 3) << 10) | ((px[1] >> 3) << 5) | (px[2] >> 3));
                out[2 * x] = uint8_t(v);
                out[2 * x + 1] = uint8_t(v >> 8);
            } else {
                const int32_t step = bits / 8;
                std::memcpy(out + size_t(x) * step, px, size_t(step));
            }
        }
    return c;
}

SaveHost::SaveHost() { baselineHandles = kernelTestOpenHandles(); }

namespace {
// Takes the host's depth, perspective and resolution as they are now; changing them after
// setPicture does not reach the bitmap.
void describe(BitmapDescriptor& b, const Picture& p, const SaveHost& host) {
    std::memset(&b, 0, sizeof b);
    kernelInitBitmap(&b, p.width, p.height, host.sourceBits);
    b.width = p.width;  // also for sizes the kernel would refuse
    b.height = p.height;
    b.viewPerspective = host.viewPerspective;
    b.xResolution = host.xResolution;
    b.yResolution = host.yResolution;
}
}  // namespace

void SaveHost::setPicture(const Picture& p) {
    picture = p;
    describe(bitmap, picture, *this);
}

void SaveHost::setSecondPicture(const Picture& p) {
    secondPicture = p;
    describe(secondBitmap, secondPicture, *this);
}

// The request points into the host, at its path and bitmap, so the host must stay in place until
// the save ends, and a second request on it replaces the first one's path.
SaveRequest makeRequest(SaveHost& host, const std::string& path, int32_t format, int32_t bits) {
    host.path = path;
    SaveRequest r;
    std::memset(&r, 0, sizeof r);
    r.fileName = host.path.c_str();
    r.bitmap = &host.bitmap;
    r.bitsPerPixel = bits;
    r.format = format;
    r.userParam1 = reinterpret_cast<VxHostParam>(&host);
    r.options.pageNumber = 1;
    r.prepareCallback = hostPrepare;
    r.releaseCallback = hostRelease;
    r.rowCallback = hostRow;
    return r;
}

int32_t VXAPI hostPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap, int32_t bitsPerPixel,
                          uint32_t* flags, uint8_t** rowBuffer, int32_t, VxHostParam userParam1, VxHostParam,
                          uint8_t** paletteBlock) {
    SaveHost& host = *reinterpret_cast<SaveHost*>(userParam1);
    g_lastPrepared = &host;
    ++host.prepareCalls;
    host.preparedBits = bitsPerPixel;
    host.openHandlesAtPrepare = kernelTestOpenHandles();
    *convertedBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    if (host.prepareResult != 1) return host.prepareResult;

    const Picture& picture = host.pictureOf(bitmap);
    host.converted = convertPicture(picture, bitsPerPixel, host.paletteKind);
    BitmapDescriptor& c = host.convertedBitmap;
    // This would lose a palette handle still held from an earlier prepare, so that one needs its
    // release first.
    std::memset(&c, 0, sizeof c);
    kernelInitBitmap(&c, picture.width, picture.height, bitsPerPixel);
    c.width = picture.width;
    c.height = picture.height;
    c.bitsPerPixel = bitsPerPixel;
    c.xResolution = bitmap->xResolution;
    c.yResolution = bitmap->yResolution;
    c.viewPerspective = bitmap->viewPerspective;
    if (bitsPerPixel <= 8) {
        c.colorCount = host.converted.colorCount;
        c.paletteHandle = kernelCreatePalette(&host.converted.palette[0][0], host.converted.colorCount);
        if (!c.paletteHandle) return -1;
    }
    // Eight zero bytes, then all 256 entries whatever the depth: 1032 bytes. On a later failure
    // the block stays in *paletteBlock, where hostRelease frees it.
    uint8_t* block = static_cast<uint8_t*>(kernelAlloc(8 + 256 * 4));
    if (!block) return -1;
    std::memset(block, 0, 8);
    std::memcpy(block + 8, host.converted.palette, 256 * 4);
    *paletteBlock = block;
    if (!host.nullRowBuffer) {
        // hostRow copies rowBytes, which may differ from the kernel's line size, so the larger one
        // is taken.
        const uint32_t bytes = c.bytesPerLine > uint32_t(host.converted.rowBytes) ? c.bytesPerLine
                                                                                  : uint32_t(host.converted.rowBytes);
        *rowBuffer = static_cast<uint8_t*>(kernelAlloc(bytes ? bytes : 1));
        if (!*rowBuffer) return -1;
    }
    *convertedBitmap = &c;
    (void)flags;
    return 1;
}

int32_t VXAPI hostRow(BitmapDescriptor*, BitmapDescriptor*, uint8_t* destination, int32_t row, int32_t,
                      uint32_t flags, VxHostParam userParam1, VxHostParam, uint8_t*) {
    SaveHost& host = *reinterpret_cast<SaveHost*>(userParam1);
    // call counts deliveries from 0 while row is the index asked for; failRowAt is compared with
    // call, so its default of -1 matches none.
    const int32_t call = host.rowCalls++;
    host.rowOrder.push_back(row);
    host.rowFlags.push_back(flags);
    if (call == host.failRowAt) return host.failRowResult;
    const ConvertedPicture& c = host.converted;
    if (row < 0 || size_t(row + 1) * c.rowBytes > c.rows.size()) return -99;
    const uint8_t* from = &c.rows[size_t(row) * c.rowBytes];
    std::memcpy(destination, from, size_t(c.rowBytes));
    if ((c.bits == 24 || c.bits == 32) && (flags & SAVE_FLAG_CONVERTING)) {
        const int32_t step = c.bits / 8;
        // Swaps only in the destination, so the kept conversion stays red first and a row can be
        // asked for again.
        for (int32_t x = 0; x < c.rowBytes / step; ++x) std::swap(destination[x * step], destination[x * step + 2]);
    }
    return 1;
}

void VXAPI hostRelease(BitmapDescriptor*, BitmapDescriptor** convertedBitmap, uint32_t*, uint8_t** rowBuffer,
                       uint8_t** paletteBlock) {
    // Release is handed no user parameter: the host is the one that prepared.
    SaveHost* host = g_lastPrepared;
    if (host) {
        ++host->releaseCalls;
        host->releaseSawNullRowBuffer = *rowBuffer == nullptr;
        host->fileOpenAtRelease = kernelTestOpenHandles() > host->baselineHandles;
        if (host->convertedBitmap.paletteHandle) kernelFreePalette(host->convertedBitmap.paletteHandle);
        host->convertedBitmap.paletteHandle = nullptr;
    }
    if (*rowBuffer) kernelFree(*rowBuffer);
    if (*paletteBlock) kernelFree(*paletteBlock);
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    *convertedBitmap = nullptr;
}

}  // namespace savetest
