#include "load/row_pipeline.h"

#include <cstring>

#include "codec/ycbcr/ycbcr_decoder.h"
#include "frame/kernel_guard.h"
#include "load/colour_convert.h"
#include "load/deep_reduce.h"
#include "load/fill_bound.h"
#include "load/row_flags.h"
#include "load/strip_extent.h"
#include "load/wide_palette.h"

namespace {

// Buffers larger than kMaxLoadBufferBytes are refused as out of memory:
// every size is computed in 64 bits first.

// Room kept after every converted row, so that a conversion's last group
// (a YCbCr pair, a CMYK pixel) never reaches the buffer's end.
constexpr uint64_t kRowSlack = 16;
// Pixels a tile may extend past the page.
constexpr int64_t kMaxTileOverhang = 65536;

uint64_t max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

// CMYK rows are converted only when each stored pixel really holds the bytes
// the conversion reads: four 8-bit inks, the alpha byte and the skipped extras.
bool cmykRowFits(const TiffDirectory* directory) {
    if (directory->bitsPerSample[0] != 8 || directory->totalBits % 8 != 0) return false;
    const int32_t alpha = directory->bitsPerPixel == 32 ? 1 : 0;
    const int32_t skip = directory->extraBits / 8;
    return (4 + alpha + skip) * 8 <= directory->totalBits;
}

// Stored CIELab pixels of storedBytes are converted where they lie, then moved
// to the target's pixel size (a wider target gets zero bytes after R, G, B).
void labRowToTarget(uint8_t* row, int32_t pixels, int32_t storedBytes, int32_t targetBytes) {
    if (storedBytes < 3 || targetBytes < 3 || pixels <= 0) return;
    labToRgb(row, pixels, storedBytes);
    if (storedBytes == targetBytes) return;
    if (targetBytes > storedBytes) {
        for (int32_t i = pixels - 1; i >= 0; --i) {
            uint8_t* to = row + static_cast<size_t>(i) * targetBytes;
            std::memmove(to, row + static_cast<size_t>(i) * storedBytes, 3);
            std::memset(to + 3, 0, static_cast<size_t>(targetBytes - 3));
        }
    } else {
        for (int32_t i = 0; i < pixels; ++i)
            std::memmove(row + static_cast<size_t>(i) * targetBytes,
                         row + static_cast<size_t>(i) * storedBytes, static_cast<size_t>(targetBytes));
    }
}

int32_t deliver(const RowPipeline& pipeline, uint8_t* rows, uint32_t flags, int32_t firstRow,
                int32_t rowCount) {
    return pipeline.sink(pipeline.callbackParam, pipeline.target, rows, flags, firstRow, rowCount,
                         pipeline.sinkData);
}

// Bytes a row buffer needs for rows of `widest` pixels: the stored row, the
// converted tile row, and what each colour conversion writes.
uint64_t rowBytesFor(const RowPipeline& pipeline, uint64_t widest, uint64_t tileRowBytes) {
    const TiffDirectory* d = pipeline.directory;
    const uint64_t pixelBytes = static_cast<uint64_t>(d->totalBits > 0 ? d->totalBits + 7 : 8) / 8;
    uint64_t need = pixelBytes * (widest + 4);
    need = max64(need, pipeline.stripRowBytes);
    need = max64(need, tileRowBytes);
    // CIELab moved to a 4-byte target pixel. YCbCr rows are converted into
    // rows of their own.
    if (d->photometric == kPhotometricCieLab) need = max64(need, 4 * static_cast<uint64_t>(d->rowWidth));
    return need;
}

}  // namespace

bool storesYccBlocks(const RowPipeline& pipeline) {
    const TiffDirectory* d = pipeline.directory;
    return pipeline.convertRows && d->photometric == kPhotometricYCbCr && d->planarConfig != kPlanarSeparate &&
           d->ycbcrSubsamplingH >= 1 && d->ycbcrSubsamplingH <= kMaxYccFactor && d->ycbcrSubsamplingV >= 1 &&
           d->ycbcrSubsamplingV <= kMaxYccFactor;
}

int64_t storedRowsFor(const TiffDirectory* directory, int64_t pageRows) {
    if (directory->photometric != kPhotometricYCbCr || directory->planarConfig == kPlanarSeparate ||
        directory->ycbcrSubsamplingV <= 1)
        return pageRows;
    return ceilDiv(pageRows, directory->ycbcrSubsamplingV);
}

