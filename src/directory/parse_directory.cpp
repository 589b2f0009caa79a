// The IFD parser: one directory into a TiffDirectory, in quick or full mode.
#include "directory/tiff_directory.h"

#include <cstring>

#include "directory/deep_samples.h"
#include "directory/parse_context.h"
#include "frame/file_seek.h"
#include "frame/kernel_guard.h"

namespace {

void setStartValues(TiffDirectory* d) {
    d->width = -1;
    d->height = -1;
    d->compression = kCompressionNone;
    d->stripOffsets = nullptr;  // the caller has released any previous tables
    d->stripByteCounts = nullptr;
    d->stripCount = 0;
    d->samplesPerPixel = 1;
    d->rowsPerStrip = 0;
    d->colorMapCount = 0;
    d->colorMapEntries = 0;
    d->colorMapValues = 0;
    d->viewPerspective = 0;
    d->predictor = kPredictorNone;
    // Every page says its own bit order (absent: most significant first);
    // one page's FillOrder 2 says nothing of the next page's data.
    d->fillOrder = kFillMsbFirst;
    d->xResolution = 0;
    d->yResolution = 0;
    d->rowWidth = -1;
    d->orientation = 1;
    d->totalBits = 1;
    d->extraBits = 0;
    d->flags = DIR_NO_COLORMAP;
    d->ycbcrSubsamplingH = 2;
    d->ycbcrSubsamplingV = 2;
    constexpr uint32_t kReference[6] = {0, 255, 128, 255, 128, 255};
    for (int i = 0; i < 6; ++i) d->referenceBlackWhite[i] = kReference[i];
    d->ycbcrCoefficients[0] = 299;
    d->ycbcrCoefficients[1] = 587;
    d->ycbcrCoefficients[2] = 114;
    d->sampleFormat = kSampleFormatUnsigned;
    d->jpegStreamOffset = 0;
    d->jpegStreamBytes = 0;
}

// A BigTIFF entry's value as one number: its first value when the field holds
// it (an 8-byte one narrowed), else the offset. The sub-directory pointers
// may be typed IFD8 too.
bool normaliseBigTiffValue(DirectoryEntry& e, const IfdCursor& cursor) {
    switch (e.type) {
        case TYPE_BYTE: e.value = decode32(e.field, 'I'); return true;
        case TYPE_SHORT:
            e.value = e.count <= 1 ? decode16(e.field, cursor.byteOrder) : entryValue(e.field, e.type, e.count, cursor);
            return true;
        case TYPE_IFD:
        case TYPE_IFD8:
            if (e.tag != TAG_EXIF_IFD && e.tag != TAG_GPS_IFD) return false;
            e.value = entryValue(e.field, e.type, e.count, cursor);
            return true;
        case TYPE_LONG:
        case TYPE_RATIONAL:
        case TYPE_LONG8: e.value = entryValue(e.field, e.type, e.count, cursor); return true;
        default: return false;
    }
}

// The value field as one number, by field type; false for types the parser skips.
bool normaliseValue(DirectoryEntry& e, char byteOrder) {
    switch (e.type) {
        case TYPE_BYTE: e.value = decode32(e.field, 'I'); return true;  // bytes as they stand
        case TYPE_SHORT:
            e.value = e.count <= 1 ? decode16(e.field, byteOrder) : decode32(e.field, byteOrder);
            return true;
        case TYPE_LONG:
        case TYPE_RATIONAL: e.value = decode32(e.field, byteOrder); return true;
        case TYPE_IFD:
            // Sub-directory pointers that libtiff types as IFD count as LONG.
            if (e.tag != TAG_EXIF_IFD && e.tag != TAG_GPS_IFD) return false;
            e.value = decode32(e.field, byteOrder);
            return true;
        default: return false;
    }
}

void deriveBitsPerPixel(TiffDirectory* d) {
    d->bitsPerPixel = deliveredPixelBits(d->photometric, d->totalBits, &d->extraBits);
}

// Centimetres to inches, rounded.
uint32_t perInch(uint32_t perCentimetre) {
    return uint32_t((int64_t(perCentimetre) * 254 + 50) / 100);
}

int32_t parseEntries(ParseContext& context, const uint8_t* entries, int32_t entryCount) {
    const IfdCursor& cursor = context.cursor;
    for (int32_t i = 0; i < entryCount; ++i) {
        const uint8_t* p = entries + uint32_t(i) * entryBytes(cursor);
        DirectoryEntry e;
        e.tag = decode16(p, context.byteOrder);
        e.type = decode16(p + 2, context.byteOrder);
        e.count = decodeEntryCount(p, cursor);
        e.field = entryValueField(p, cursor);
        const bool normalised =
            isBigTiff(cursor) ? normaliseBigTiffValue(e, cursor) : normaliseValue(e, context.byteOrder);
        if (!normalised) continue;
        const TagHandler handle = findTagHandler(e.tag, context.full);
        if (handle == nullptr) continue;
        const int32_t result = handle(context, e);
        if (result != 1) return result;
    }
    return 1;
}

int32_t parse(ParseContext& context, IfdCursor* cursor) {
    TiffDirectory* d = context.directory;
    if (cursor->entryCount < 0) return 0;  // more entries than the 16-bit count can mean
    const int32_t entryCount = cursor->entryCount;

    // The file stands at the first entry, just after the directory's count;
    // the link follows the entries, which are read in one piece.
    const int64_t at = int64_t(cursor->ifdOffset) + entryCountBytes(*cursor);
    if (at > INT32_MAX) return 0;
    int64_t nextOffsetField = at;
    KernelBlock<uint8_t> entries;
    if (entryCount > 0) {
        const uint32_t bytes = uint32_t(entryCount) * entryBytes(context.cursor);
        // Entries the file cannot hold would fail to read: no buffer is made
        // for them (a count of 32767 in a tiny file).
        if (at + bytes > fileLength(context)) return 0;
        if (!entries.allocate(bytes)) return VX_ERR_NO_MEMORY;
        if (kernelRead(context.file, entries.get(), bytes) != int32_t(bytes)) return 0;
        nextOffsetField += bytes;
    }

    const int32_t result = parseEntries(context, entries.get(), entryCount);
    if (result != 1) return result;

    const bool keepOrientation = d->options && (d->options->flags & LOAD_KEEP_ORIENTATION);
    if (context.swapDimensions && !keepOrientation) {
        const int32_t w = d->width;
        d->width = d->height;
        d->height = w;
        const uint32_t x = d->xResolution;
        d->xResolution = d->yResolution;
        d->yResolution = x;
    }
    deriveBitsPerPixel(d);

    // Without both dimensions (or with one above 2^31 - 1) there is no page.
    if (d->width < 0 || d->height < 0) return 0;

    if (context.full) {
        const int32_t tables = finishStripTables(context);
        if (tables != 1) return tables;
    }

    // Values read elsewhere moved the file off the link; otherwise it is there.
    if (context.moved && !seekTo(context.file, nextOffsetField)) return 0;

    if (context.resolutionUnit == 3) {
        d->xResolution = perInch(d->xResolution);
        d->yResolution = perInch(d->yResolution);
    }
    return 1;
}

}  // namespace

