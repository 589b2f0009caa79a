// The directory writer: header, entry reservation, the values in their fixed
// order, the entries (sorted when a caller's tag joins them) and the strip
// tables behind the values.
#include "save/directory_writer.h"

#include <algorithm>

#include "frame/bitmap_depth.h"
#include "frame/kernel_guard.h"
#include "save/exif_writer.h"
#include "save/file_writes.h"
#include "save/writer_flags.h"
#include "tiff/tiff_codes.h"

namespace {

constexpr uint32_t kEntryBytes = 12;

// The text comments, each with its tag and comment index.
struct TextTag {
    uint16_t tag;
    int32_t index;
};
// Entry (ascending tag) order. Their values are written in another order:
// 7, 3, 5, 6, then the resolution, then 8, 9, 2, 0, 4, and Copyright last.
constexpr TextTag kTextsBeforeStrips[] = {
    {TAG_DOCUMENT_NAME, 7}, {TAG_IMAGE_DESCRIPTION, 3}, {TAG_MAKE, 5}, {TAG_MODEL, 6}};
constexpr TextTag kPageName = {TAG_PAGE_NAME, 8};
constexpr TextTag kTextsAfterUnit[] = {
    {TAG_SOFTWARE, 9}, {TAG_DATE_TIME, 2}, {TAG_ARTIST, 0}, {TAG_HOST_COMPUTER, 4}};
constexpr TextTag kCopyright = {TAG_COPYRIGHT, 1};
constexpr int32_t kTextCount = 10;

constexpr uint32_t kReferenceBlackWhite[12] = {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1};

// Largest strip data a page may plan: offsets are 32-bit and the kernel's
// file positions stop at 2^31 - 1.
constexpr uint64_t kMaxPageData = 0x7FFFFFFF;

bool textPresent(const SaveRequest* request, int32_t index) {
    const CommentTable* comments = request->comments;
    // An empty or negative length has nothing to store.
    return comments && comments->values[index] && comments->lengths[index] > 0;
}

bool hasColorMap(const DirectoryPage& page) {
    return page.bits >= 2 && page.bits <= 8 && page.palette != nullptr;
}

int32_t samplesPerPixel(const DirectoryPage& page) {
    if (page.bits <= 16) return 1;
    int32_t samples = 3;
    if (page.bits == 32) ++samples;
    if (page.writerFlags & WRITE_CMYK) ++samples;
    return samples;
}

uint16_t photometric(const DirectoryPage& page) {
    if (page.bits == 1)
        return (page.palette == nullptr || page.palette[0] == 0) ? kPhotometricBlackIsZero : kPhotometricWhiteIsZero;
    // A grey page without palette is BlackIsZero.
    if (page.bits <= 8) return page.palette ? kPhotometricPalette : kPhotometricBlackIsZero;
    if (page.writerFlags & WRITE_CMYK) return kPhotometricSeparated;
    if (page.writerFlags & WRITE_YCBCR) return kPhotometricYCbCr;
    return kPhotometricRgb;
}

uint16_t orientation(int32_t viewPerspective) {
    if (viewPerspective == 4) return 6;
    if (viewPerspective == 8) return 8;
    return 1;
}

// The most entries a page's directory holds: SubfileType, the five of the
// image, FillOrder, ten texts, the four of the strips, StripByteCounts, the
// resolutions and PlanarConfiguration, the fax options, ResolutionUnit,
// ColorMap, ExtraSamples, three of YCbCr, EXIF and GPS, and a caller's tag.
constexpr int32_t kMaxEntries = 35;

// An entry whose value lies behind the directory: its offset is known once
// the values are written, as where that value went plus a distance into it.
struct ValueOffset {
    const uint32_t* at;  // null: the value is in the entry
    uint32_t plus;
};

// The entries, filled before anything is written, so that the directory
// reserves room for exactly what was filled.
struct EntryArray {
    IfdEntry* entries;
    ValueOffset offsets[kMaxEntries];
    int32_t used;
    bool overflow;  // an entry found no room: the table above is out of date