TraversalBand traversalBand(const RowTraversal& t, int32_t bandIndex) {
    const int64_t first = static_cast<int64_t>(bandIndex) * t.rowsPerBlock;
    const int64_t left = t.planeRows - first;
    return {first, static_cast<int32_t>(left < t.rowsPerBlock ? left : t.rowsPerBlock)};
}

int32_t storedBandRows(const TiffDirectory* d, const RowTraversal& t, const TraversalBand& band, int32_t bandIndex,
                       int64_t strip) {
    if (bandIndex >= t.storedBandsPerPlane || !stripInFile(d, strip)) return 0;
    const int64_t storedLeft = d->imageLength - band.first;
    return static_cast<int32_t>(storedLeft < band.rows ? storedLeft : band.rows);
}

bool rowsAreDeliveredAsStored(const RowPipeline& pipeline) {
    const TiffDirectory* d = pipeline.directory;
    if (pipeline.convertRows && d->storedSampleBits != 0) return false;  // planes are reduced too
    return !pipeline.convertRows || d->planarConfig == kPlanarSeparate ||
           (!pipeline.twelveBit && d->extraBits == 0 && d->photometric != kPhotometricSeparated &&
            d->photometric != kPhotometricYCbCr && d->photometric != kPhotometricCieLab);
}

bool storedRowsGoStraight(const RowPipeline& pipeline, const RowTraversal& t) {
    if (t.planes != 1 || t.yccRowStride != 0 || !rowsAreDeliveredAsStored(pipeline)) return false;
    // The bitmap record is packed: its line is read as a value.
    const uint32_t line = pipeline.target->bytesPerLine;
    return (t.tiled ? t.tileRowBytes : line) <= pipeline.stripRowBytes;
}

void reduceTwelveBitRow(uint8_t* row, int32_t pixels, int32_t pixelBits) {
    for (int32_t i = 0; i < pixels; ++i) {
        const uint64_t bit = static_cast<uint64_t>(i) * static_cast<uint64_t>(pixelBits);
        const uint8_t* p = row + bit / 8;
        // The sample's bits start at the byte's high end or at its middle.
        row[i] = (bit % 8 == 0) ? p[0] : static_cast<uint8_t>((p[0] << 4) | (p[1] >> 4));
    }
}

