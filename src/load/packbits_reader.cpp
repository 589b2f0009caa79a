/*
 * Decodes PackBits strips row by row through one input buffer that is refilled from the file as it
 * drains. The traversal calls the begin callback for a strip, which seeks and resets the shared
 * input state, and then the row callback, which expands runs and literals. Buffered bytes and the
 * count left in the strip carry over from row to row, so rows must be read in order after their
 * strip was begun.
 */
#include "load/packbits_reader.h"

#include <cstring>

#include "frame/kernel_guard.h"
#include "load/row_pipeline.h"
#include "vxkernel.h"

namespace {

// The strip's next byte, refilling the buffer when it is used up; false once
// the strip's data (or the file) has ended, so stale bytes are never decoded
// twice.
bool nextByte(PackBitsInput* input, uint8_t* value) {
    if (input->position >= input->valid) {
        input->position = 0;
        input->valid = 0;
        if (input->stripLeft == 0) return false;
        const uint32_t capacity = static_cast<uint32_t>(input->capacity);
        const uint32_t wanted = input->stripLeft < capacity ? input->stripLeft : capacity;
        const int32_t got = kernelRead(input->file, input->buffer, wanted);
        if (got <= 0) {
            input->stripLeft = 0;
            return false;
        }
        // Trusts no more than was asked for, so valid stays within the buffer and the subtraction
        // from stripLeft cannot wrap.
        const uint32_t taken = static_cast<uint32_t>(got) < wanted ? static_cast<uint32_t>(got) : wanted;
        input->valid = static_cast<int32_t>(taken);
        // A short read ends the strip: if 100 bytes were wanted and 60 came, those 60 are still
        // decoded and the next refill returns false.
        input->stripLeft = taken < wanted ? 0 : input->stripLeft - taken;
    }
    *value = input->buffer[input->position++];
    return true;
}

struct PackBitsSource {
    const TiffDirectory* directory;
    PackBitsInput input;
    int32_t rowBytes;
};

int32_t beginPackBitsBlock(void* context, int32_t strip, int32_t) {
    PackBitsSource* s = static_cast<PackBitsSource*>(context);
    const uint32_t offset = s->directory->stripOffsets[strip];
    uint32_t bytes = stripBytesInFile(s->directory, strip);
    // The seek takes a signed 32-bit position. An offset beyond that, or a failed seek, leaves the
    // strip with zero bytes, so its rows decode nothing instead of data from elsewhere.
    if (offset > 0x7FFFFFFFu || kernelSeek(s->input.file, static_cast<int32_t>(offset), 0) !=
                                    static_cast<int32_t>(offset))
        bytes = 0;
    startPackBitsStrip(&s->input, bytes);
    return 1;
}

int32_t readPackBitsSourceRow(void* context, uint8_t* row) {
    PackBitsSource* s = static_cast<PackBitsSource*>(context);
    readPackBitsRow(row, s->rowBytes, &s->input);
    return 1;
}

}  // namespace

void startPackBitsStrip(PackBitsInput* input, uint32_t byteCount) {
    input->position = 0;
    input->valid = 0;
    input->stripLeft = byteCount;
}

// Returns the packed bytes consumed, not the pixels written. When the data ends early, the rest of
// the row keeps what the caller had there.
int32_t readPackBitsRow(uint8_t* row, int32_t rowBytes, PackBitsInput* input) {
    int32_t consumed = 0;
    int32_t filled = 0;  // counts whole runs and literals, even past the row
    uint8_t header = 0, value = 0;
    while (filled < rowBytes && nextByte(input, &header)) {
        ++consumed;
        if (header == 128) continue;  // no operation
        if (header > 128) {
            if (!nextByte(input, &value)) break;
            ++consumed;
            // Header 254 means 3 copies; with room for 2, two are written but filled grows by 3,
            // which ends the row.
            const int32_t copies = 257 - header;
            const int32_t room = rowBytes - filled;
            std::memset(row + filled, value, static_cast<size_t>(copies < room ? copies : room));
            filled += copies;
            continue;
        }
        // Header 2 is followed by three literal bytes. Those past the row's end are still
        // consumed, so the next row starts on a header.
        for (int32_t i = 0; i <= header; ++i) {
            if (!nextByte(input, &value)) return consumed;
            ++consumed;
            if (filled < rowBytes) row[filled] = value;
            ++filled;
        }
    }
    return consumed;
}

int32_t loadPackBitsStrips(int32_t file, VxHostParam callbackParam, BitmapDescriptor* target,
                           RowCallback sink, TiffDirectory* directory, uint32_t stripRowBytes,
                           VxHostParam sinkData) {
    if (directory->photometric == 6 && directory->totalBits != 24) return -12;
    if (directory->stripOffsets == nullptr || directory->stripByteCounts == nullptr) return -12;
    // Keeps the later cast to int32_t from turning negative.
    if (stripRowBytes > 0x7FFFFFF0u) return -1;
    KernelBlock<uint8_t> buffer(kPackBitsInputBytes);
    if (!buffer) return -1;
    RowPipeline pipeline{directory, target, sink, callbackParam, sinkData, stripRowBytes, true,
                         isTwelveBitPage(directory)};
    PackBitsSource source{directory, {file, buffer.get(), kPackBitsInputBytes, 0, 0, 0},
                          static_cast<int32_t>(stripRowBytes)};
    return runRowTraversal(pipeline, RowSource{beginPackBitsBlock, readPackBitsSourceRow, &source});
}
