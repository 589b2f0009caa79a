// The module's side of every case, through its exports as a host calls them:
// fltLoad with a row callback that copies rows into the host's bitmap, and
// fltSave with callbacks that hand out the rows of an in-memory bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_page_buffer.h"

namespace vxbench {

// The host's bitmap: rows bytesPerLine apart as the module's bitmap has them.
struct HostBitmap {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerLine = 0;
    PageBuffer pixels;
    int32_t rowsStored = 0;
    // Heap in use beyond the starting level, largest seen at a row callback
    // (measured only when asked for).
    bool measureHeap = false;
    size_t heapBase = 0;
    size_t heapPeak = 0;
};

bool moduleHasLoad();
bool moduleHasSave();

// fltLoad of page 1 at the given depth; the result code.
int32_t loadWithModule(const std::string& path, int32_t bits, HostBitmap& bitmap);

// fltSave of picture as a new file in format (FMT_*); the result code.
int32_t saveWithModule(const std::string& path, const Picture& picture, int32_t format);

// Packed rows of the host bitmap, for comparison with libtiff's.
std::vector<uint8_t> packedRows(const HostBitmap& bitmap, uint32_t rowBytes);

// Heap bytes in use right now (malloc's own count).
size_t heapInUse();

}  // namespace vxbench
