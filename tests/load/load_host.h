// A small host for fltLoad in tests: it records every row callback and keeps
// the delivered rows in ordinary memory (so that it makes no kernel
// allocation of its own while allocation failures are being injected).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace loadtest {

struct RowCall {
    uint32_t flags;
    int32_t firstRow;
    int32_t rowCount;
};

struct LoadOptions {
    int32_t page = 1;
    int32_t bits = 8;            // the caller's bitsPerPixel
    uint32_t flags = 0;          // FileOptions flags
    bool initialized = false;    // the caller sets the geometry (BMP_INITIALIZED)
    int32_t width = 0, height = 0, initBits = 0;  // that geometry
    int64_t bytesPerLine = -1;   // replaces the kernel's bytesPerLine when not -1
    int32_t stopAtCall = -1;     // 0-based call whose result is stopValue
    int32_t stopValue = 0;
};

class LoadedPage {
public:
    LoadedPage() = default;
    ~LoadedPage();
    LoadedPage(const LoadedPage&) = delete;
    LoadedPage& operator=(const LoadedPage&) = delete;

    int32_t result = 0;
    BitmapDescriptor bitmap{};
    std::vector<RowCall> calls;
    std::vector<uint8_t> pixels;  // height x bytesPerLine, as delivered
    bool wrongBitmap = false;     // a callback named another bitmap
    bool rowOutside = false;      // a callback delivered rows outside the bitmap

    // The packed bytes of row y (without the line padding).
    std::vector<uint8_t> row(int32_t y) const;
    // Every row's packed bytes, top row first.
    std::vector<uint8_t> packedRows() const;
    uint32_t packedRowBytes() const;
    // The palette the driver made, 4 bytes per entry (blue, green, red, 0).
    std::vector<uint8_t> palette() const;
};

// Loads through fltLoad and fills page.
void loadTiff(const std::string& path, const LoadOptions& options, LoadedPage& page);

// Loads a page of width x height pixels in `bits` bits either into a bitmap
// of its own geometry (straight) or into one whose lines are 8 bytes wider
// than its rows, which a loader must fill through its row buffer.
void loadThroughLine(const std::string& path, uint32_t width, uint32_t height, int32_t bits, bool widerLine,
                     LoadedPage& page);

// The two loads made the same row callbacks: flags, first row and count.
void expectSameCalls(const LoadedPage& a, const LoadedPage& b);

// Result of fltLoad alone, the rows thrown away.
int32_t loadResult(const std::string& path, const LoadOptions& options = LoadOptions());

}  // namespace loadtest