    IfdEntry* add(uint16_t tag, uint16_t type, uint32_t count) {
        if (used >= kMaxEntries) {
            overflow = true;
            return nullptr;
        }
        offsets[used] = ValueOffset{nullptr, 0};
        IfdEntry* e = &entries[used++];
        setEntry(e, tag, type, count);
        return e;
    }
    void addAt(uint16_t tag, uint16_t type, uint32_t count, const uint32_t* at, uint32_t plus = 0) {
        if (add(tag, type, count)) offsets[used - 1] = ValueOffset{at, plus};
    }
    // Once the values are written.
    void placeOffsets() {
        for (int32_t i = 0; i < used; ++i)
            if (offsets[i].at) setLongValue(&entries[i], *offsets[i].at + offsets[i].plus);
    }
    void drop(uint16_t tag) {
        for (int32_t i = 0; i < used; ++i) {
            if (entries[i].tag != tag) continue;
            for (int32_t k = i + 1; k < used; ++k) {
                entries[k - 1] = entries[k];
                offsets[k - 1] = offsets[k];
            }
            --used;
            return;
        }
    }
    void addShort(uint16_t tag, uint16_t value) {
        if (IfdEntry* e = add(tag, TYPE_SHORT, 1)) setShortValue(e, value);
    }
    // SHORT when the value fits, LONG otherwise: 16 bits would cut it.
    void addShortOrLong(uint16_t tag, uint32_t value) {
        if (value <= 0xFFFF) {
            addShort(tag, uint16_t(value));
        } else if (IfdEntry* e = add(tag, TYPE_LONG, 1)) {
            setLongValue(e, value);
        }
    }
    void addLong(uint16_t tag, uint32_t count, uint32_t value) {
        if (IfdEntry* e = add(tag, TYPE_LONG, count)) setLongValue(e, value);
    }
};

// Where each value went (or, for short texts, that it stays in its entry).
struct ValuePlacement {
    uint32_t bitsPerSample = 0;
    uint32_t text[kTextCount] = {};
    uint32_t resolution = 0;
    uint32_t referenceBlackWhite = 0;
    uint32_t exif = 0;
    uint32_t gps = 0;
    bool gpsPresent = false;
    uint32_t colorMap = 0;
    uint32_t stripTables = 0;  // P: the offset and byte-count arrays
};

// A text comment longer than 4 bytes goes to the current position here,
// padded to an even length; here moves on past it.
int32_t writeTextValue(int32_t file, const SaveRequest* request, int32_t index, uint32_t* offset, int64_t* here) {
    if (!textPresent(request, index)) return 1;
    const uint32_t length = uint32_t(request->comments->lengths[index]);
    if (length <= 4) return 1;
    *offset = uint32_t(*here);
    if (!writeExactly(file, request->comments->values[index], length)) return VX_ERR_WRITE;
    const uint8_t zero = 0;
    if ((length & 1) && !writeExactly(file, &zero, 1)) return VX_ERR_WRITE;
    *here += length + (length & 1);
    return 1;
}

void addText(EntryArray& entries, const SaveRequest* request, const TextTag& text,
             const ValuePlacement& placed) {
    if (!textPresent(request, text.index)) return;
    const uint32_t length = uint32_t(request->comments->lengths[text.index]);
    if (length > 4) {
        entries.addAt(text.tag, TYPE_ASCII, length, &placed.text[text.index]);
    } else if (IfdEntry* e = entries.add(text.tag, TYPE_ASCII, length)) {
        setByteValues(e, request->comments->values[text.index], length);
    }
}

// The colour map at the current position here.
int32_t writeColorMap(int32_t file, const DirectoryPage& page, char byteOrder, uint32_t* offset, int64_t* here) {
    const uint32_t entries = 1u << page.bits;
    const uint32_t values = 3 * entries;
    KernelBlock<uint8_t> map(values * 2);
    if (!map) return VX_ERR_NO_MEMORY;
    for (uint32_t component = 0; component < 3; ++component)
        for (uint32_t i = 0; i < entries; ++i) {
            const uint16_t value = uint16_t(page.palette[i * 3 + component] << 8);
            encode16(map.get() + (component * entries + i) * 2, value, byteOrder);
        }
    *offset = uint32_t(*here);
    if (!writeExactly(file, map.get(), values * 2)) return VX_ERR_WRITE;
    *here += values * 2;
    return 1;
}

bool pageDescribable(const DirectoryPage& page) {
    if (page.width < 1 || page.height < 1 || !isBitmapDepth(page.bits)) return false;
    if (page.stripCount < 1 || page.rowsPerStrip < 1 || !page.byteCounts) return false;
    // Both strip arrays must lie within 32-bit offsets too.
    if (uint64_t(page.stripCount) * 8 > kMaxPageData) return false;
    uint64_t total = 0;
    for (int32_t i = 0; i < page.stripCount; ++i) total += page.byteCounts[i];
    return total <= kMaxPageData;
}

// Every entry of the page in ascending tag order, a caller's tag last (its
// slot is returned, null without one). Entries whose values lie behind the
// directory take their offsets from placed once the values are written.
IfdEntry* fillEntries(EntryArray& entries, const SaveRequest* request, const DirectoryPage& page,
                      const ValuePlacement& placed, bool extra) {
    const bool fax = isFaxLibraryCoding(page.compression);
    const int32_t samples = samplesPerPixel(page);
    const uint32_t stripCount = uint32_t(page.stripCount);
    if (!(request->options.flags & SAVE_NO_SUBFILE_TYPE)) entries.addShort(TAG_SUBFILE_TYPE, 1);
    entries.addShortOrLong(TAG_IMAGE_WIDTH, uint32_t(page.width));
    entries.addShortOrLong(TAG_IMAGE_LENGTH, uint32_t(page.height));
    if (samples > 1)
        entries.addAt(TAG_BITS_PER_SAMPLE, TYPE_SHORT, uint32_t(samples), &placed.bitsPerSample);
    else
        entries.addShort(TAG_BITS_PER_SAMPLE, uint16_t(page.bits));
    entries.addShort(TAG_COMPRESSION, uint16_t(page.compression));
    entries.addShort(TAG_PHOTOMETRIC, photometric(page));
    if (fax) entries.addShort(TAG_FILL_ORDER, (request->options.flags & SAVE_FILL_ORDER_2) ? kFillLsbFirst : kFillMsbFirst);
    for (const TextTag& t : kTextsBeforeStrips) addText(entries, request, t, placed);
    entries.addAt(TAG_STRIP_OFFSETS, TYPE_LONG, stripCount, &placed.stripTables);
    entries.addShort(TAG_ORIENTATION, orientation(page.viewPerspective));
    entries.addShort(TAG_SAMPLES_PER_PIXEL, uint16_t(samples));
    entries.addShortOrLong(TAG_ROWS_PER_STRIP, uint32_t(page.rowsPerStrip));
    if (stripCount > 1)
        entries.addAt(TAG_STRIP_BYTE_COUNTS, TYPE_LONG, stripCount, &placed.stripTables, 4 * stripCount);
    else if (fax)
        // Group 3/4 sizes are patched after coding, in the strip table.
        entries.addAt(TAG_STRIP_BYTE_COUNTS, TYPE_LONG, 1, &placed.stripTables, 4);
    else
        // The others are known, or patched in the entry.
        entries.addLong(TAG_STRIP_BYTE_COUNTS, 1, page.byteCounts[0]);
    entries.addAt(TAG_X_RESOLUTION, TYPE_RATIONAL, 1, &placed.resolution);
    entries.addAt(TAG_Y_RESOLUTION, TYPE_RATIONAL, 1, &placed.resolution, 8);
    entries.addShort(TAG_PLANAR_CONFIG, kPlanarChunky);
    addText(entries, request, kPageName, placed);
    // Each coding carries its own options tag only: readers take the other
    // one for an unknown field.
    if (page.compression == kCompressionGroup3) {
        entries.addLong(TAG_T4_OPTIONS, 1, page.t4Options);
    } else if (page.compression == kCompressionGroup4) {
        entries.addLong(TAG_T6_OPTIONS, 1, 0);
    }
    entries.addShort(TAG_RESOLUTION_UNIT, 2);
    for (const TextTag& t : kTextsAfterUnit) addText(entries, request, t, placed);
    if (hasColorMap(page)) entries.addAt(TAG_COLOR_MAP, TYPE_SHORT, 3u << page.bits, &placed.colorMap);
    if (page.bits == 32) entries.addShort(TAG_EXTRA_SAMPLES, 0);
    if (page.writerFlags & WRITE_YCBCR) {
        if (IfdEntry* e = entries.add(TAG_YCBCR_SUBSAMPLING, TYPE_SHORT, 2)) {
            const uint16_t factors[2] = {2, 1};
            std::memcpy(e->value, factors, 4);
        }
        entries.addShort(TAG_YCBCR_POSITIONING, 2);
        entries.addAt(TAG_REFERENCE_BLACK_WHITE, TYPE_RATIONAL, 6, &placed.referenceBlackWhite);
    }
    addText(entries, request, kCopyright, placed);
    if (page.writerFlags & WRITE_EXIF) {
        entries.addAt(TAG_EXIF_IFD, TYPE_LONG, 1, &placed.exif);
        entries.addAt(TAG_GPS_IFD, TYPE_LONG, 1, &placed.gps);  // dropped when no GPS values are written
    }
    return extra ? entries.add(0, 0, 0) : nullptr;
}

// The values behind the directory, in their fixed order, from where the file
// stands after the reserved entries (just past its link); the strip tables'
// place last. The position is followed as the values are written, and asked
// of the file only after the writers that keep their own count.
int32_t writeDirectoryValues(SaveRequest* request, int32_t file, const DirectoryPage& page, bool extra,
                             IfdCursor* cursor, ValuePlacement* placed, IfdEntry* extraEntry) {
    const char order = cursor->byteOrder;
    const int32_t samples = samplesPerPixel(page);
    int32_t result = 1;
    int64_t here = int64_t(cursor->ifdOffset) + 2 + int64_t(cursor->entryCount) * kEntryBytes + 4;
    if (samples > 1) {
        placed->bitsPerSample = uint32_t(here);
        for (int32_t i = 0; i < samples; ++i)
            if (!write16(file, 8, order)) return VX_ERR_WRITE;
        here += 2 * samples;
    }
    for (const TextTag& t : kTextsBeforeStrips)
        if ((result = writeTextValue(file, request, t.index, &placed->text[t.index], &here)) != 1) return result;

    placed->resolution = uint32_t(here);
    const uint32_t resolution[4] = {page.xResolution, 1, page.yResolution, 1};
    if (!writeValues(file, resolution, TYPE_LONG, 4, order)) return VX_ERR_WRITE;
    here += sizeof resolution;

    if ((result = writeTextValue(file, request, kPageName.index, &placed->text[kPageName.index], &here)) != 1)
        return result;
    for (const TextTag& t : kTextsAfterUnit)
        if ((result = writeTextValue(file, request, t.index, &placed->text[t.index], &here)) != 1) return result;

    if (page.writerFlags & WRITE_YCBCR) {
        placed->referenceBlackWhite = uint32_t(here);
        if (!writeValues(file, kReferenceBlackWhite, TYPE_LONG, 12, order)) return VX_ERR_WRITE;
        here += 12 * 4;
    }
    if ((result = writeTextValue(file, request, kCopyright.index, &placed->text[kCopyright.index], &here)) != 1)
        return result;

    if (page.writerFlags & WRITE_EXIF) {
        placed->exif = uint32_t(here);
        result = writeExifDirectory(request, file, page.writerFlags, cursor);
        if (result != 1) return result;
        if ((here = filePosition(file)) < 0) return VX_ERR_SEEK;
        placed->gps = uint32_t(here);
        result = writeGpsDirectory(request, file, page.writerFlags, cursor);
        if (result == 1)
            placed->gpsPresent = true;
        else if (result != 0)
            return result;
        if ((here = filePosition(file)) < 0) return VX_ERR_SEEK;
    }

    if (extra) {
        if ((result = writeExtraTagEntry(file, extraEntry, request->extraTag, order == 'M')) != 1) return result;
        if ((here = filePosition(file)) < 0) return VX_ERR_SEEK;
    }

    if (hasColorMap(page) && (result = writeColorMap(file, page, order, &placed->colorMap, &here)) != 1)
        return result;

    placed->stripTables = uint32_t(here);
    return 1;
}

}  // namespace

