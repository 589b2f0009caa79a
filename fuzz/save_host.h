// A small host for fltSave: prepare, row and release callbacks over kernel
// bitmaps that already have the depth they are saved at, so that "converting"
// is a copy of the record. The callbacks check how the module uses them:
// prepare and release paired, rows asked for only in between, inside the
// bitmap, with the buffers prepare handed out.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace vxfuzz {

// Deterministic pseudo-random bytes (xorshift).
class Random {
public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 24); }

private:
    uint32_t state_;
};

// How the palette of a bitmap of 8 bits or fewer is made.
enum class PaletteKind { Random, GreyRamp, BlackWhite, WhiteBlack };

// A kernel bitmap with pixel memory, random pixels and, up to 8 bits, a
// palette of 2^bits entries (blue, green, red, 0).
class SourceBitmap {
public:
    SourceBitmap() = default;
    ~SourceBitmap() { kernelFreeBitmap(&bitmap); }
    SourceBitmap(const SourceBitmap&) = delete;
    SourceBitmap& operator=(const SourceBitmap&) = delete;

    bool make(int32_t width, int32_t height, int32_t bits, PaletteKind kind, Random& random) {
        std::memset(&bitmap, 0, sizeof bitmap);
        if (kernelInitBitmap(&bitmap, width, height, bits) != 1) return false;
        if (kernelAllocBitmap(&bitmap, 1) != 1) return false;
        for (uint32_t i = 0; i < bitmap.pixelBytes; ++i) bitmap.pixels[i] = random.byte();
        if (bits <= 8) {
            const int32_t count = 1 << bits;
            palette.assign(size_t(count) * 4, 0);
            for (int32_t i = 0; i < count; ++i) {
                uint8_t* e = &palette[size_t(i) * 4];
                uint8_t grey = static_cast<uint8_t>((i * 255 + (count - 1) / 2) / (count - 1));
                switch (kind) {
                    case PaletteKind::Random: e[0] = random.byte(); e[1] = random.byte(); e[2] = random.byte(); break;
                    case PaletteKind::GreyRamp: e[0] = e[1] = e[2] = grey; break;
                    case PaletteKind::BlackWhite: e[0] = e[1] = e[2] = (i & 1) ? 255 : 0; break;
                    case PaletteKind::WhiteBlack: e[0] = e[1] = e[2] = (i & 1) ? 0 : 255; break;
                }
            }
            bitmap.paletteHandle = kernelCreatePalette(palette.data(), count);
            if (bitmap.paletteHandle == nullptr) return false;
            bitmap.colorCount = count;
        }
        bitmap.colorOrder = 0;
        return true;
    }

    // Entry i of the palette (blue, green, red, 0), or null.
    const uint8_t* entry(uint32_t i) const { return i * 4 + 4 <= palette.size() ? &palette[i * 4] : nullptr; }

    BitmapDescriptor bitmap{};
    std::vector<uint8_t> palette;
};

struct SaveHost {
    SourceBitmap* pages[2] = {nullptr, nullptr};  // the request's bitmap and second bitmap
    BitmapDescriptor converted{};
    int32_t prepares = 0;
    int32_t releases = 0;
    bool outstanding = false;
    uint8_t* rowBuffer = nullptr;
    uint8_t* paletteBlock = nullptr;
    int32_t rowsFetched = 0;
    int32_t prepareResult = 1;     // what prepare answers
    int32_t failRowAt = -1;        // fetch (counted over the whole save) that answers failRowValue
    int32_t failRowValue = 0;
    bool failed = false;           // a callback answered a failure on purpose
    int32_t failedValue = 1;       // and this was its answer
    const char* fault = nullptr;
};

// The host of the save running on this thread (release has no user words).
inline SaveHost*& currentSaveHost() {
    static thread_local SaveHost* host = nullptr;
    return host;
}

inline SourceBitmap* hostPage(SaveHost* host, const BitmapDescriptor* bitmap) {
    for (SourceBitmap* page : host->pages)
        if (page && &page->bitmap == bitmap) return page;
    return nullptr;
}

