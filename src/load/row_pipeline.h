// The strip and tile traversal shared by the pixel loaders (uncompressed,
// PackBits, LZW, Modified Huffman, Deflate, JPEG): which stored block feeds
// which rows, the size of the row buffer, the per-row conversions and the
// delivery of rows and bands to the sink.
//
// A loader supplies only a RowSource: how to start reading a stored strip or
// tile, and how to produce its next row. Everything about geometry lives here,
// computed in 64 bits from the directory and the target bitmap, so that no
// loader can index past the strip tables or write past a buffer.
#pragma once

#include <cstdint>

#include "directory/tiff_directory.h"
#include "load/page_source.h"

// What the loader is given by the load driver.
struct RowPipeline {
    TiffDirectory* directory;
    BitmapDescriptor* target;   // the bitmap rows are delivered for
    RowCallback sink;
    VxHostParam callbackParam;
    VxHostParam sinkData;
    uint32_t stripRowBytes;     // bytes of one stored row of a strip or tile
    bool convertRows;           // false for bilevel Modified Huffman rows
    bool twelveBit;             // a 12-bit page: rows are reduced to 8 bits
    const YccTables* ycc;       // YCbCr pages: the conversion tables
};

// The traversal's view of a page load.
inline RowPipeline rowPipelineOf(const PageLoad& load, bool convertRows, bool twelveBit) {
    return RowPipeline{load.directory, load.target,        load.sink,   load.callbackParam,
                       load.sinkData,  load.stripRowBytes, convertRows, twelveBit,
                       load.ycc};
}

// The traversal, derived by planRowTraversal.
struct RowTraversal {
    bool tiled;                 // the stored row width differs from the target's
    int32_t planes;             // 1, or the planes of a planar page
    int32_t planeRows;          // target rows of one plane
    int32_t rowsPerBlock;       // rows of one stored strip or tile
    int32_t blocksAcross;       // stored tiles across the page (1 for strips)
    int32_t storedBandsPerPlane;  // stored strips (or tile rows) of one plane
    int32_t bandsPerPlane;      // bands delivered for one plane
    uint32_t tileRowBytes;      // bytes of one converted tile row in the band
    uint32_t rowBufferBytes;    // the row buffer: a stored row and its conversions
    uint32_t rowClearBytes;     // bytes cleared before each stored row is read
    uint32_t bandBytes;         // tiles: target bytesPerLine x band rows
    // YCbCr: each stored row holds a row of blocks, converted into
    // ycbcrSubsamplingV rows of RGB this far apart (0 for other pages).
    uint32_t yccRowStride;
};

// One band of a plane: its first row within the plane and its rows (fewer
// in the last band).
struct TraversalBand {
    int64_t first;
    int32_t rows;
};

TraversalBand traversalBand(const RowTraversal& traversal, int32_t bandIndex);

// Rows of the band that the stored block strip holds: 0 when the block is
// missing or lies outside the file, and none past the stored page's length
// (a target may be taller).
int32_t storedBandRows(const TiffDirectory* directory, const RowTraversal& traversal, const TraversalBand& band,
                       int32_t bandIndex, int64_t strip);

// A loader's access to the stored data. beginBlock is called with a strip
// index below stripCount whose offset lies inside the file, and the stored
// rows wanted from it (rows of blocks for YCbCr); readRow then fills up to
// stripRowBytes bytes of a zero-filled row, once per stored row wanted. Both
// return 1, or a result code that ends the load. A source that sets
// fillsStoredRow writes all stripRowBytes bytes of every row it reads
// (zero where its data ends), and the traversal clears only beyond them.
// A source that holds whole decoded rows in its own memory may offer
// storedRow: the next stored row where it lies (stripRowBytes bytes, left
// alone by the source until the next block begins), or null to have readRow
// fill the row buffer instead. The traversal asks for it only on pages whose
// rows need no conversion (storedRowsGoStraight), in place of readRow.
struct RowSource {
    int32_t (*beginBlock)(void* context, int32_t strip, int32_t rowsWanted);
    int32_t (*readRow)(void* context, uint8_t* row);
    void* context;
    bool fillsStoredRow = false;
    uint8_t* (*storedRow)(void* context) = nullptr;
};

// 1, or -12 for a layout that cannot be traversed (zero or negative sizes, a
// tile width more than 65536 pixels beyond the page), -1 when a buffer size
// does not fit in 31 bits.
int32_t planRowTraversal(const RowPipeline& pipeline, RowTraversal* traversal);

// Runs the whole page through source: allocates the row and band buffers,
// converts each row, delivers rows (strips) or bands (tiles). Rows that no
// stored block provides (missing strips, offsets outside the file, a target
// taller than the page) are delivered as converted zero rows. Returns 1, -1,
// -12, the source's failure or the sink's value other than 1.
int32_t runRowTraversal(const RowPipeline& pipeline, const RowSource& source);

// The conversions of one decoded row, in place, in their fixed order. The row
// buffer must be at least rowBufferBytes long.
void convertRow(const RowPipeline& pipeline, uint8_t* row);

// A 12-bit page, once the load driver has marked it (it then reads as 8 bits
// per pixel, while the first sample stays 12 bits wide).
inline bool isTwelveBitPage(const TiffDirectory* directory) {
    return directory->bitsPerSample[0] == 12 && directory->bitsPerPixel == 8;
}

// Each pixel's first 12-bit sample (packed, most significant bit first, pixels
// pixelBits apart) becomes its high 8 bits, one byte per pixel from the row's
// start.
void reduceTwelveBitRow(uint8_t* row, int32_t pixels, int32_t pixelBits);

// Whether the page's stored rows are rows of YCbCr blocks, which the
// traversal converts into RGB rows.
bool storesYccBlocks(const RowPipeline& pipeline);

// Stored rows that hold the given page rows: one per row of blocks for YCbCr.
int64_t storedRowsFor(const TiffDirectory* directory, int64_t pageRows);

// Whether convertRow leaves every row as it was stored.
bool rowsAreDeliveredAsStored(const RowPipeline& pipeline);

// Whether a stored row can be delivered (strips) or copied into the band
// (tiles) from where the source holds it: one plane, rows delivered as
// stored, and nothing of the row read past the stored row's bytes.
bool storedRowsGoStraight(const RowPipeline& pipeline, const RowTraversal& traversal);

