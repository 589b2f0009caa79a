// Test fixtures written and read back by libtiff, the independent oracle.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"  // randomBytes, for the pages these tests build

namespace vxtest {

// A field for an EXIF or GPS sub-directory, or a private tag, written through
// libtiff. Fill the member that matches the field's type.
struct FixtureField {
    uint32_t tag = 0;
    uint16_t type = 0;            // TIFF field type (private tags; EXIF/GPS use libtiff's)
    std::string text;             // ASCII
    std::vector<uint8_t> bytes;   // BYTE, UNDEFINED
    std::vector<uint16_t> shorts; // SHORT
    std::vector<uint32_t> longs;  // LONG
    std::vector<uint64_t> long8s; // LONG8 (BigTIFF files only)
    std::vector<double> reals;    // RATIONAL, SRATIONAL, FLOAT, DOUBLE
};

struct TiffPage {
    uint32_t width = 1, height = 1;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 8;
    uint16_t photometric = 1;
    uint16_t compression = 1;
    uint16_t planar = 1;            // 1 chunky, 2 planar
    uint16_t orientation = 0;       // 0: no Orientation tag
    uint16_t fillOrder = 0;         // 0: no FillOrder tag
    uint16_t predictor = 0;         // 0: no Predictor tag
    uint16_t sampleFormat = 0;      // 0: no SampleFormat tag (1 unsigned, 2 signed, 3 float)
    uint32_t group3Options = 0;     // compression 3
    uint32_t rowsPerStrip = 0;      // 0: one strip for the page
    uint32_t tileWidth = 0, tileLength = 0;  // tiles when both are set
    std::vector<uint16_t> colorMap;        // 3 x 2^bits values (red, green, blue)
    std::vector<uint16_t> extraSamples;    // ExtraSamples values
    uint16_t ycbcrSubH = 0, ycbcrSubV = 0; // YCbCrSubSampling when set
    float xResolution = 0, yResolution = 0;
    uint16_t resolutionUnit = 0;
    std::map<uint32_t, std::string> texts;  // ASCII tags, e.g. 270 ImageDescription
    std::vector<FixtureField> exif;          // fields of an EXIF sub-directory
    std::vector<FixtureField> gps;           // fields of a GPS sub-directory
    std::vector<FixtureField> privateTags;   // tags libtiff does not know (>= 32768)
    // Decoded samples in libtiff's scanline layout: chunky rows of
    // (width * samples * bits + 7) / 8 bytes; planar pages hold every plane's
    // rows, plane after plane.
    std::vector<uint8_t> data;
};

// Bytes of one scanline of a plane (planar) or of the page (chunky).
uint32_t scanlineBytes(const TiffPage& page);

// Writes the pages with libtiff; "wm" for Motorola (big-endian) order, "w8"
// for BigTIFF.
// Returns false (and fails the current test) when libtiff reports an error.
bool writeTiff(const std::string& path, const std::vector<TiffPage>& pages,
               bool motorola = false, bool bigTiff = false);

// libtiff's count of the file's directories, quietly; 0 when it cannot open it.
int directoryCount(const std::string& path);

// Every scanline of page (1-based) as libtiff decodes it, in the layout of
// TiffPage::data. Empty on failure.
std::vector<uint8_t> readScanlines(const std::string& path, int page = 1);

// A palette page of 16-bit indices as RGB, 3 bytes a pixel, top row first:
// libtiff's indices (its RGBA reader refuses such pages) looked up in its
// ColorMap, whose values count as 8-bit when none exceeds 255 and by their
// high bytes otherwise. Empty when libtiff decodes no such page.
std::vector<uint8_t> readWidePaletteRgb(const std::string& path, int page = 1);

// The page as libtiff's RGBA reader renders it: width * height * 4 bytes,
// top row first, whatever the file's orientation says applied. Empty on failure.
std::vector<uint8_t> readRgba(const std::string& path, int page = 1,
                              uint32_t* width = nullptr, uint32_t* height = nullptr);

// Counts libtiff errors and warnings while alive (handlers are restored after).
class LibtiffDiagnostics {
public:
    LibtiffDiagnostics();
    ~LibtiffDiagnostics();
    int errors() const;
    int warnings() const;
    std::string last() const;
};

// Whether the current directory of tif (opened from path) is old-style JPEG
// whose JPEGInterchangeFormat and its length hold a whole JPEG stream: the
// start of image, and a scan header before the stated end (a table-only
// stream, whose scans lie in the strips, has none).
bool holdsWholeJpegStream(void* tif, const std::string& path);

}  // namespace vxtest
