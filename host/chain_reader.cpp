/*
 * Reads TIFF directories through the kernel's file calls, classic and BigTIFF alike. start()
 * settles byte order and word size from the header, and the other reads decode with these, so it
 * has to succeed first. readPointerEntry() opens the file, walks the chain one readDirectory() at
 * a time to the wanted page, then decodes one entry's values and closes the file.
 */
#include "chain_reader.h"

#include <algorithm>

#include "vxkernel.h"

namespace vxhost {

bool ChainReader::start(int32_t openFile) {
    file = openFile;
    uint8_t header[16];
    if (!readAt(0, header, 8) || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return false;
    // The byte order must be set before number() decodes the magic, and big before anything asks
    // for wordBytes() or entryBytes().
    motorola = header[0] == 'M';
    const uint64_t magic = number(header + 2, 2);
    if (magic != 42 && magic != 43) return false;
    big = magic == 43;
    if (big && !readAt(8, header + 8, 8)) return false;
    firstIfd = big ? number(header + 8, 8) : number(header + 4, 4);
    return true;
}

// Offsets above 0x7fffffff are refused because kernelSeek takes and returns 32-bit signed
// positions. A short read counts as failure.
bool ChainReader::readAt(uint64_t offset, uint8_t* out, uint32_t count) const {
    return offset <= 0x7fffffffu && kernelSeek(file, int32_t(offset), 0) == int32_t(offset) &&
           kernelRead(file, out, count) == int32_t(count);
}

uint64_t ChainReader::number(const uint8_t* p, uint32_t bytes) const {
    uint64_t v = 0;
    // Builds the value from its lowest byte up: bytes 01 02 give 0x0102 = 258 in Motorola order
    // and 0x0201 = 513 otherwise.
    for (uint32_t i = 0; i < bytes; ++i) v |= uint64_t(p[motorola ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

const uint8_t* RawDirectory::find(const ChainReader& r, uint16_t tag) const {
    for (size_t i = 0; i < count(r); ++i)
        if (r.number(entries.data() + i * r.entryBytes(), 2) == tag) return entries.data() + i * r.entryBytes();
    return nullptr;
}

bool readDirectory(const ChainReader& r, uint64_t offset, uint64_t fileSize, RawDirectory& directory) {
    directory = RawDirectory{};
    uint8_t word[8];
    if (!r.readAt(offset, word, r.big ? 8 : 2)) return false;
    const uint64_t entries = r.number(word, r.big ? 8 : 2);
    const uint64_t first = offset + (r.big ? 8 : 2);
    // The cap on the entry count comes first and keeps the size sum small; a classic directory
    // takes at most 65535 * 12 bytes.
    if (entries > 65535 || first + entries * r.entryBytes() > fileSize) return false;
    const size_t entryBytes = size_t(entries * r.entryBytes());
    // The entries and the link behind them in one read where the file holds
    // both; a link the file does not hold is none.
    const bool linkInFile = first + entryBytes + r.wordBytes() <= fileSize;
    directory.entries.resize(entryBytes + (linkInFile ? r.wordBytes() : 0));
    if (!directory.entries.empty() &&
        !r.readAt(first, directory.entries.data(), uint32_t(directory.entries.size())))
        return false;
    if (linkInFile) {
        directory.next = r.number(directory.entries.data() + entryBytes, r.wordBytes());
        directory.entries.resize(entryBytes);
    }
    return true;
}

bool readPointerEntry(const std::string& path, int32_t page, uint16_t tag, std::vector<uint64_t>& values) {
    values.clear();
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return false;
    const int32_t size = kernelSeek(file, 0, 2);
    ChainReader r;
    bool found = false;
    RawDirectory directory;
    if (size > 0 && r.start(file) && readDirectory(r, r.firstIfd, uint64_t(size), directory)) {
        // Distinct directories only: a looping chain ends where it turns back.
        std::vector<uint64_t> seen{r.firstIfd};
        // Offsets below 8 would lie inside the header, and 0 ends the chain. A page of 1 or less
        // stays on the first directory.
        for (int32_t at = 1; at < page && directory.next >= 8; ++at) {
            if (std::find(seen.begin(), seen.end(), directory.next) != seen.end()) break;
            RawDirectory next;
            if (!readDirectory(r, directory.next, uint64_t(size), next)) break;
            // Must precede the assignment below, which replaces directory.next with the following
            // link.
            seen.push_back(directory.next);
            directory = next;
        }
        if (const uint8_t* entry = directory.find(r, tag)) {
            const uint32_t type = uint32_t(r.number(entry + 2, 2));
            const uint64_t count = r.number(entry + 4, r.wordBytes());
            const uint32_t width = type == 13 || type == 4 ? 4 : type == 18 || type == 16 ? 8 : 0;
            const uint8_t* field = entry + 4 + r.wordBytes();
            if (width != 0 && count > 0 && count * width <= std::max<uint64_t>(uint64_t(size), 8)) {
                std::vector<uint8_t> bytes(size_t(count * width));
                // Values that fit the entry's own word are stored in it, otherwise the word is
                // their offset. In a classic file one LONG (4 bytes) is inline, two (8 bytes) are
                // not.
                if (bytes.size() <= r.wordBytes()) {
                    std::copy(field, field + bytes.size(), bytes.begin());
                    found = true;
                } else {
                    found = r.readAt(r.number(field, r.wordBytes()), bytes.data(), uint32_t(bytes.size()));
                }
                for (size_t i = 0; found && i < size_t(count); ++i) values.push_back(r.number(bytes.data() + i * width, width));
            }
        }
    }
    kernelClose(file);
    return found;
}

}  // namespace vxhost
