// faxDecode: reads a page's strips, frames its rows (EOLs, tag bits, strip
// starts), decodes them and delivers pixel rows to the sink.
#include <string.h>

#include <utility>

#include "fax_bit_reader.h"
#include "fax_changes.h"
#include "fax_code_tables.h"
#include "fax_row_decoder.h"
#include "fax_strip_window.h"
#include "vxfax.h"
#include "vxkernel.h"

namespace fax {
namespace {

// Rows are written whole into one buffer; a stride beyond this is not a
// bitmap the kernel makes.
constexpr uint32_t kMaxRowBytes = 1u << 24;

enum Alignment { kAlignUnknown, kAlignBytes, kAlignNone };

// Decoding state of one strip.
struct StripState {
    BitReader reader;
    int32_t coding;
    int32_t width;         // coded row width
    bool resync;           // the last row was damaged: look for the next EOL
    bool ended;            // no more rows in this strip's data
    Alignment alignment;   // rows without EOLs: do they start on byte boundaries?
    int32_t lookaheads;    // alignment trials so far in this strip
};

struct RowLists {
    ChangeList reference;  // the previous row
    ChangeList current;
    ChangeList scratch;    // trial rows while finding out a strip's alignment
};

// How many rows from r on decode to the exact width when every row without
// an EOL starts on a byte boundary (aligned) or right after the last
// (packed); at most limit rows are tried.
int32_t rowsThatFit(BitReader r, bool aligned, ChangeList& scratch, int32_t width, int32_t limit) {
    int32_t rows = 0;
    while (rows < limit) {
        const int32_t pad = bitsToByteBoundary(r);
        if (!takeEol(r) && aligned && pad > 0) {
            if (peekBits(r, pad) != 0) break;
            consumeBits(r, pad);
        }
        if (decodeRow1D(r, scratch, width) != kRowComplete) break;
        ++rows;
    }
    return rows;
}

constexpr int32_t kAlignmentLookahead = 32;
// Trials per strip that may end undecided; then rows are taken as packed.
constexpr int32_t kMaxLookaheads = 8;

// A one-dimensional row that no EOL announced. Such rows either follow one
// another bit after bit or each start on a byte boundary. The first time the
// two differ (zero bits up to the boundary), the strip's next rows are
// decoded both ways and the way that fits more of them is kept for the strip.
RowStatus decodeUnframedRow(StripState& s, RowLists& lists, int32_t rowsLeft) {
    BitReader& r = s.reader;
    refill(r);
    const int32_t pad = bitsToByteBoundary(r);
    if (pad == 0 || s.alignment == kAlignNone) return decodeRow1D(r, lists.current, s.width);
    if (peekBits(r, pad) != 0) {
        s.alignment = kAlignNone;
        return decodeRow1D(r, lists.current, s.width);
    }
    if (s.alignment == kAlignUnknown) {
        const int32_t limit = rowsLeft < kAlignmentLookahead ? rowsLeft : kAlignmentLookahead;
        const int32_t aligned = rowsThatFit(r, true, lists.scratch, s.width, limit);
        const int32_t packed = rowsThatFit(r, false, lists.scratch, s.width, limit);
        if (aligned != packed) {
            s.alignment = aligned > packed ? kAlignBytes : kAlignNone;
        } else if (++s.lookaheads >= kMaxLookaheads) {
            s.alignment = kAlignNone;
        }
    }
    if (s.alignment == kAlignBytes) consumeBits(r, pad);
    return decodeRow1D(r, lists.current, s.width);
}

// Reads the 1D/2D tag bit after an EOL: true for a one-dimensional row.
bool takeTag(BitReader& r) {
    refill(r);
    if (r.count == 0) return true;
    const bool oneD = peekBits(r, 1) != 0;
    consumeBits(r, 1);
    return oneD;
}

uint64_t bitPosition(const BitReader& r) { return static_cast<uint64_t>(r.next) * 8 - r.count; }

// The next Group 3 row into lists.current; *codesAt receives the bit
// position where the row's codes begin (after its EOLs and tag).
RowStatus decodeGroup3Row(StripState& s, RowLists& lists, int32_t rowsLeft, uint64_t* codesAt) {
    BitReader& r = s.reader;
    const bool twoD = s.coding == FAX_G3_2D;
    int32_t eols = 0;
    bool oneD = true;
    if (s.resync) {
        s.resync = false;
        if (!skipToEol(r)) {
            clearChanges(lists.current, s.width);
            *codesAt = bitPosition(r);
            return kRowEnded;
        }
        ++eols;
        if (twoD) oneD = takeTag(r);
    }
    // Several EOLs in a row (RTC, stray ones) frame the same row.
    while (takeEol(r)) {
        ++eols;
        if (twoD) oneD = takeTag(r);
    }
    *codesAt = bitPosition(r);
    if (twoD && eols > 0 && !oneD) return decodeRow2D(r, lists.reference, lists.current, s.width);
    if (!twoD && eols == 0) return decodeUnframedRow(s, lists, rowsLeft);
    return decodeRow1D(r, lists.current, s.width);
}

// Decodes the next row into lists.current; false when the strip holds no
// codes for it (its data is used up, or the row broke before its first code).
bool decodeNextRow(StripState& s, RowLists& lists, int32_t rowsLeft) {
    if (s.ended) {
        clearChanges(lists.current, s.width);
        return false;
    }
    RowStatus status;
    uint64_t codesAt = 0;
    if (s.coding == FAX_G4) {
        codesAt = bitPosition(s.reader);
        status = decodeRow2D(s.reader, lists.reference, lists.current, s.width);
        // Group 4 has no EOLs to resynchronise on: damage (or EOFB) ends the strip.
        if (status != kRowComplete) s.ended = true;
    } else {
        status = decodeGroup3Row(s, lists, rowsLeft, &codesAt);
        if (status == kRowDamaged) s.resync = true;
        if (status == kRowEnded) s.ended = true;
    }
    return status == kRowComplete || bitPosition(s.reader) != codesAt;
}

// A strip's byte count cut to what the file holds from its offset on.
uint32_t clampedStripBytes(uint32_t offset, uint32_t bytes, int32_t fileSize) {
    const uint32_t size = static_cast<uint32_t>(fileSize);
    if (offset >= size) return 0;
    return bytes < size - offset ? bytes : size - offset;
}

struct DecodeJob {
    int32_t file;
    const FaxPageRecord* page;
    const FaxStripLayout* strips;
    int32_t rowsPerStrip;
    int32_t stripCount;  // strips present in the tables and needed by the page
    int32_t fileSize;
    VxHostParam callbackParam;
    BitmapDescriptor* target;
    RowCallback sink;
    VxHostParam sinkData;
};

int32_t decodeStrips(const DecodeJob& job, RowLists& lists, uint64_t* flips, uint8_t* row,
                     StripWindow& window) {
    const FaxPageRecord& page = *job.page;
    const int32_t rowWidth = job.strips->rowWidth;
    // Coded runs reach the sink as the file stores them (coded black = 1);
    // white that the data does not code (padding, missing rows) is stored
    // the way the page's photometric shows white.
    const uint8_t filler = (page.faxFlags & FAX_BLACK_IS_ZERO) ? 1 : 0;
    int32_t delivered = 0;
    for (int32_t strip = 0; delivered < page.height; ++strip) {
        const uint8_t* stripData = window.buffer;
        uint32_t bytes = 0;
        if (strip < job.stripCount) {
            const uint32_t offset = job.strips->stripOffsets[strip];
            const uint32_t wanted =
                clampedStripBytes(offset, job.strips->stripByteCounts[strip], job.fileSize);
            const int32_t result =
                windowStrip(window, job.file, job.fileSize, offset, wanted, &stripData, &bytes);
            if (result != VX_SUCCESS) return result;
        }
        StripState state{makeBitReader(stripData, bytes), page.coding, rowWidth, false, bytes == 0,
                         kAlignUnknown, 0};
        clearChanges(lists.reference, rowWidth);
        int32_t rows = page.height - delivered;
        if (rows > job.rowsPerStrip) rows = job.rowsPerStrip;
        for (int32_t i = 0; i < rows; ++i, ++delivered) {
            if (decodeNextRow(state, lists, rows - i)) {
                renderChanges(lists.current, rowWidth, page.width, filler, flips, row,
                              job.target->bytesPerLine);
            } else {
                memset(row, filler ? 0xFF : 0x00, job.target->bytesPerLine);
            }
            uint32_t flags = ROW_ALWAYS;
            if (delivered == 0) flags |= ROW_FIRST;
            if (delivered == page.height - 1) flags |= ROW_LAST;
            const int32_t result =
                job.sink(job.callbackParam, job.target, row, flags, delivered, 1, job.sinkData);
            if (result != 1) return result;
            std::swap(lists.reference, lists.current);
        }
    }
    return VX_SUCCESS;
}

}  // namespace
}  // namespace fax