bool extraTagAccepted(const ExtraTag* extra) {
    if (!extra || extra->tag < 32768) return false;
    if (extra->tag == TAG_COPYRIGHT || extra->tag == TAG_EXIF_IFD || extra->tag == TAG_GPS_IFD) return false;
    if (extra->type < 1 || extra->type > 12 || extra->count == 0 || !extra->data) return false;
    // A value the file's 32-bit offsets cannot hold is refused.
    return uint64_t(extra->count) * fieldTypeSize(extra->type) <= kMaxPageData;
}

int32_t reserveDirectory(int32_t file, int32_t entryCount, uint32_t writerFlags, IfdCursor* cursor) {
    if (writerFlags & WRITE_NEW_FILE) {
        cursor->byteOrder = 'I';
        cursor->magic = 42;
        cursor->ifdOffset = 8;
        // The first-directory offset stays 0 until the page is whole (the
        // save's last write), so a file cut short never passes for a TIFF.
        const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        if (!writeExactly(file, header, 8)) return VX_ERR_WRITE;
    }
    const int32_t start = filePosition(file);
    if (start < 0) return VX_ERR_SEEK;
    cursor->ifdOffset = uint32_t(start);
    cursor->entryCount = int16_t(entryCount);
    if (!write16(file, uint16_t(entryCount), cursor->byteOrder)) return VX_ERR_WRITE;
    const int64_t next = int64_t(start) + 2 + int64_t(entryCount) * kEntryBytes;
    if (!seekTo(file, next)) return VX_ERR_SEEK;
    return write32(file, 0, cursor->byteOrder) ? 1 : VX_ERR_WRITE;
}

