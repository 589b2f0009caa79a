// EXIF and GPS sub-directories: entry count, entries in ascending tag order,
// a zero next-directory offset, then the values that do not fit in their
// entries, each padded to an even length.
#include "save/exif_writer.h"

#include "comment/comment_fields.h"
#include "frame/kernel_guard.h"
#include "save/directory_writer.h"
#include "save/file_writes.h"

namespace {

// Both public writers pass a list of comment indices to one shared routine, which counts the
// usable values, reserves that many entries, writes the longer values behind them and then goes
// back to store the entries. Counting and filling apply the same test, so the reserved room
// matches what is stored. The byte order comes from the caller's cursor, which must be set
// beforehand.
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kExifVersionIndex = 21;  // its value is always "0110", never the caller's

// EXIF indices in ascending tag order (33434 ExposureTime first).
constexpr uint32_t kExifOrder[] = {34, 35, kExifVersionIndex, 22, 23, 24, 25, 26, 27, 28, 29,
                                   30, 31, 32, 33, 36, 37, 38, 39, 40};

struct SubDirectoryField {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    const void* data;
    uint32_t bytes;
};

// Expects an index that passed commentAcceptable, because values and lengths are read unchecked.
// The version index is the exception: it never touches comments, which may then be null. The count
// is in values, not bytes: 24 bytes of an 8-byte type give 3.
SubDirectoryField fieldOf(const CommentTable* comments, uint32_t index) {
    SubDirectoryField f;
    f.tag = commentTag(index);
    f.type = uint16_t(commentFieldType(index));
    if (index == kExifVersionIndex) {
        f.data = kCommentFieldTable.exifVersion;
        f.bytes = 4;
    } else {
        f.data = comments->values[index];
        f.bytes = uint32_t(comments->lengths[index]);
    }
    const uint32_t size = fieldTypeSize(f.type);
    f.count = size ? f.bytes / size : 0;
    return f;
}

// Writes one sub-directory of the given fields (indices in tag order).
int32_t writeSubDirectory(SaveRequest* request, int32_t file, IfdCursor* cursor,
                          const uint32_t* indices, uint32_t indexCount) {
    const CommentTable* comments = request->comments;
    const char order = cursor->byteOrder;
    uint32_t n = 0;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] == kExifVersionIndex || commentAcceptable(comments, indices[i])) ++n;
    // Returns before the file is touched, so the caller can drop its entry and carry on at the
    // same position.
    if (n == 0) return 0;

    KernelBlock<IfdEntry> entries(n * kEntryBytes);
    if (!entries) return VX_ERR_NO_MEMORY;

    const int32_t start = filePosition(file);
    if (start < 0) return VX_ERR_SEEK;
    if (!write16(file, uint16_t(n), order)) return VX_ERR_WRITE;
    // With start 1000 and 3 entries, values begin at 1000 + 2 + 36 + 4 = 1042 and the zero link
    // sits at 1038.
    const int64_t valuesStart = int64_t(start) + 2 + int64_t(n) * kEntryBytes + 4;
    if (!seekTo(file, valuesStart - 4)) return VX_ERR_SEEK;
    if (!write32(file, 0, order)) return VX_ERR_WRITE;

    uint32_t used = 0;
    int64_t valueBytes = 0;
    for (uint32_t i = 0; i < indexCount && used < n; ++i) {
        const uint32_t index = indices[i];
        if (index != kExifVersionIndex && !commentAcceptable(comments, index)) continue;
        const SubDirectoryField f = fieldOf(comments, index);
        IfdEntry* e = &entries[used++];
        setEntry(e, f.tag, f.type, f.count);
        if (f.bytes <= 4) {
            setByteValues(e, f.data, f.bytes);
            continue;
        }
        setLongValue(e, uint32_t(valuesStart + valueBytes));
        if (!writeValues(file, f.data, f.type, f.count, order)) return VX_ERR_WRITE;
        // The pad byte is counted too, or later offsets would be one short: a 5-byte value at 1042
        // puts the next at 1048.
        valueBytes += f.bytes;
        if (f.bytes & 1) {
            const uint8_t zero = 0;
            if (!writeExactly(file, &zero, 1)) return VX_ERR_WRITE;
            ++valueBytes;
        }
    }

    const int32_t end = filePosition(file);
    if (end < 0) return VX_ERR_SEEK;
    // Entry offsets were computed from this tally, so a different real position means they point
    // at the wrong bytes.
    if (end != valuesStart + valueBytes) return VX_ERR_WRITE;
    // Swapping waits until every entry is filled, since the fields are set in machine order.
    if (order == 'M') swapDirectoryEntries(entries.get(), int32_t(n));
    if (!seekTo(file, int64_t(start) + 2)) return VX_ERR_SEEK;
    if (!writeExactly(file, entries.get(), n * kEntryBytes)) return VX_ERR_WRITE;
    // The caller takes the next value's offset from the file position, so it must be behind the
    // values again.
    return seekTo(file, end) ? 1 : VX_ERR_SEEK;
}

}  // namespace

// A wanted length of -1 accepts any positive length that divides into whole values: for an 8-byte
// type, 16 passes and 12 fails.
bool commentAcceptable(const CommentTable* comments, uint32_t index) {
    if (!comments || index >= COMMENT_COUNT || !comments->values[index]) return false;
    const int32_t length = comments->lengths[index];
    const int32_t wanted = commentFieldBytes(index);
    if (length <= 0) return false;
    if (wanted != -1 && length != wanted) return false;
    // Fixed-size types must come in whole values.
    const uint32_t size = fieldTypeSize(uint32_t(commentFieldType(index)));
    return size != 0 && uint32_t(length) % size == 0;
}

int32_t writeExifDirectory(SaveRequest* request, int32_t file, uint32_t writerFlags, IfdCursor* cursor) {
    const int32_t result = writeSubDirectory(request, file, cursor, kExifOrder,
                                             sizeof kExifOrder / sizeof kExifOrder[0]);
    return result == 0 ? VX_ERR_PARAMETER : result;  // ExifVersion is always there
}

int32_t writeGpsDirectory(SaveRequest* request, int32_t file, uint32_t writerFlags, IfdCursor* cursor) {
    uint32_t indices[COMMENT_COUNT - kFirstGpsComment];
    // Entries follow index order, so the field table must keep the GPS tags ascending.
    for (uint32_t i = 0; i < COMMENT_COUNT - kFirstGpsComment; ++i) indices[i] = kFirstGpsComment + i;
    return writeSubDirectory(request, file, cursor, indices, COMMENT_COUNT - kFirstGpsComment);
}
