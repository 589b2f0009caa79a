// A host's own reading of a TIFF file's directories through the kernel, in
// the file's byte order (classic and BigTIFF), for what the module's queries
// do not give: every page's data extent in one pass, and the values of
// IFD-typed entries, which the tag query does not copy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vxhost {

struct ChainReader {
    int32_t file = -1;
    bool motorola = false;
    bool big = false;  // BigTIFF: 8-byte counts and offsets, 20-byte entries
    uint64_t firstIfd = 0;

    // Reads the header of an open kernel file; false when it is not TIFF.
    bool start(int32_t openFile);
    bool readAt(uint64_t offset, uint8_t* out, uint32_t count) const;
    uint64_t number(const uint8_t* p, uint32_t bytes) const;
    uint32_t wordBytes() const { return big ? 8 : 4; }
    uint32_t entryBytes() const { return big ? 20 : 12; }
};

// One directory: its entries as they lie in the file and its next link.
struct RawDirectory {
    std::vector<uint8_t> entries;  // entryCount x entryBytes
    uint64_t next = 0;
    size_t count(const ChainReader& r) const { return entries.size() / r.entryBytes(); }
    // The entry with the tag, or null.
    const uint8_t* find(const ChainReader& r, uint16_t tag) const;
};

// Reads the directory at offset (at most fileSize bytes of entries); false
// when it cannot be read.
bool readDirectory(const ChainReader& r, uint64_t offset, uint64_t fileSize, RawDirectory& directory);

// The values of an entry of type IFD (13) or IFD8 (18), or of LONG and LONG8
// entries that point at directories, on page (1-based; past the chain's end
// the last page, as the tag query answers). False when the page has no such
// entry or its values cannot be read.
bool readPointerEntry(const std::string& path, int32_t page, uint16_t tag, std::vector<uint64_t>& values);

}  // namespace vxhost