using namespace fax;

extern "C" int32_t VXAPI faxDecode(LoadRequest* request, int32_t file, FaxPageRecord* page,
                                   FaxStripLayout* strips, VxHostParam callbackParam,
                                   BitmapDescriptor* target, RowCallback sink, int32_t one,
                                   VxHostParam sinkData) {
    if (page == nullptr || strips == nullptr || target == nullptr || sink == nullptr)
        return VX_ERR_PARAMETER;
    if (page->coding != FAX_G3_1D && page->coding != FAX_G3_2D && page->coding != FAX_G4)
        return VX_ERR_COMPRESSION;
    const int32_t rowWidth = strips->rowWidth;
    if (rowWidth < 1 || rowWidth > FAX_MAX_WIDTH || page->width < 1 || page->width > FAX_MAX_WIDTH ||
        page->height < 1)
        return VX_ERR_LAYOUT;
    if (target->bitsPerPixel != 1 ||
        target->bytesPerLine < static_cast<uint32_t>((page->width + 7) / 8) ||
        target->bytesPerLine > kMaxRowBytes)
        return VX_ERR_LAYOUT;
    if (strips->stripOffsets == nullptr || strips->stripByteCounts == nullptr) return VX_ERR_LAYOUT;

    int32_t rowsPerStrip = strips->rowsPerStrip;
    if (rowsPerStrip < 1 || rowsPerStrip > page->height) rowsPerStrip = page->height;
    const int32_t stripsNeeded = static_cast<int32_t>(
        (static_cast<int64_t>(page->height) + rowsPerStrip - 1) / rowsPerStrip);

    const int32_t fileSize = kernelSeek(file, 0, 2);
    if (fileSize < 0) return VX_ERR_SEEK;
    // The tables end at their first zero offset (offset 0 is the file header,
    // never strip data); the window holds at least the largest strip present.
    int32_t stripCount = 0;
    uint32_t largest = 0;
    while (stripCount < stripsNeeded && strips->stripOffsets[stripCount] != 0) {
        const uint32_t bytes = clampedStripBytes(strips->stripOffsets[stripCount],
                                                 strips->stripByteCounts[stripCount], fileSize);
        if (bytes > largest) largest = bytes;
        ++stripCount;
    }

    const uint64_t listBytes = static_cast<uint64_t>(changeCapacity(rowWidth)) * sizeof(int32_t);
    // The drawing scratch comes first: kernel blocks are aligned for its words.
    const uint64_t flipBytes = static_cast<uint64_t>(flipWords(target->bytesPerLine)) * sizeof(uint64_t);
    const uint64_t workBytes = flipBytes + 3 * listBytes + target->bytesPerLine;
    if (workBytes > UINT32_MAX) return VX_ERR_LAYOUT;
    uint8_t* work = static_cast<uint8_t*>(kernelAlloc(static_cast<uint32_t>(workBytes)));
    if (work == nullptr) return VX_ERR_NO_MEMORY;
    const uint64_t stripPixelBytes =
        static_cast<uint64_t>((rowWidth + 7) / 8) * static_cast<uint64_t>(rowsPerStrip);
    const uint32_t windowBytes = windowSize(largest, stripPixelBytes, fileSize);
    uint8_t* stripData = static_cast<uint8_t*>(kernelAlloc(windowBytes));
    if (stripData == nullptr) {
        kernelFree(work);
        return VX_ERR_NO_MEMORY;
    }

    const int32_t capacity = changeCapacity(rowWidth);
    uint64_t* flips = reinterpret_cast<uint64_t*>(work);
    memset(flips, 0, static_cast<size_t>(flipBytes));
    int32_t* lists = reinterpret_cast<int32_t*>(work + flipBytes);
    RowLists rowLists{{lists, 0, capacity}, {lists + capacity, 0, capacity},
                      {lists + 2 * capacity, 0, capacity}};
    uint8_t* row = work + flipBytes + 3 * listBytes;
    const DecodeJob job{file,          page,   strips, rowsPerStrip, stripCount, fileSize,
                        callbackParam, target, sink,   sinkData};
    StripWindow window{stripData, windowBytes, 0, 0, (page->faxFlags & FAX_LSB_FIRST) != 0};
    const int32_t result = decodeStrips(job, rowLists, flips, row, window);
    kernelFree(stripData);
    kernelFree(work);
    return result;
}
