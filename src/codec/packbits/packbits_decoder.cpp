#include "codec/packbits/packbits_decoder.h"

#include <cstring>

#include "codec/bit_order.h"
#include "frame/file_seek.h"
#include "vxkernel.h"

namespace {

// Headers: below kNoOperation a literal of header + 1 bytes, above it a run
// of 257 - header copies of the next byte.
constexpr uint8_t kNoOperation = 128;
constexpr int32_t kRunCopies = 257;
// The header of a literal of kPackBitsLongestRun bytes.
constexpr uint8_t kLongestLiteral = kPackBitsLongestRun - 1;
// Runs this short (most of them) are stored as one piece.
constexpr int32_t kShortRun = 16;

// The strip's next byte, refilling the buffer when it is used up; false once
// the strip's data (or the file) has ended, so stale bytes are never decoded
// twice.
bool nextByte(PackBitsInput* input, uint8_t* value) {
    if (input->position >= input->valid) {
        input->position = 0;
        input->valid = 0;
        if (input->stripLeft == 0) return false;
        // A whole buffer, though the strip may end sooner: its neighbour in
        // the file is often the next strip.
        const int32_t got = kernelRead(input->file, input->buffer, static_cast<uint32_t>(input->capacity));
        if (got <= 0) {
            input->stripLeft = 0;
            input->bufferOffset = -1;
            input->bufferFilled = 0;
            input->fileOffset = -1;
            return false;
        }
        // The whole read is reversed: bytes past this strip stay buffered
        // for the next one, which is stored the same way.
        if (input->lsbFirst) reverseStoredBits(input->buffer, static_cast<uint32_t>(got));
        const uint32_t taken = static_cast<uint32_t>(got) < input->stripLeft ? static_cast<uint32_t>(got)
                                                                             : input->stripLeft;
        input->valid = static_cast<int32_t>(taken);
        input->stripLeft -= taken;
        input->bufferOffset = input->fileOffset;
        input->bufferFilled = got;
        if (input->fileOffset >= 0) input->fileOffset += got;
    }
    *value = input->buffer[input->position++];
    return true;
}

// A literal of 1 to 128 bytes, copied exactly: two fixed-size pieces that
// overlap in the middle, so the common literal of 128 costs no loop and no
// branch beyond its size class. (The compiler's own copy of a variable size
// is a call or a string instruction that costs more than the literal.)
template <int32_t kPiece>
inline void copyPieces(uint8_t* to, const uint8_t* from, int32_t count) {
    std::memcpy(to, from, kPiece);
    std::memcpy(to + count - kPiece, from + count - kPiece, kPiece);
}

inline void copyLiteral(uint8_t* to, const uint8_t* from, int32_t count) {
    if (count >= 64) return copyPieces<64>(to, from, count);
    if (count >= 32) return copyPieces<32>(to, from, count);
    if (count >= 16) return copyPieces<16>(to, from, count);
    if (count >= 8) return copyPieces<8>(to, from, count);
    if (count >= 4) return copyPieces<4>(to, from, count);
    // 1 to 3 bytes: the first, the middle and the last may coincide.
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
}

// Decodes whole units straight from the buffer while each lies in the strip's
// data there and has kPackBitsLongestRun bytes of room in the row, so no
// byte needs a check of its own. Units are stored in fixed pieces that may
// reach past their own length (into room the row has, which later units or
// the row's end overwrite): the length then costs no branch.
void takeWholeUnits(uint8_t* row, int32_t rowBytes, int32_t room, PackBitsInput* input, int32_t* filledSoFar) {
    int32_t filled = *filledSoFar;
    const uint8_t* in = input->buffer + input->position;
    const uint8_t* const inEnd = input->buffer + input->valid;
    while (filled < rowBytes && inEnd - in > kPackBitsLongestRun && room - filled >= kPackBitsLongestRun) {
        const uint8_t header = *in;
        if (header == kLongestLiteral) {
            // Most of a photo's data: the length is known before the header
            // is read, so the next unit's address does not wait for a load.
            std::memcpy(row + filled, in + 1, kPackBitsLongestRun);
            in += 1 + kPackBitsLongestRun;
            filled += kPackBitsLongestRun;
        } else if (header < kNoOperation) {
            std::memcpy(row + filled, in + 1, kPackBitsLongestRun);
            in += header + 2;
            filled += header + 1;
        } else if (header > kNoOperation) {
            const int32_t copies = kRunCopies - header;
            std::memset(row + filled, in[1], kShortRun);
            if (copies > kShortRun) std::memset(row + filled + kShortRun, in[1], kPackBitsLongestRun - kShortRun);
            in += 2;
            filled += copies;
        } else {
            ++in;
        }
    }
    input->position = static_cast<int32_t>(in - input->buffer);
    *filledSoFar = filled;
}

}  // namespace

