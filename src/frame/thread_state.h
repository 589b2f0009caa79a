// Per-thread stream and codec block. Exports running on different threads
// never meet: every codec reaches its shared state through this block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/walk_memory.h"

#pragma pack(push, 1)
struct ThreadState {
    int32_t file;            // kernel handle of the current byte stream
    uint8_t* buffer;         // the stream's byte buffer
    int32_t bufferSize;      // capacity of buffer
    int32_t bufferCount;     // decoders: bytes not yet consumed; LZW encoder: bytes filled
    int32_t streaming;       // 1: buffer is refilled from file as it runs out
    int32_t runLength;       // Modified Huffman decoder: pixels of the current run
    int32_t bitOffset;       // Modified Huffman decoder: bit position in the output byte
    uint8_t* outPtr;         // Modified Huffman decoder: current output byte
    int32_t twoDimensional;  // 1 while saving a Group 3 two-dimensional page
    uint8_t* faxRowBuffer;   // work row for storing fax-coded rows on load
    // Where the thread's last page walk of fltInfo stood, so that describing
    // page after page of one file continues instead of starting over. It
    // follows the codec words, which keep their places.
    WalkMemory walk;
};
#pragma pack(pop)

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(ThreadState, walk) == 40, "the codec part is ten 32-bit words");
#endif

// The calling thread's block. A thread that has none (it existed before the
// module was loaded, or its allocation failed) gets one here; null only when
// that allocation fails too.
ThreadState* currentThreadState();

// Module start and stop (called by the platform's entry point).
bool threadStateProcessAttach();
bool threadStateThreadAttach();
void threadStateThreadDetach();
void threadStateProcessDetach();
