// The three ways a page is saved, chosen by the save driver.
#pragma once

#include <cstdint>

#include "save/output_file.h"
#include "vxtiff/vxtiff.h"

struct SaveMarks {
    bool cmyk = false;
    bool ycbcr = false;
    bool exif = false;
};

// Uncompressed, PackBits and LZW pages (format 3, 17, anything else).
int32_t saveGeneralPage(SaveRequest* request, const SaveMarks& marks);
// Modified Huffman pages (format 25).
int32_t saveHuffmanPage(SaveRequest* request);
// Group 3 and Group 4 pages (formats 27 to 29), coded by the fax library.
int32_t saveFaxPage(SaveRequest* request);

// The writer's palette, 256 x (red, green, blue), from the host's palette
// block (entries blue, green, red, reserved from byte 8).
inline void paletteFromBlock(const uint8_t* block, uint8_t palette[768]) {
    for (uint32_t k = 0; k < 256; ++k) {
        palette[3 * k] = block[10 + 4 * k];
        palette[3 * k + 1] = block[9 + 4 * k];
        palette[3 * k + 2] = block[8 + 4 * k];
    }
}

// White first, then black: the palette of Modified Huffman and fax pages.
inline void whiteFirstPalette(uint8_t palette[768]) {
    for (uint32_t i = 0; i < 768; ++i) palette[i] = i < 3 ? 255 : 0;
}
