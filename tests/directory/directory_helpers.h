// Shared by the directory tests: parse hand-made bytes through the module.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "directory/ifd.h"
#include "directory/tiff_directory.h"
#include "support/test_support.h"
#include "support/tiff_bytes.h"

namespace vxtest {

struct ParseOutcome {
    int32_t header = 0;   // readHeader
    int32_t result = 0;   // parseDirectory of the wanted page (0 when not reached)
    int32_t pagesParsed = 0;
    IfdCursor cursor{};
    std::unique_ptr<TiffDirectory> directory = std::make_unique<TiffDirectory>();
};

// Writes bytes to a file, reads the header and parses pages 1..page
// (releasing tables in between, as callers do); tables of the last parse are
// kept for inspection and freed by releaseOutcome.
inline ParseOutcome parseBytes(const std::vector<uint8_t>& bytes, int32_t full,
                               uint32_t optionFlags = 0, int32_t page = 1) {
    static TempDir dir;
    static int serial = 0;
    const std::string path = dir.file("parse" + std::to_string(serial++) + ".tif");
    writeFile(path, bytes);
    ParseOutcome out;
    static FileOptions options;
    options = FileOptions{};
    options.flags = optionFlags;
    out.directory->options = &options;
    out.directory->fileSize = int32_t(bytes.size());
    const int32_t file = kernelOpen(path.c_str(), 0x8000, 0x100);
    if (file < 0) {
        ADD_FAILURE() << "cannot open " << path;
        return out;
    }
    out.header = readHeader(file, &out.cursor);
    if (out.header == 1) {
        out.result = parseDirectory(file, &out.cursor, out.directory.get(), full);
        out.pagesParsed = out.result == 1 ? 1 : 0;
        while (out.result == 1 && out.pagesParsed < page) {
            releaseDirectoryTables(out.directory.get());
            if (nextDirectory(file, &out.cursor, out.directory->fileSize) != 1) {
                out.result = 0;
                break;
            }
            out.result = parseDirectory(file, &out.cursor, out.directory.get(), full);
            if (out.result == 1) out.pagesParsed++;
        }
    }
    kernelClose(file);
    return out;
}

inline void releaseOutcome(ParseOutcome& out) { releaseDirectoryTables(out.directory.get()); }

}  // namespace vxtest