void swapDirectoryEntries(IfdEntry* entries, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        IfdEntry& e = entries[i];
        const uint16_t type = e.type;  // before it is swapped
        const uint32_t size = fieldTypeSize(type);
        const uint32_t count = e.count;
        swapValueBytes(&e.tag, TYPE_SHORT, 1);
        swapValueBytes(&e.type, TYPE_SHORT, 1);
        swapValueBytes(&e.count, TYPE_LONG, 1);
        if ((type == TYPE_SHORT || type == TYPE_SSHORT) && count <= 2) {
            swapValueBytes(e.value, TYPE_SHORT, 2);
        } else if (size == 1 && count <= 4) {
            // single bytes held in the entry stay as they are
        } else {
            swapValueBytes(e.value, TYPE_LONG, 1);
        }
    }
}

int compareEntryTags(const void* a, const void* b) {
    return static_cast<const IfdEntry*>(a)->tag < static_cast<const IfdEntry*>(b)->tag ? -1 : 1;
}

int32_t writeExtraTagEntry(int32_t file, IfdEntry* entry, const ExtraTag* extra, bool motorola) {
    setEntry(entry, extra->tag, extra->type, extra->count);
    const uint64_t bytes = uint64_t(extra->count) * fieldTypeSize(extra->type);
    if (bytes <= 4) {
        setByteValues(entry, extra->data, uint32_t(bytes));
        return 1;
    }
    const int32_t here = filePosition(file);
    if (here < 0) return VX_ERR_SEEK;
    setLongValue(entry, uint32_t(here));
    if (!writeValues(file, extra->data, extra->type, extra->count, motorola ? 'M' : 'I'))
        return VX_ERR_WRITE;
    const uint8_t zero = 0;
    if ((bytes & 1) && !writeExactly(file, &zero, 1)) return VX_ERR_WRITE;
    return 1;
}

