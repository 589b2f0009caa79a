// Per-thread block. Exports running on different threads never meet: the LZW
// codecs reach their stream, and the coded-row sink its work row, through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/walk_memory.h"

#pragma pack(push, 1)
struct ThreadState {
    int32_t file;            // kernel handle of the current byte stream
    uint8_t* buffer;         // the stream's byte buffer
    int32_t bufferSize;      // capacity of buffer
    int32_t bufferCount;     // LZW decoder: bytes not yet consumed; LZW encoder: bytes filled
    int32_t streaming;       // nonzero: buffer is refilled from file as it runs out
    // Unused, so that the codec part keeps its ten words.
    int32_t spareWords[2];
    uint8_t* sparePointer;
    int32_t spareWord;
    uint8_t* faxRowBuffer;   // work row for storing fax-coded rows on load
    // Where the thread's last page walk of fltInfo stood, so that describing
    // page after page of one file continues instead of starting over. It
    // follows the codec words, which keep their places.
    WalkMemory walk;
    // The same for the walks of fltLoad, fltGetTag and fltComment.
    NamedWalkMemory loadWalk;
    NamedWalkMemory tagWalk;
    NamedWalkMemory commentWalk;
    // Where the last append's walk left the chain, so that a page after page
    // save does not walk the whole file again each time.
    AppendMemory appendWalk;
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
