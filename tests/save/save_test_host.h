// A small save host over an in-memory picture: the prepare, row and release
// callbacks fltSave calls, converting the picture to the depth asked for,
// with counters and failure switches for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxtiff/vxtiff.h"

namespace savetest {

// The picture the host owns: 8-bit red, green, blue and alpha per pixel.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first
};

// Deterministic picture content. pairs: every two neighbouring pixels of a
// row share their colour (what 2 x 1 YCbCr subsampling keeps exactly).
Picture makePicture(int32_t width, int32_t height, uint32_t seed, bool pairs = false);

enum class PaletteKind {
    Colour,        // 2^bits pseudo-random colours; indices from the pixel's hash
    Grey,          // a grey ramp; indices from the pixel's luma
    BlackFirst,    // 1 bit: entry 0 black, entry 1 white
    WhiteFirst     // 1 bit: entry 0 white, entry 1 black
};

// The picture at one depth, as the host's row callback delivers it.
struct ConvertedPicture {
    int32_t bits = 0;
    int32_t rowBytes = 0;          // packed
    std::vector<uint8_t> rows;     // height * rowBytes; 24/32 bits in red, green, blue(, alpha)
    uint8_t palette[256][4] = {};  // blue, green, red, reserved
    int32_t colorCount = 0;
};

ConvertedPicture convertPicture(const Picture& picture, int32_t bits, PaletteKind kind);

// Everything a save through this host needs, and what the host saw.
struct SaveHost {
    Picture picture;
    Picture secondPicture;            // delivered when prepare is handed secondBitmap
    PaletteKind paletteKind = PaletteKind::Colour;
    int32_t sourceBits = 24;          // the caller's bitmap's depth
    int32_t viewPerspective = 0;
    uint32_t xResolution = 300, yResolution = 150;

    // Failure switches.
    int32_t prepareResult = 1;        // anything else is returned by prepare
    int32_t failRowAt = -1;           // row index whose callback fails (delivery order)
    int32_t failRowResult = 0;
    bool nullRowBuffer = false;       // prepare hands out no row buffer

    // What happened.
    int32_t prepareCalls = 0, releaseCalls = 0, rowCalls = 0;
    int32_t preparedBits = 0;
    bool releaseSawNullRowBuffer = false;
    bool fileOpenAtRelease = false;   // some kernel file was still open when release ran
    int32_t openHandlesAtPrepare = 0;
    std::vector<int32_t> rowOrder;    // row indices asked for
    std::vector<uint32_t> rowFlags;   // flags passed with each row

    std::string path;                 // the request's file name points here

    // Kept between prepare and release.
    ConvertedPicture converted;
    BitmapDescriptor convertedBitmap{};
    BitmapDescriptor bitmap{};        // the caller's bitmap
    BitmapDescriptor secondBitmap{};
    int32_t baselineHandles = 0;

    SaveHost();
    // Sets the caller's bitmap from the picture.
    void setPicture(const Picture& p);
    void setSecondPicture(const Picture& p);
    // The picture behind one of the two bitmaps.
    const Picture& pictureOf(const BitmapDescriptor* b) const {
        return b == &secondBitmap ? secondPicture : picture;
    }
};

// A request over host, writing path; every other field zero or null.
SaveRequest makeRequest(SaveHost& host, const std::string& path, int32_t format, int32_t bits);

// The callbacks (userParam1 is the SaveHost).
int32_t VXAPI hostPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap, int32_t bitsPerPixel,
                          uint32_t* flags, uint8_t** rowBuffer, int32_t one, VxHostParam userParam1,
                          VxHostParam userParam2, uint8_t** paletteBlock);
int32_t VXAPI hostRow(BitmapDescriptor* bitmap, BitmapDescriptor* convertedBitmap, uint8_t* destination,
                      int32_t row, int32_t one, uint32_t flags, VxHostParam userParam1, VxHostParam userParam2,
                      uint8_t* paletteBlock);
void VXAPI hostRelease(BitmapDescriptor* bitmap, BitmapDescriptor** convertedBitmap, uint32_t* flags,
                       uint8_t** rowBuffer, uint8_t** paletteBlock);

}  // namespace savetest