int32_t writeDirectory(SaveRequest* request, int32_t file, const DirectoryPage& page,
                       IfdCursor* cursor) {
    if (!pageDescribable(page)) return VX_ERR_PARAMETER;
    const bool extra = extraTagAccepted(request->extraTag);

    // ---- the entries, in ascending tag order, their offsets still to come ----
    KernelBlock<IfdEntry> entryBlock(uint32_t(kMaxEntries) * kEntryBytes);
    if (!entryBlock) return VX_ERR_NO_MEMORY;
    ValuePlacement placed;
    EntryArray entries{entryBlock.get(), {}, 0, false};
    IfdEntry* extraSlot = fillEntries(entries, request, page, placed, extra);
    if (entries.overflow) return VX_ERR_PARAMETER;

    int32_t result = reserveDirectory(file, entries.used, page.writerFlags, cursor);
    if (result != 1) return result;
    const char order = cursor->byteOrder;
    const uint32_t directoryStart = cursor->ifdOffset;

    IfdEntry extraEntry{};
    result = writeDirectoryValues(request, file, page, extra, cursor, &placed, &extraEntry);
    if (result != 1) return result;
    entries.placeOffsets();
    if (extraSlot) *extraSlot = extraEntry;
    // No GPS values: the GPS directory entry is dropped.
    const bool gpsDropped = (page.writerFlags & WRITE_EXIF) && !placed.gpsPresent;
    if (gpsDropped) entries.drop(TAG_GPS_IFD);
    const int32_t n = entries.used;

    if (extra)
        std::sort(entries.entries, entries.entries + n,
                  [](const IfdEntry& a, const IfdEntry& b) { return compareEntryTags(&a, &b) < 0; });
    if (order == 'M') swapDirectoryEntries(entries.entries, n);

    // ---- back to the entry area ----
    if (gpsDropped) {
        if (!seekTo(file, directoryStart)) return VX_ERR_SEEK;
        if (!write16(file, uint16_t(n), order)) return VX_ERR_WRITE;
        cursor->entryCount = int16_t(n);
    } else if (!seekTo(file, int64_t(directoryStart) + 2)) {
        return VX_ERR_SEEK;
    }
    if (!writeExactly(file, entries.entries, uint32_t(n) * kEntryBytes)) return VX_ERR_WRITE;
    if (gpsDropped && !write32(file, 0, order)) return VX_ERR_WRITE;

    // ---- the strip tables ----
    const uint32_t p = placed.stripTables;
    const uint32_t stripCount = uint32_t(page.stripCount);
    if (!seekTo(file, p)) return VX_ERR_SEEK;
    if (stripCount > 1) {
        if (!writeStripArray(file, page.byteCounts, stripCount, true, p + 8 * stripCount, order) ||
            !writeStripArray(file, page.byteCounts, stripCount, false, 0, order))
            return VX_ERR_WRITE;
    }
    return 1;
}
