/*
 * Collects bytes in one buffer and passes them to fwrite when the next piece does not fit or at
 * the finish.
 */
#include "output_buffer.h"

namespace vxhost {

namespace {

bool writeOut(OutputBuffer& b) {
    const size_t bytes = b.filled;
    // Emptied even when the write fails, so a second finish has nothing to send to a file since
    // closed.
    b.filled = 0;
    if (!b.failed && bytes > 0 && std::fwrite(b.bytes.get(), 1, bytes, b.file) != bytes) b.failed = true;
    return !b.failed;
}

}  // namespace

void startOutputBuffer(OutputBuffer& b, std::FILE* file, size_t bufferBytes) {
    b.file = file;
    b.capacity = bufferBytes;
    b.bytes.reset(new uint8_t[bufferBytes]);
    b.filled = 0;
    b.failed = false;
}

uint8_t* writeSpace(OutputBuffer& b, size_t bytes) {
    if (b.capacity - b.filled < bytes && !writeOut(b)) return nullptr;
    return b.bytes.get() + b.filled;
}

bool finishOutputBuffer(OutputBuffer& b) {
    if (b.file == nullptr) return !b.failed;
    return writeOut(b);
}

}  // namespace vxhost