inline int32_t VXAPI hostPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap,
                                 int32_t bitsPerPixel, uint32_t*, uint8_t** rowBuffer, int32_t,
                                 VxHostParam userParam1, VxHostParam, uint8_t** paletteBlock) {
    SaveHost* host = reinterpret_cast<SaveHost*>(userParam1);
    SourceBitmap* page = host ? hostPage(host, bitmap) : nullptr;
    if (host == nullptr || page == nullptr) {
        if (host) host->fault = "prepare was given a bitmap the host does not know";
        return VX_ERR_PARAMETER;
    }
    if (host->outstanding) host->fault = "prepare called again before release";
    host->prepares++;
    host->outstanding = true;
    *convertedBitmap = nullptr;
    *rowBuffer = nullptr;
    *paletteBlock = nullptr;
    if (host->prepareResult != 1) {
        host->failed = true;
        host->failedValue = host->prepareResult;
        return host->prepareResult;
    }
    if (bitsPerPixel != page->bitmap.bitsPerPixel) {
        host->fault = "prepare asked for a depth other than the save's";
        return VX_ERR_BITS;
    }
    host->converted = page->bitmap;
    host->rowBuffer = static_cast<uint8_t*>(kernelAlloc(page->bitmap.bytesPerLine));
    host->paletteBlock = static_cast<uint8_t*>(kernelAllocZeroed(8 + 256 * 4, 1));
    *convertedBitmap = &host->converted;
    *rowBuffer = host->rowBuffer;
    *paletteBlock = host->paletteBlock;
    if (host->rowBuffer == nullptr || host->paletteBlock == nullptr) return VX_ERR_NO_MEMORY;
    if (!page->palette.empty()) std::memcpy(host->paletteBlock + 8, page->palette.data(), page->palette.size());
    return 1;
}

inline int32_t VXAPI hostRow(BitmapDescriptor* bitmap, BitmapDescriptor* convertedBitmap, uint8_t* destination,
                             int32_t row, int32_t, uint32_t flags, VxHostParam userParam1, VxHostParam,
                             uint8_t* paletteBlock) {
    SaveHost* host = reinterpret_cast<SaveHost*>(userParam1);
    SourceBitmap* page = host ? hostPage(host, bitmap) : nullptr;
    if (host == nullptr) return VX_ERR_PARAMETER;
    if (page == nullptr) host->fault = "a row was asked of a bitmap the host does not know";
    else if (!host->outstanding) host->fault = "a row was asked outside prepare and release";
    else if (convertedBitmap != &host->converted) host->fault = "a row was asked of another converted bitmap";
    else if (paletteBlock != host->paletteBlock) host->fault = "a row was asked with another palette block";
    else if (destination == nullptr) host->fault = "a row was asked into no buffer";
    else if (row < 0 || row >= page->bitmap.height) host->fault = "a row outside the bitmap was asked for";
    if (host->fault) return -1000;
    if (host->rowsFetched++ == host->failRowAt) {
        host->failed = true;
        host->failedValue = host->failRowValue;
        return host->failRowValue;
    }
    // The whole stored row, padding included: the module's buffer must hold it.
    const BitmapDescriptor& b = page->bitmap;
    const uint8_t* source = b.pixels + size_t(row) * b.bytesPerLine;
    std::memcpy(destination, source, b.bytesPerLine);
    // Colour rows come red first, or blue first while the module converts.
    if (b.bitsPerPixel >= 24 && (flags & SAVE_FLAG_CONVERTING)) {
        const int32_t step = b.bitsPerPixel / 8;
        for (int32_t x = 0; x < b.width; ++x) {
            uint8_t* p = destination + size_t(x) * step;
            const uint8_t red = p[0];
            p[0] = p[2];
            p[2] = red;
        }
    }
    return 1;
}

inline void VXAPI hostRelease(BitmapDescriptor*, BitmapDescriptor** convertedBitmap, uint32_t*,
                              uint8_t** rowBuffer, uint8_t** paletteBlock) {
    SaveHost* host = currentSaveHost();
    if (host == nullptr) return;
    if (!host->outstanding) host->fault = "release without prepare";
    host->outstanding = false;
    host->releases++;
    // The module may have freed the row buffer itself and cleared the pointer.
    if (rowBuffer && *rowBuffer) {
        if (*rowBuffer != host->rowBuffer) host->fault = "release was handed another row buffer";
        kernelFree(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (paletteBlock && *paletteBlock) {
        kernelFree(*paletteBlock);
        *paletteBlock = nullptr;
    }
    host->rowBuffer = nullptr;
    host->paletteBlock = nullptr;
    if (convertedBitmap) *convertedBitmap = nullptr;
}

// Points the request's callbacks and user word at host.
inline void attachSaveHost(SaveRequest& request, SaveHost& host) {
    request.prepareCallback = hostPrepare;
    request.rowCallback = hostRow;
    request.releaseCallback = hostRelease;
    request.userParam1 = reinterpret_cast<VxHostParam>(&host);
    currentSaveHost() = &host;
}

}  // namespace vxfuzz
