// fltInfo: describes one page of an open file.
#include <cstring>

#include "directory/chain_guard.h"
#include "directory/deep_samples.h"
#include "directory/format_id.h"
#include "directory/jpeg_stream.h"
#include "directory/page_walk.h"
#include "directory/tiff_directory.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"
#include "frame/thread_state.h"

namespace {

// What the query reports of a page (WalkSummary), kept from the last page that
// parsed completely: a later page whose parse fails leaves the record half-filled.
WalkSummary summarise(const TiffDirectory& d, int32_t page) {
    // Samples wider than 8 bits are delivered as 8-bit samples, 16-bit
    // palette indices as RGB.
    int32_t extraBits = 0;
    int32_t bits = deepSampleBits(&d) != 0 ? deepDeliveredBits(&d, &extraBits) : d.bitsPerPixel;
    if (isWidePalettePage(&d)) bits = 24;
    return {page, d.width, d.height, bits, d.compression, d.photometric,
            d.t4Options, d.flags, d.viewPerspective, d.xResolution, d.yResolution,
            d.jpegStreamOffset, d.jpegStreamBytes};
}

// Bytes of the page as a bitmap with rows padded to 4 bytes; -1 when that
// does not fit in the record's 32-bit field.
int64_t bitmapBytes(const WalkSummary& s) {
    if (s.bitsPerPixel < 0) return -1;
    // width < 2^31 and bitsPerPixel < 2^19: the row fits in 64 bits.
    const int64_t rowBytes = (int64_t(s.width) * s.bitsPerPixel + 31) / 32 * 4;
    if (s.height > 0 && rowBytes > INT32_MAX / s.height) return -1;
    return rowBytes * s.height;
}

// Where page 1 stands, which a remembered walk must share.
struct FirstPage {
    IfdCursor cursor;
    int32_t position;  // the handle's position when the call began
    int32_t fileSize;
    uint32_t optionFlags;
};

// The remembered walk of this thread, when it describes the same file under
// the same options and can answer pageNumber by going on (or is it).
bool resumable(const WalkMemory& m, int32_t file, const FirstPage& first, int32_t pageNumber) {
    if (!m.valid || m.file != file || m.leftAt != first.position || m.fileSize != first.fileSize ||
        m.optionFlags != first.optionFlags || m.firstIfd != first.cursor.ifdOffset ||
        m.firstEntryCount != first.cursor.entryCount || m.byteOrder != first.cursor.byteOrder ||
        m.magic != first.cursor.magic || pageNumber < m.summary.page)
        return false;
    // The directory the walk stood on must still be there as it was, and
    // still be linked from where it was.
    if (m.linkAt != 0) return linkedDirectoryHolds(file, first.cursor, m.linkAt, m.ifdOffset, m.entryCount);
    IfdCursor there = first.cursor;
    if (!seekTo(file, m.ifdOffset) || !readEntryCount(file, &there)) return false;
    return there.entryCount == m.entryCount;
}

struct WalkState {
    IfdCursor cursor;  // the directory of reached.page
    uint32_t linkAt;   // the link field that leads to it (0: page 1)
    ChainGuard guard;
    WalkSummary reached;
    bool ended;
    CarriedFields carried;  // as the parse of reached.page left them
};

void remember(WalkMemory* m, int32_t file, const FirstPage& first, const WalkState& w) {
    m->valid = 1;
    m->file = file;
    m->leftAt = kernelSeek(file, 0, kSeekFromCurrent);
    m->fileSize = first.fileSize;
    m->optionFlags = first.optionFlags;
    m->firstIfd = first.cursor.ifdOffset;
    m->firstEntryCount = first.cursor.entryCount;
    m->byteOrder = first.cursor.byteOrder;
    m->magic = first.cursor.magic;
    m->ifdOffset = w.cursor.ifdOffset;
    m->entryCount = w.cursor.entryCount;
    m->linkAt = w.linkAt;
    m->ended = w.ended ? 1 : 0;
    m->guardRemembered = w.guard.remembered;
    m->guardSteps = w.guard.steps;
    m->guardNextSave = w.guard.nextSave;
    m->guardEntries = w.guard.entries;
    m->summary = w.reached;
    m->carried = w.carried;
}

WalkState resumeFrom(const WalkMemory& m, const IfdCursor& firstCursor) {
    WalkState w{firstCursor, m.linkAt, ChainGuard(m.guardRemembered), m.summary, m.ended != 0, m.carried};
    w.cursor.ifdOffset = m.ifdOffset;
    w.cursor.entryCount = m.entryCount;
    w.guard.steps = m.guardSteps;
    w.guard.nextSave = m.guardNextSave;
    w.guard.entries = m.guardEntries;
    return w;
}

// The file offset of the link that follows a directory's entries.
int64_t linkOffset(const IfdCursor& c) {
    return int64_t(c.ifdOffset) + entryCountBytes(c) + int64_t(c.entryCount) * entryBytes(c);
}

// Steps on from w (the file standing at its directory's link) to the
// requested page; 1 with w at the page reached, or the parser's negative
// result.
int32_t walkToPage(int32_t file, TiffDirectory* d, int32_t pageNumber, WalkState& w) {
    IfdCursor cursor = w.cursor;
    while (!w.ended && w.reached.page < pageNumber) {
        const int64_t linkAt = linkOffset(cursor);
        if (nextDirectory(file, &cursor, d->fileSize) != 1 || !w.guard.enter(cursor.ifdOffset) ||
            !w.guard.withinEntryBudget(cursor.entryCount)) {
            w.ended = true;
            break;
        }
        const int32_t result = parseDirectory(file, &cursor, d, 0);
        if (result == 0) {
            w.ended = true;
            break;
        }
        if (result < 0) return result;
        w.cursor = cursor;
        w.linkAt = uint32_t(linkAt);
        w.reached = summarise(*d, w.reached.page + 1);
        w.carried = carriedFields(*d);
    }
    return 1;
}

int32_t describe(InfoRequest* request, TiffDirectory* d) {
    const int32_t file = request->fileHandle;
    const int32_t position = kernelSeek(file, 0, kSeekFromCurrent);
    const int32_t end = kernelSeek(file, 0, kSeekFromEnd);
    if (end < 0) return 0;
    d->fileSize = end;
    d->options = &request->options;
    if (!seekTo(file, 0)) return 0;

    FirstPage first{};
    if (readHeaderUnplaced(file, &first.cursor) != 1) return 0;
    first.position = position;
    first.fileSize = end;
    first.optionFlags = request->options.flags;
    const int32_t pageNumber = request->options.pageNumber;

    // Goes on from the thread's remembered walk when it still holds (page 1
    // then parsed on an earlier call), and leaves its own end there.
    ThreadState* state = currentThreadState();
    WalkMemory* memory = state ? &state->walk : nullptr;
    WalkState w{first.cursor, 0, ChainGuard(first.cursor.ifdOffset), {}, false, {}};
    if (pageNumber > 1 && memory && resumable(*memory, file, first, pageNumber)) {
        w = resumeFrom(*memory, first.cursor);
        restoreCarriedFields(d, w.carried);
        if (!w.ended && !seekTo(file, linkOffset(w.cursor))) w.ended = true;
    } else {
        if (!seekTo(file, int64_t(first.cursor.ifdOffset) + entryCountBytes(first.cursor))) return 0;
        IfdCursor cursor = first.cursor;
        const int32_t parsed = parseDirectory(file, &cursor, d, 0);
        if (parsed != 1) return parsed;
        w.reached = summarise(*d, 1);
        w.carried = carriedFields(*d);
    }
    if (memory) memory->valid = 0;
    const int32_t walked = walkToPage(file, d, pageNumber, w);
    if (walked != 1) return walked;
    if (memory) remember(memory, file, first, w);
    const WalkSummary& s = w.reached;

    const int32_t format = formatIdentifier(s.compression, s.photometric, s.t4Options,
                                            (s.flags & DIR_EXIF) != 0);
    if (format == 0) return 0;
    if (s.compression == kCompressionOldJpeg) {
        // The stream check reads elsewhere; the handle goes back to where the
        // remembered walk left it.
        const int32_t leftAt = kernelSeek(file, 0, kSeekFromCurrent);
        JpegStreamExtent stream;
        const bool whole = holdsJpegStream(file, {s.jpegStreamOffset, s.jpegStreamBytes}, d->fileSize, &stream);
        if (!seekTo(file, leftAt)) return VX_ERR_SEEK;
        if (!whole) return 0;
    }
    const int64_t imageSize = bitmapBytes(s);
    if (imageSize < 0) return 0;  // no bitmap of the toolkit can hold the page

    FileInfoRecord* info = request->info;
    info->format = format;
    if (const char* name = compressionName(s.compression)) {
        std::memset(info->compressionName, 0, sizeof info->compressionName);
        std::strncpy(info->compressionName, name, sizeof info->compressionName - 1);
    }
    if (isFaxLibraryCoding(s.compression)) info->flags |= INFO_FAX;
    if (s.flags & DIR_REORIENT) info->flags |= INFO_REORIENT;
    info->width = s.width;
    info->height = s.height;
    info->bitsPerPixel = s.bitsPerPixel;
    info->viewPerspective = s.viewPerspective;
    info->colorOrder = s.bitsPerPixel <= 16 ? 1 : 0;
    info->imageSize = int32_t(imageSize);
    info->xResolution = s.xResolution;
    info->yResolution = s.yResolution;
    info->pageNumber = s.page;
    if ((s.flags & DIR_NO_COLORMAP) && s.bitsPerPixel == 8) info->flags |= INFO_GREYSCALE;
    return 1;
}

}  // namespace

extern "C" VXTIFF_EXPORT int32_t VXAPI fltInfo(InfoRequest* request) {
    if (request == nullptr || request->info == nullptr) return 0;
    KernelBlock<TiffDirectory> directory;
    if (!directory.allocateZeroed(sizeof(TiffDirectory))) return VX_ERR_NO_MEMORY;
    const int32_t result = describe(request, directory.get());
    releaseDirectoryTables(directory.get());
    return result;
}
