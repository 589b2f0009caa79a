// Hand-made hostile pages for the resource-bound and fault-injection tests,
// and a load host that counts what it is given without keeping it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/tiff_bytes.h"
#include "vxtiff/vxtiff.h"

namespace hostile {

// One page, described by the numbers its tags carry (0: tag left out).
struct PageSpec {
    uint32_t width = 8, height = 8;
    uint32_t bits = 8;             // BitsPerSample, one value per sample
    uint32_t samples = 1;
    uint32_t photometric = 1;
    uint32_t compression = 1;
    uint32_t rowsPerStrip = 0;
    uint32_t orientation = 0;
    uint32_t planar = 0;
    uint32_t tileWidth = 0, tileLength = 0;  // tiles when tileWidth is set
    uint32_t fillOrder = 0;
    std::vector<uint8_t> data;            // the strip data (one strip, or cut below)
    std::vector<uint32_t> stripBytes;     // the data cut into strips of these sizes; empty: one strip
    bool noByteCounts = false;            // leave StripByteCounts out
    std::vector<vxtest::TiffEntry> extra; // further entries, as they are; they replace
                                          // entries of the same tag
    bool motorola = false;
};

// Bytes of a fixed pseudo-random sequence chosen by seed.
std::vector<uint8_t> noise(size_t count, uint32_t seed);

// The file bytes of a one-page TIFF.
std::vector<uint8_t> pageFile(const PageSpec& spec);

// What a load did: its result, what the host saw, and the most memory the
// module held at once during it beyond what was held before.
struct LoadProbe {
    int32_t result = 0;
    int64_t rows = 0;        // rows delivered to the host
    int32_t calls = 0;
    int64_t peakBytes = 0;
};

// Loads page of path with a host that drops the rows; after stopAfterRows
// rows (when above 0) the host stops the load with kHostStop.
constexpr int32_t kHostStop = -4321;
LoadProbe probeLoad(const std::string& path, int32_t page = 1, uint32_t optionFlags = 0,
                    int64_t stopAfterRows = 0, int32_t bits = 8);

// fltInfo of page on a freshly opened handle; the result.
int32_t probeInfo(const std::string& path, int32_t page, FileInfoRecord* info = nullptr);

}  // namespace hostile
