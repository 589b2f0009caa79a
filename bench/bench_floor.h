// The read floor of a load: what any loader of a file has to do at least,
// read the file's bytes through the kernel (as the module reads them) and
// write the page's rows once. Uncompressed and PackBits loads are held to it.
#pragma once

#include <cstdint>
#include <string>

#include "bench_page_buffer.h"

namespace vxbench {

struct ReadFloor {
    PageBuffer window;  // what each kernelRead fills
    PageBuffer rows;    // the page, as the host's bitmap holds it
};

// Reads the whole file in window-sized pieces and copies them into rows, in
// order; when the file is shorter than the page (compressed data) the rest of
// the page is filled from the last window, so the page is always written whole.
bool readFloor(const std::string& path, ReadFloor& floor);

// A floor for a page of pageBytes bytes, read through windows as large as the
// module's read-ahead.
ReadFloor makeReadFloor(uint64_t pageBytes);

}  // namespace vxbench