int32_t planRowTraversal(const RowPipeline& pipeline, RowTraversal* t) {
    const TiffDirectory* d = pipeline.directory;
    const BitmapDescriptor* target = pipeline.target;
    if (d->rowWidth <= 0 || d->imageWidth <= 0 || d->imageLength <= 0) return VX_ERR_LAYOUT;
    if (target->width <= 0 || target->height <= 0 || pipeline.stripRowBytes == 0) return VX_ERR_LAYOUT;

    // Tiles may reach past the page, but not by more than any writer pads:
    // a tile width far beyond the page would make every row huge.
    const int64_t pageWidth = d->imageWidth > target->width ? d->imageWidth : target->width;
    if (d->rowWidth > pageWidth + kMaxTileOverhang) return VX_ERR_LAYOUT;

    std::memset(t, 0, sizeof *t);
    t->tiled = d->rowWidth != target->width;
    t->planes = d->planarConfig == kPlanarSeparate && d->bitsPerSampleCount > 1 ? d->bitsPerSampleCount : 1;
    if (target->height % t->planes != 0) return VX_ERR_LAYOUT;
    t->planeRows = target->height / t->planes;

    // RowsPerStrip 0 (or beyond the page) means one block for the whole page;
    // so does a page stored as one strip, whatever RowsPerStrip says.
    int32_t rows = d->rowsPerStrip;
    if (rows <= 0 || rows > d->imageLength) rows = d->imageLength;
    if (!t->tiled && t->planes == 1 && d->stripCount <= 1) rows = d->imageLength;
    t->rowsPerBlock = rows;
    t->blocksAcross = t->tiled ? static_cast<int32_t>(ceilDiv(d->imageWidth, d->rowWidth)) : 1;
    t->storedBandsPerPlane = static_cast<int32_t>(ceilDiv(d->imageLength, rows));
    t->bandsPerPlane = static_cast<int32_t>(ceilDiv(t->planeRows, rows));

    // The row as it leaves the conversions: page pixels, or plane samples.
    const int64_t outBits = t->planes > 1 ? target->bitsPerPixel : d->bitsPerPixel;
    const uint64_t tileRowBytes = (static_cast<uint64_t>(d->rowWidth) * static_cast<uint64_t>(outBits > 0 ? outBits : 0) + 7) / 8;

    uint64_t widest = static_cast<uint64_t>(d->imageWidth);
    widest = max64(widest, static_cast<uint64_t>(d->rowWidth));
    widest = max64(widest, static_cast<uint64_t>(target->width));
    if (d->width > 0) widest = max64(widest, static_cast<uint64_t>(d->width));
    uint64_t need = rowBytesFor(pipeline, widest, tileRowBytes);
    need = max64(need, target->bytesPerLine);
    need += kRowSlack;
    if (need > kMaxLoadBufferBytes || tileRowBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
    if (!temporaryFitsFill(d, need, widest)) return VX_ERR_NO_MEMORY;
    t->rowBufferBytes = static_cast<uint32_t>(need);
    // Each row is cleared only as far as the stored row, its conversions and
    // the delivered line reach. The buffer itself may be far wider (a page
    // turned by its orientation, tiles across a wide page); clearing all of
    // it for every row would cost that width once per row.
    uint64_t clear = static_cast<uint64_t>(d->rowWidth);
    if (!t->tiled) clear = max64(max64(clear, static_cast<uint64_t>(d->imageWidth)), static_cast<uint64_t>(target->width));
    clear = rowBytesFor(pipeline, clear, tileRowBytes);
    if (!t->tiled) clear = max64(clear, target->bytesPerLine);
    // Rows that no conversion touches need clearing only as far as the
    // stored row and the delivered line: a bilevel row buffer is sized at a
    // byte per pixel, eight times its row.
    if (rowsAreDeliveredAsStored(pipeline)) {
        uint64_t plain = max64(pipeline.stripRowBytes, tileRowBytes);
        if (!t->tiled) plain = max64(plain, target->bytesPerLine);
        clear = plain < clear ? plain : clear;
    }
    clear += kRowSlack;
    t->rowClearBytes = static_cast<uint32_t>(clear < need ? clear : need);
    t->tileRowBytes = static_cast<uint32_t>(tileRowBytes);

    if (storesYccBlocks(pipeline)) {
        // Each converted row is a whole delivered line (strips) or tile row.
        uint64_t stride = 3 * static_cast<uint64_t>(d->rowWidth);
        if (!t->tiled) stride = max64(stride, target->bytesPerLine);
        stride += kRowSlack;
        const uint64_t rowsBytes = stride * static_cast<uint64_t>(d->ycbcrSubsamplingV);
        if (rowsBytes > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
        if (!temporaryFitsFill(d, rowsBytes, widest * static_cast<uint64_t>(d->ycbcrSubsamplingV))) return VX_ERR_NO_MEMORY;
        t->yccRowStride = static_cast<uint32_t>(stride);
    }

    if (t->tiled) {
        const uint64_t bandRows = rows < t->planeRows ? rows : t->planeRows;
        const uint64_t band = static_cast<uint64_t>(target->bytesPerLine) * bandRows;
        if (band > kMaxLoadBufferBytes) return VX_ERR_NO_MEMORY;
        if (!temporaryFitsFill(d, band, static_cast<uint64_t>(target->width) * bandRows)) return VX_ERR_NO_MEMORY;
        t->bandBytes = static_cast<uint32_t>(band);
    }
    return 1;
}

void convertRow(const RowPipeline& pipeline, uint8_t* row) {
    const TiffDirectory* d = pipeline.directory;
    // Wide samples become bytes first, so that the rest sees an 8-bit page.
    if (d->widePalette != nullptr)
        expandWidePaletteRow(d, row, pipeline.stripRowBytes);
    else if (d->storedSampleBits != 0)
        reduceDeepRow(d, row, pipeline.stripRowBytes);
    if (d->planarConfig == kPlanarSeparate) return;  // planes are converted when interleaved
    if (pipeline.twelveBit)
        reduceTwelveBitRow(row, d->rowWidth, d->totalBits);
    else if (d->extraBits != 0)
        dropExtraSamples(row, d->rowWidth, static_cast<int32_t>(pipeline.stripRowBytes), d->totalBits, d->extraBits);

    if (d->photometric == kPhotometricSeparated) {
        if (cmykRowFits(d)) cmykToRgb(row, d->rowWidth, d->bitsPerPixel == 32, d->extraBits / 8);
    } else if (d->photometric == kPhotometricCieLab && pipeline.target->bitsPerPixel >= 24) {
        labRowToTarget(row, d->rowWidth, d->bitsPerPixel / 8, pipeline.target->bitsPerPixel / 8);
    }
}

int32_t runRowTraversal(const RowPipeline& pipeline, const RowSource& source) {
    RowTraversal t;
    int32_t result = planRowTraversal(pipeline, &t);
    if (result != 1) return result;
    const TiffDirectory* d = pipeline.directory;
    const BitmapDescriptor* target = pipeline.target;
    const uint32_t lineBytes = target->bytesPerLine;

    KernelBlock<uint8_t> tiles;  // a band of tiles as the target holds it
    if (t.tiled && !tiles.allocate(t.bandBytes)) return VX_ERR_NO_MEMORY;
    KernelBlock<uint8_t> row(t.rowBufferBytes);
    if (!row) return VX_ERR_NO_MEMORY;
    // YCbCr: the RGB rows of the last row of blocks read. Their padding past
    // the pixels is never written, so it stays zero.
    const bool ycc = t.yccRowStride != 0;
    const int32_t blockRows = ycc ? d->ycbcrSubsamplingV : 1;
    KernelBlock<uint8_t> yccRows;
    if (ycc && !yccRows.allocateZeroed(t.yccRowStride * static_cast<uint32_t>(blockRows))) return VX_ERR_NO_MEMORY;
    const bool straight = source.storedRow != nullptr && storedRowsGoStraight(pipeline, t);

    for (int32_t plane = 0; plane < t.planes; ++plane) {
        for (int32_t bandIndex = 0; bandIndex < t.bandsPerPlane; ++bandIndex) {
            const TraversalBand band = traversalBand(t, bandIndex);
            const int32_t bandRows = band.rows;
            const int32_t firstRow = static_cast<int32_t>(static_cast<int64_t>(plane) * t.planeRows + band.first);
            if (t.tiled) std::memset(tiles.get(), 0, static_cast<size_t>(lineBytes) * bandRows);

            for (int32_t across = 0; across < t.blocksAcross; ++across) {
                const uint64_t bandOffset = static_cast<uint64_t>(across) * t.tileRowBytes;
                if (t.tiled && bandOffset >= lineBytes) break;  // the rest lies past the target
                const int64_t strip =
                    (static_cast<int64_t>(plane) * t.storedBandsPerPlane + bandIndex) * t.blocksAcross + across;
                const int32_t storedRows = storedBandRows(d, t, band, bandIndex, strip);
                if (storedRows > 0) {
                    const int64_t wanted = storedRowsFor(d, storedRows);
                    result = source.beginBlock(source.context, static_cast<int32_t>(strip), static_cast<int32_t>(wanted));
                    if (result != 1) return result;
                }
                for (int32_t i = 0; i < bandRows; ++i) {
                    // A YCbCr row of blocks starts every blockRows rows of the
                    // strip, and rows past the stored ones start a blank one.
                    const int32_t inBlock = i % blockRows;
                    const bool readsStoredRow = inBlock == 0 || i == storedRows;
                    // The source's own copy of the row, when it offers one.
                    uint8_t* stored = straight && i < storedRows ? source.storedRow(source.context) : nullptr;
                    if (readsStoredRow && stored == nullptr) {
                        if (i < storedRows && source.fillsStoredRow) {
                            if (t.rowClearBytes > pipeline.stripRowBytes)
                                std::memset(row.get() + pipeline.stripRowBytes, 0,
                                            t.rowClearBytes - pipeline.stripRowBytes);
                        } else {
                            std::memset(row.get(), 0, t.rowClearBytes);
                        }
                        if (i < storedRows) {
                            result = source.readRow(source.context, row.get());
                            if (result != 1) return result;
                        }
                        if (ycc)
                            yccUnitsToRgb(row.get(), yccRows.get(), d->rowWidth, d->ycbcrSubsamplingH, blockRows,
                                          t.yccRowStride, pipeline.ycc);
                        else if (pipeline.convertRows)
                            convertRow(pipeline, row.get());
                    }
                    uint8_t* out = stored != nullptr ? stored
                                   : ycc ? yccRows.get() + static_cast<size_t>(inBlock) * t.yccRowStride
                                         : row.get();
                    if (!t.tiled) {
                        const int32_t rowIndex = firstRow + i;
                        result = deliver(pipeline, out, rowFlags(rowIndex, target->height), rowIndex, 1);
                        if (result != 1) return result;
                    } else {
                        uint64_t count = lineBytes - bandOffset;
                        if (count > t.tileRowBytes) count = t.tileRowBytes;
                        std::memcpy(tiles.get() + static_cast<size_t>(i) * lineBytes + bandOffset, out,
                                    static_cast<size_t>(count));
                    }
                }
            }
            if (t.tiled) {
                // A band of tiles is a delivery of its own, each marked last.
                result = deliver(pipeline, tiles.get(), rowFlags(firstRow, target->height) | ROW_LAST, firstRow,
                                 bandRows);
                if (result != 1) return result;
            }
        }
    }
    return 1;
}