bool readValuesAt(ParseContext& context, uint32_t offset, void* buffer, uint32_t bytes) {
    if (offset > uint32_t(INT32_MAX) || bytes > uint32_t(INT32_MAX)) return false;
    context.moved = true;
    if (!seekTo(context.file, offset)) return false;
    return kernelRead(context.file, buffer, bytes) == int32_t(bytes);
}

bool readEntryValues(ParseContext& context, const DirectoryEntry& entry, void* buffer, uint32_t bytes) {
    if (!isBigTiff(context.cursor) || !valuesInField(entry.type, entry.count, context.cursor))
        return readValuesAt(context, entry.value, buffer, bytes);
    if (bytes > valueFieldBytes(context.cursor)) return false;
    std::memcpy(buffer, entry.field, bytes);
    return true;
}

int64_t fileLength(ParseContext& context) {
    if (context.fileLimit < 0) {
        if (context.directory->fileSize > 0) {
            context.fileLimit = context.directory->fileSize;
        } else {
            // The position does not matter here: the parser seeks back at the end.
            const int32_t end = kernelSeek(context.file, 0, kSeekFromEnd);
            context.moved = true;
            context.fileLimit = end < 0 ? 0 : end;
        }
    }
    return context.fileLimit;
}

int32_t parseDirectory(int32_t file, IfdCursor* cursor, TiffDirectory* directory, int32_t full) {
    ParseContext context{};
    context.file = file;
    context.byteOrder = cursor->byteOrder;
    context.cursor = *cursor;
    context.directory = directory;
    context.full = full;
    context.resolutionUnit = 2;
    context.fileLimit = -1;
    setStartValues(directory);

    const int32_t result = parse(context, cursor);
    if (result != 1) releaseDirectoryTables(directory);
    return result;
}

void releaseDirectoryTables(TiffDirectory* directory) {
    if (directory->stripOffsets) kernelFree(directory->stripOffsets);
    if (directory->stripByteCounts) kernelFree(directory->stripByteCounts);
    directory->stripOffsets = nullptr;
    directory->stripByteCounts = nullptr;
}
