// A file written in large pieces from one buffer that rows are converted
// straight into: a write per row costs the system more than converting the
// row does, and stdio's own buffer would copy every byte once more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace vxhost {

struct OutputBuffer {
    std::FILE* file = nullptr;
    // Left uncleared, so that a small file touches only the memory it uses.
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
    size_t filled = 0;
    bool failed = false;  // a write fell short
};

// Sets the buffer up for file with room for bufferBytes.
void startOutputBuffer(OutputBuffer& b, std::FILE* file, size_t bufferBytes);

// Room for bytes (at most bufferBytes) at the end of the buffer, writing
// the buffer out first when they do not fit; the caller writes them there
// and adds them to filled. Null once a write has failed.
uint8_t* writeSpace(OutputBuffer& b, size_t bytes);

// Writes out what is left. False when a write failed. The file stays open.
bool finishOutputBuffer(OutputBuffer& b);

}  // namespace vxhost