void startPackBitsStrip(PackBitsInput* input, uint32_t byteCount) {
    input->position = 0;
    input->valid = 0;
    input->stripLeft = byteCount;
    // The file's position is not known here: nothing buffered is reused.
    input->bufferOffset = -1;
    input->bufferFilled = 0;
    input->fileOffset = -1;
}

bool beginPackBitsStripAt(PackBitsInput* input, uint32_t offset, uint32_t byteCount) {
    const int64_t start = input->bufferOffset;
    if (start >= 0 && offset >= start && offset < start + input->bufferFilled &&
        input->fileOffset == start + input->bufferFilled) {
        // The strip starts among the buffered bytes; the file stands just
        // after them, where the strip's rest (if any) follows.
        const int32_t at = static_cast<int32_t>(offset - start);
        const uint32_t here = static_cast<uint32_t>(input->bufferFilled - at);
        const uint32_t taken = byteCount < here ? byteCount : here;
        input->position = at;
        input->valid = at + static_cast<int32_t>(taken);
        input->stripLeft = byteCount - taken;
        return true;
    }
    if (!seekTo(input->file, offset)) return false;
    startPackBitsStrip(input, byteCount);
    input->fileOffset = offset;
    return true;
}

int32_t readPackBitsRow(uint8_t* row, int32_t rowBytes, PackBitsInput* input, int32_t* stored) {
    return readPackBitsSpan(row, rowBytes, rowBytes, input, stored);
}

int32_t readPackBitsSpan(uint8_t* row, int32_t rowBytes, int32_t room, PackBitsInput* input, int32_t* stored) {
    int32_t consumed = 0;
    int32_t filled = 0;  // counts whole runs and literals, even past the row
    uint8_t header = 0, value = 0;
    while (filled < rowBytes) {
        const int32_t before = input->position;
        takeWholeUnits(row, rowBytes, room, input, &filled);
        consumed += input->position - before;
        if (filled >= rowBytes || !nextByte(input, &header)) break;

        // Near the row's or the buffer's end: one unit, checked byte by byte.
        ++consumed;
        if (header == kNoOperation) continue;
        if (header > kNoOperation) {
            if (!nextByte(input, &value)) break;
            ++consumed;
            const int32_t copies = kRunCopies - header;
            const int32_t left = room - filled;
            if (left > 0) std::memset(row + filled, value, static_cast<size_t>(copies < left ? copies : left));
            filled += copies;
            continue;
        }
        const int32_t count = header + 1;
        // The whole literal lies in the buffer and in the row.
        if (input->valid - input->position >= count && room - filled >= count) {
            copyLiteral(row + filled, input->buffer + input->position, count);
            input->position += count;
            consumed += count;
            filled += count;
            continue;
        }
        for (int32_t i = 0; i <= header; ++i) {
            if (!nextByte(input, &value)) {
                if (stored != nullptr) *stored = filled < room ? filled : room;
                return consumed;
            }
            ++consumed;
            if (filled < room) row[filled] = value;
            ++filled;
        }
    }
    if (stored != nullptr) *stored = filled < room ? filled : room;
    return consumed;
}
