// What the save tests share: running fltSave through the test host, the
// samples a format should store, and libtiff's view of a written page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "save_test_host.h"

namespace savetest {

struct SaveOptions {
    uint32_t options = 0;     // FileOptions.flags
    uint32_t flags = 0;       // SaveRequest.flags
    int32_t pageNumber = 1;
    CommentTable* comments = nullptr;
    ExtraTag* extraTag = nullptr;
    BitmapDescriptor* secondBitmap = nullptr;
};

int32_t runSave(SaveHost& host, const std::string& path, int32_t format, int32_t bits,
                const SaveOptions& o = {});

// True for the formats that take the YCbCr or CMYK route.
bool isYcbcrFormat(int32_t format);
bool isCmykFormat(int32_t format);
bool isBilevelFormat(int32_t format);  // 25, 27, 28, 29
// Whether fltSave accepts bits for format.
bool accepts(int32_t format, int32_t bits);
// The compression a format is written with.
uint16_t compressionOf(int32_t format);

// The scanlines (libtiff's layout) the file should hold for the converted
// picture the host delivered, top row first.
std::vector<uint8_t> expectedScanlines(const ConvertedPicture& c, int32_t width, int32_t height,
                                       int32_t format, PaletteKind kind);

// What libtiff reports about one page.
struct PageFacts {
    bool opened = false;
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0, compression = 0;
    uint32_t strips = 0;
    std::vector<uint64_t> stripByteCounts;
    std::vector<uint16_t> colorMap;  // reds, greens, blues; empty without
    int errors = 0, warnings = 0;
    std::string lastDiagnostic;
};
PageFacts readFacts(const std::string& path, int page = 1);
// libtiff's count of directories, or -1.
int libtiffPageCount(const std::string& path);

// fltLoad of one page into a kernel bitmap: its rows, packed, top row first.
struct LoadedPage {
    int32_t result = 0;
    int32_t width = 0, height = 0, bits = 0;
    std::vector<uint8_t> rows;  // height rows of (width * bits + 7) / 8 bytes
};
LoadedPage loadPage(const std::string& path, int32_t bits, int32_t page = 1);

}  // namespace savetest
