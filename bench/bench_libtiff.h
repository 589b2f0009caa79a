// libtiff's side of every case: the input files are written with it, and its
// strip read and write calls are what the module is measured against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_page_buffer.h"

namespace vxbench {

// How a page is stored. rowsPerStrip 0 takes libtiff's default (strips of
// about 8 KiB).
struct PageLayout {
    uint16_t compression = 1;  // 1, 2, 3, 4, 5, 7, 8, 32773
    uint16_t predictor = 1;
    uint32_t group3Options = 0;  // bit 0: two-dimensional coding
    uint32_t rowsPerStrip = 0;
    uint16_t sampleBits = 8;   // 16: samples stored as v x 257, the same pixels at 16 bits
};

// Writes picture as a one-page file, strip by strip (TIFFWriteEncodedStrip).
// Bilevel pages are WhiteIsZero, alpha is unassociated, 300 dpi.
bool writeWithLibtiff(const std::string& path, const Picture& picture, const PageLayout& layout);

// Reads every strip of the first page (TIFFReadEncodedStrip) into packed rows,
// top row first. photometric receives the page's PhotometricInterpretation.
bool readWithLibtiff(const std::string& path, PageBuffer& rows, uint16_t* photometric = nullptr);

// The layout libtiff chose for a file: rows per strip and strip count.
bool describeWithLibtiff(const std::string& path, uint32_t* rowsPerStrip, uint32_t* strips);

// Silences libtiff's warnings (unknown tags and the like) for the whole run.
void quietLibtiff();

}  // namespace vxbench
