// The parsed IFD of one page, with its derived values and strip tables.
#pragma once

#include <cstdint>

#include "directory/ifd.h"
#include "tiff/tiff_codes.h"
#include "vxtiff/vxtiff.h"

enum : uint32_t {
    DIR_NO_COLORMAP = 0x80,
    DIR_REORIENT = 0x100,
    DIR_EXIF = 0x80000000u
};

#pragma pack(push, 1)
struct TiffDirectory {
    int32_t width;             // as delivered (after the orientation swap)
    int32_t height;
    int32_t bitsPerPixel;
    int32_t compression;
    uint32_t* stripOffsets;    // stripCount + 1 entries, last 0
    uint32_t* stripByteCounts; // likewise
    int32_t stripCount;
    int32_t samplesPerPixel;
    int32_t rowsPerStrip;
    int32_t totalStripBytes;
    int32_t colorMapOffset;
    int32_t colorMapCount;
    int32_t colorMapEntries;
    int32_t photometric;
    int32_t planarConfig;
    int32_t viewPerspective;
    int32_t predictor;
    int32_t t4Options;
    int32_t t6Options;
    int32_t fillOrder;
    uint32_t xResolution;
    uint32_t yResolution;
    int32_t fileSize;
    int32_t rowWidth;
    int32_t orientation;
    int32_t imageWidth;        // as stored, never swapped
    int32_t imageLength;
    int32_t bitsPerSample[5];
    int32_t bitsPerSampleCount;
    int32_t totalBits;
    int32_t extraBits;
    uint32_t flags;
    int32_t ycbcrSubsamplingH;
    int32_t ycbcrSubsamplingV;
    uint32_t referenceBlackWhite[6];
    int32_t ycbcrCoefficients[3];
    const FileOptions* options;
    int32_t sampleFormat;      // SampleFormat of the first sample: 1 unsigned, 2 signed, 3 float
    // Set by the load driver for samples wider than 8 bits or floating point,
    // whose rows it reduces to 8 bits a sample before any other conversion;
    // the fields above then describe the page as of 8-bit samples.
    int32_t storedSampleBits;  // 0: samples are stored as the fields above say
    int32_t storedSamples;     // samples of one stored pixel (1 for a plane)
    int32_t storedMotorola;    // 1: multi-byte samples are stored most significant first
    // Palette pages of 16-bit indices, whose map is too large for the
    // 256-entry palette above: the ColorMap's value count as declared, and
    // while such a page loads, its 65536 entries as red, green, blue bytes.
    int32_t colorMapValues;
    const uint8_t* widePalette;
    // Old-style JPEG: JPEGInterchangeFormat and its length (0: absent).
    uint32_t jpegStreamOffset;
    uint32_t jpegStreamBytes;
};
#pragma pack(pop)

// Parses the IFD the cursor describes (the file standing at its first entry).
// full = 0: quick mode (describing the page); 1: also strip tables and YCbCr
// parameters. 1 parsed; 0 failed; -1 an allocation failed; -11 or -12 for an
// unusable YCbCrSubSampling.
// On 1 the file stands at the IFD's next-IFD offset field.
int32_t parseDirectory(int32_t file, IfdCursor* cursor, TiffDirectory* directory, int32_t full);
// Frees the strip tables and clears both references.
void releaseDirectoryTables(TiffDirectory* directory);
