#include "picture_bitmap.h"

#include <cstdio>
#include <vector>

#include "picture_file.h"

namespace vxhost {

namespace {

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The header of a binary PNM: white space and comments, then a number of at
// most nine digits; false for anything else.
bool headerNumber(std::FILE* file, uint32_t& value) {
    int c = std::fgetc(file);
    for (;;) {
        if (c == '#') {
            while (c != EOF && c != '\n' && c != '\r') c = std::fgetc(file);
        } else if (isSpace(c)) {
            c = std::fgetc(file);
        } else {
            break;
        }
    }
    if (c < '0' || c > '9') return false;
    value = 0;
    for (int digits = 0; c >= '0' && c <= '9'; c = std::fgetc(file)) {
        if (++digits > 9) return false;
        value = value * 10 + uint32_t(c - '0');
    }
    // One white-space byte ends the header; it is the one just read.
    return isSpace(c);
}

// P4, P5 or P6 of maxval 255 read straight into the bitmap; false (and the
// bitmap empty) for any other file or one whose raster is short, which the
// picture reader then takes and explains.
bool readRasterBitmap(const std::string& path, OwnedBitmap& bitmap) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char magic[2] = {0, 0};
    uint32_t width = 0, height = 0, maxval = 1;
    bool ok = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'P' && magic[1] >= '4' && magic[1] <= '6';
    // Each number is ended by one white-space byte; for P4 the height's ends
    // the header, for P5 and P6 maxval's does.
    ok = ok && headerNumber(file, width) && headerNumber(file, height);
    if (ok && magic[1] != '4') ok = headerNumber(file, maxval) && maxval == 255;
    ok = ok && pictureSizeAllowed(width, height);
    const int32_t bits = !ok ? 0 : magic[1] == '4' ? 1 : magic[1] == '5' ? 8 : 24;
    BitmapDescriptor& b = bitmap.d;
    if (ok) {
        ok = kernelInitBitmap(&b, int32_t(width), int32_t(height), bits) == 1;
        // The file's rows as they are: no padding.
        b.bytesPerLine = uint32_t((uint64_t(width) * uint64_t(bits) + 7) / 8);
        ok = ok && kernelAllocBitmap(&b, 1) == 1;
    }
    ok = ok && std::fread(b.pixels, 1, b.pixelBytes, file) == b.pixelBytes;
    std::fclose(file);
    if (!ok) {
        bitmap.reset();
        return false;
    }
    // What pictureToBitmap gives the same picture.
    b.colorOrder = bits <= 16 ? 1 : 0;
    b.viewPerspective = 0;
    b.xResolution = 72;
    b.yResolution = 72;
    if (bits <= 8) {
        uint8_t entries[256 * 4] = {0};
        const int32_t count = bits == 1 ? 2 : 256;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t v = bits == 1 ? uint8_t(i == 0 ? 255 : 0) : uint8_t(i);
            entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = v;
        }
        b.paletteHandle = kernelCreatePalette(entries, count);
        b.colorCount = count;
        if (b.paletteHandle == nullptr) {
            bitmap.reset();
            return false;
        }
    }
    return true;
}

}  // namespace

bool readPictureBitmap(const std::string& path, OwnedBitmap& bitmap, std::string& error) {
    if (readRasterBitmap(path, bitmap)) return true;
    Picture picture;
    return readPictureFile(path, picture, error) && pictureToBitmap(picture, bitmap, error);
}

}  // namespace vxhost
