/*
 * Gathers the comments of one TIFF page into a CommentStore for a later save. readPageComments
 * walks the table of known fields and asks fltComment twice for each, first for the length and
 * then for the bytes. Rationals are reordered when file and machine differ in byte order, and
 * setComment then stores the value. The store owns the bytes and its table only points at them, so
 * the store has to live as long as the table is used.
 */
#include "page_comments.h"

#include <cstring>

#include "comment_fields.h"
#include "tool_common.h"
#include "vxkernel.h"

namespace vxtool {

namespace {

// Looks for the "MM" that opens a big-endian TIFF file. A file that cannot be opened or is shorter
// than two bytes counts as not Motorola.
bool fileIsMotorola(const std::string& path) {
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return false;
    char order[2] = {0, 0};
    const bool motorola = kernelRead(file, order, 2) == 2 && order[0] == 'M' && order[1] == 'M';
    kernelClose(file);
    return motorola;
}

// The 16-bit value 1 lies in memory as 00 01 on a big-endian machine and as 01 00 on a
// little-endian one, so its first byte decides.
bool machineIsMotorola() {
    const uint16_t one = 1;
    uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// fltComment hands rationals over as they lie in the file; a save takes
// them in the machine's order.
void swapWords(std::vector<uint8_t>& bytes) {
    // A rational is two 32-bit words, and each is reversed in its own place: 00 00 00 48 becomes
    // 48 00 00 00, and numerator and denominator do not trade places. A tail shorter than four
    // bytes stays as it is.
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        std::swap(bytes[i], bytes[i + 3]);
        std::swap(bytes[i + 1], bytes[i + 2]);
    }
}

}  // namespace

// index must be below COMMENT_COUNT. Setting an index again replaces its earlier value, which is
// how a user's value can override the page's.
void setComment(CommentStore& store, uint32_t index, std::vector<uint8_t> bytes) {
    store.values[index] = std::move(bytes);
    // The pointer is taken from the stored vector after the move, because the assignment may
    // release the buffer the table pointed at before.
    const std::vector<uint8_t>& value = store.values[index];
    store.table.values[index] = value.empty() ? nullptr : value.data();
    store.table.lengths[index] = int32_t(value.size());
}

bool readPageComments(const std::string& path, int32_t page, int32_t format, bool exif, CommentStore& store,
                      std::string& error, const vxhost::PageCommentFacts* facts) {
    // Facts already gathered by the caller spare opening the file again for its byte order and
    // size.
    const bool swapRationals = (facts ? facts->motorola : fileIsMotorola(path)) != machineIsMotorola();
    const int64_t fileSize = facts ? facts->fileSize : fileSizeOf(path);
    for (const vxhost::CommentField& field : vxhost::kCommentFields) {
        // Every EXIF directory is written with its own version.
        if (field.index == 21 || (isExifComment(field.index) && !exif)) continue;
        if (facts && !facts->mayHold(field.index)) continue;
        CommentRequest request{};
        request.fileName = path.c_str();
        request.commentIndex = field.index;
        request.pageNumber = page;
        request.format = format;
        // The request has no buffer yet, so this call only yields the length.
        const int32_t length = fltComment(&request);
        // Absent, or of a type the save could not write: nothing to carry.
        if (length == 0 || length == VX_ERR_FIELD_TYPE) continue;
        // A value cannot be longer than its file, so a larger length is refused before memory is
        // allocated for it.
        if (length < 0 || length > fileSize) {
            error = std::string("comment ") + field.name + " cannot be read";
            return false;
        }
        std::vector<uint8_t> value(size_t(length), 0);
        request.buffer = value.data();
        request.bufferSize = uint32_t(length);
        const int32_t read = fltComment(&request);
        if (read == VX_ERR_FIELD_TYPE) continue;
        // The second call must deliver exactly the announced length. On failure, comments stored
        // by earlier rounds stay in store.
        if (read != length) {
            error = std::string("comment ") + field.name + " cannot be read";
            return false;
        }
        if (field.kind == vxhost::CommentKind::Rationals && swapRationals) swapWords(value);
        setComment(store, field.index, std::move(value));
    }
    return true;
}

}  // namespace vxtool
