// One interface for the page sources: the load driver describes the page and
// where its rows go in a PageLoad, and hands it to the source that the
// compression table names. A source decodes every stored strip or tile of
// the page and delivers its rows.
#pragma once

#include <cstdint>

#include "codec/ycbcr/ycbcr_decoder.h"
#include "directory/ifd.h"
#include "directory/tiff_directory.h"

// The largest buffer a load makes (rows, strips, bands): its size fits in 31
// bits with room for a decoder's look-ahead.
constexpr uint64_t kMaxLoadBufferBytes = 0x7FFFFFF0u;

struct PageLoad {
    LoadRequest* request;      // the caller's request (the fax library takes it whole)
    int32_t file;              // open; each source seeks where it reads
    const IfdCursor* page;     // the page's directory in the file
    TiffDirectory* directory;
    BitmapDescriptor* target;  // the bitmap rows are delivered for
    RowCallback sink;
    VxHostParam callbackParam;
    VxHostParam sinkData;
    uint32_t stripRowBytes;    // bytes of one stored row of a strip or tile
    uint32_t maxStripBytes;    // the largest strip, at most the file's size
    bool twelveBit;            // a 12-bit page, read as 8 bits per pixel
    const YccTables* ycc;      // YCbCr pages: the tables rows are converted with
};

// 1 when every row was delivered; the sink's value other than 1, or a result
// code that ended the load. The file stays open.
using PageSource = int32_t (*)(const PageLoad& load);

// The source of a compression this build loads; null for any other.
PageSource pageSourceFor(int32_t compression);
