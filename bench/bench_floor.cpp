/*
 * Does the least work a load of a page can do, as a yardstick for timing. makeReadFloor allocates
 * both buffers once, and readFloor fills the same ones on each call, so the floor has to be made
 * for the page size first.
 */
#include "bench_floor.h"

#include <algorithm>
#include <cstring>

#include "vxkernel.h"

namespace vxbench {

namespace {

constexpr size_t kWindowBytes = 128u << 10;  // the module's strip read-ahead

// Keeps the compiler from dropping copies into memory nothing reads.
void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

}  // namespace

ReadFloor makeReadFloor(uint64_t pageBytes) {
    ReadFloor floor;
    floor.window.resize(kWindowBytes);
    floor.rows.resize(static_cast<size_t>(pageBytes));
    return floor;
}

bool readFloor(const std::string& path, ReadFloor& floor) {
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return false;
    uint8_t* window = floor.window.data;
    size_t written = 0, lastRead = 0;
    bool ok = true;
    for (;;) {
        const int32_t got = kernelRead(file, window, static_cast<uint32_t>(floor.window.size));
        if (got < 0) ok = false;
        if (got <= 0) break;
        lastRead = static_cast<size_t>(got);
        // A file longer than the page, say by its header, is still read to its end, but take drops
        // to 0 once rows is full.
        const size_t take = std::min(lastRead, floor.rows.size - written);
        std::memcpy(floor.rows.data + written, window, take);
        written += take;
    }
    kernelClose(file);
    // An empty file leaves lastRead at 0; without that test this loop would copy nothing forever.
    while (ok && lastRead > 0 && written < floor.rows.size) {
        const size_t take = std::min(lastRead, floor.rows.size - written);
        std::memcpy(floor.rows.data + written, window, take);
        written += take;
    }
    keep(floor.rows.data);
    return ok && written == floor.rows.size;
}

}  // namespace vxbench
