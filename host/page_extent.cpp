#include "page_extent.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "chain_reader.h"
#include "open_file.h"
#include "vxkernel.h"

namespace vxhost {

namespace {

constexpr uint16_t kTypeShort = 3, kTypeLong = 4, kTypeLong8 = 16;
constexpr uint16_t kTagImageWidth = 256, kTagImageLength = 257, kTagBitsPerSample = 258, kTagCompression = 259,
                   kTagPhotometric = 262, kTagSamplesPerPixel = 277, kTagRowsPerStrip = 278,
                   kTagPlanarConfiguration = 284, kTagTileWidth = 322, kTagTileLength = 323;
constexpr uint64_t kCompressionNone = 1, kPhotometricYCbCr = 6, kPlanarSeparate = 2;
constexpr uint64_t kLowestLink = 8;

struct TablePair {
    uint16_t offsets, byteCounts;
    bool tiles;
};
constexpr TablePair kTables[] = {{273, 279, false}, {324, 325, true}};

// A SHORT or LONG table from an entry; false when it cannot be read, or
// holds more than the file (nothing is allocated for it then).
bool readEntryTable(const ChainReader& r, const uint8_t* entry, uint64_t fileSize, std::vector<uint64_t>& values) {
    const uint32_t type = uint32_t(r.number(entry + 2, 2));
    const uint64_t count = r.number(entry + 4, r.wordBytes());
    const uint8_t* field = entry + 4 + r.wordBytes();
    if ((type != kTypeShort && type != kTypeLong) || count == 0) return false;
    const uint64_t size = type == kTypeShort ? 2 : 4;
    if (count * size > std::max<uint64_t>(fileSize, 4)) return false;
    std::vector<uint8_t> bytes(size_t(count * size));
    if (count * size <= r.wordBytes())
        std::memcpy(bytes.data(), field, bytes.size());
    else if (!r.readAt(r.number(field, r.wordBytes()), bytes.data(), uint32_t(bytes.size())))
        return false;
    values.resize(size_t(count));
    for (size_t i = 0; i < values.size(); ++i) values[i] = r.number(bytes.data() + i * size, uint32_t(size));
    return true;
}

// The single value of a SHORT, LONG or LONG8 entry; fallback when the
// directory has none.
uint64_t entryNumber(const ChainReader& r, const RawDirectory& directory, uint16_t tag, uint64_t fallback) {
    const uint8_t* entry = directory.find(r, tag);
    if (entry == nullptr || r.number(entry + 4, r.wordBytes()) != 1) return fallback;
    const uint32_t type = uint32_t(r.number(entry + 2, 2));
    const uint8_t* field = entry + 4 + r.wordBytes();
    if (type == kTypeShort) return r.number(field, 2);
    if (type == kTypeLong) return r.number(field, 4);
    if (type == kTypeLong8 && r.big) return r.number(field, 8);
    return fallback;
}

uint64_t product(uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; }

uint64_t ceilDiv(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

// What each strip or tile of an uncompressed page must hold for its rows:
// rows inside the page (the last strip, or the bottom tiles, may have fewer)
// times a stored row. Empty when the page is compressed, or laid out in a
// way not counted here (YCbCr blocks, tables that do not match the page's
// strips): such pages are judged by their byte counts alone.
std::vector<uint64_t> uncompressedNeeds(const ChainReader& r, const RawDirectory& directory, uint64_t fileSize,
                                        bool tiles, size_t chunkCount) {
    std::vector<uint64_t> needs;
    if (entryNumber(r, directory, kTagCompression, kCompressionNone) != kCompressionNone ||
        entryNumber(r, directory, kTagPhotometric, 0) == kPhotometricYCbCr)
        return needs;
    const uint64_t width = entryNumber(r, directory, kTagImageWidth, 0);
    const uint64_t length = entryNumber(r, directory, kTagImageLength, 0);
    const uint64_t samples = entryNumber(r, directory, kTagSamplesPerPixel, 1);
    const bool separate = entryNumber(r, directory, kTagPlanarConfiguration, 1) == kPlanarSeparate;
    std::vector<uint64_t> bits;
    const uint8_t* bitsEntry = directory.find(r, kTagBitsPerSample);
    if (!bitsEntry || !readEntryTable(r, bitsEntry, fileSize, bits)) bits.assign(1, 1);
    if (width == 0 || length == 0 || samples == 0 || samples > 0xffff) return needs;

    // Bits of one pixel of each plane.
    const uint64_t planes = separate ? samples : 1;
    std::vector<uint64_t> planeBits(size_t(planes), 0);
    for (uint64_t s = 0; s < samples; ++s) planeBits[separate ? size_t(s) : 0] += bits[std::min<size_t>(size_t(s), bits.size() - 1)];

    uint64_t across = 1, down, chunkWidth = width, chunkRows;
    if (tiles) {
        chunkWidth = entryNumber(r, directory, kTagTileWidth, 0);
        chunkRows = entryNumber(r, directory, kTagTileLength, 0);
        if (chunkWidth == 0 || chunkRows == 0) return needs;
        across = ceilDiv(width, chunkWidth);
    } else {
        chunkRows = std::min(entryNumber(r, directory, kTagRowsPerStrip, length), length);
        if (chunkRows == 0) return needs;
    }
    down = ceilDiv(length, chunkRows);
    const uint64_t perPlane = product(across, down);
    if (product(perPlane, planes) != chunkCount) return needs;

    needs.resize(chunkCount);
    for (size_t i = 0; i < chunkCount; ++i) {
        const uint64_t plane = i / perPlane, band = i % perPlane / across;
        const uint64_t rows = std::min(chunkRows, length - band * chunkRows);
        const uint64_t rowBits = product(chunkWidth, planeBits[size_t(plane)]);
        needs[i] = product(rows, rowBits / 8 + (rowBits % 8 != 0));
    }
    return needs;
}

// Strips without a byte count (or with 0) hold at least their first byte,
// uncompressed ones the bytes their rows need; a page whose strips all lie
// past the end has nothing to show. An uncompressed count short of its rows
// is short data, except on a page of one strip: writers are known to get
// that count wrong, and its rows are read from the file as far as it holds
// them (libtiff reads them too).
void extendByStrips(PageExtent& extent, const std::vector<uint64_t>& offsets, const std::vector<uint64_t>& counts,
                    const std::vector<uint64_t>& needs, bool tiles) {
    const bool countTrusted = tiles || offsets.size() > 1;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const uint64_t count = i < counts.size() ? counts[i] : 0;
        const uint64_t need = i < needs.size() ? needs[i] : 0;
        const uint64_t claimed = std::max(std::max<uint64_t>(count, 1), need);
        extent.dataEnd = std::max(extent.dataEnd, offsets[i] > UINT64_MAX - claimed ? UINT64_MAX : offsets[i] + claimed);
        if (countTrusted && count != 0 && count < need && !extent.shortCount()) {
            extent.shortOffset = offsets[i];
            extent.shortBytes = count;
            extent.shortNeeds = need;
        }
    }
}

// The extent of the directory at offset; next gets its link (0 when none).
PageExtent directoryExtent(const ChainReader& r, uint64_t offset, uint64_t fileSize, uint64_t& next) {
    PageExtent extent;
    extent.fileSize = fileSize;
    next = 0;
    RawDirectory directory;
    if (!readDirectory(r, offset, fileSize, directory)) return extent;
    next = directory.next;
    for (const TablePair& pair : kTables) {
        const uint8_t* offsetsEntry = directory.find(r, pair.offsets);
        const uint8_t* countsEntry = directory.find(r, pair.byteCounts);
        std::vector<uint64_t> offsets, counts;
        if (!offsetsEntry || !readEntryTable(r, offsetsEntry, fileSize, offsets)) continue;
        if (!countsEntry || !readEntryTable(r, countsEntry, fileSize, counts)) counts.clear();
        extent.known = true;
        // The module reads as many strips as both tables hold.
        const size_t strips = counts.empty() ? offsets.size() : std::min(offsets.size(), counts.size());
        offsets.resize(strips);
        extendByStrips(extent, offsets, counts, uncompressedNeeds(r, directory, fileSize, pair.tiles, strips),
                       pair.tiles);
        break;
    }
    return extent;
}

}  // namespace

std::vector<PageExtent> pageExtentsOf(const std::string& path, int32_t pageCount) {
    std::vector<PageExtent> extents(size_t(std::max(pageCount, 0)));
    const OpenFile file(path);
    if (file.handle < 0) return extents;
    const int32_t size = kernelSeek(file.handle, 0, 2);
    ChainReader r;
    if (size >= 0 && r.start(file.handle)) {
        uint64_t offset = r.firstIfd;
        // The walk is bounded by the pages asked for (describeFile's, which are
        // the chain's distinct directories), so a looping chain ends too.
        for (size_t page = 0; page < extents.size() && offset >= kLowestLink; ++page) {
            uint64_t next = 0;
            extents[page] = directoryExtent(r, offset, uint64_t(size), next);
            offset = next;
        }
        for (PageExtent& e : extents) e.fileSize = uint64_t(size);
    }
    return extents;
}

PageExtent pageExtentOf(const std::string& path, int32_t page) {
    PageExtent extent;
    const OpenFile file(path);
    if (file.handle < 0) return extent;
    const int32_t size = kernelSeek(file.handle, 0, 2);
    ChainReader r;
    if (size < 0 || !r.start(file.handle)) return extent;
    extent.fileSize = uint64_t(size);
    // Distinct directories only: a chain that ends or loops before the page
    // leaves the last one reached.
    uint64_t offset = r.firstIfd;
    std::set<uint64_t> seen{offset};
    RawDirectory directory;
    bool readable = readDirectory(r, offset, uint64_t(size), directory);
    for (int32_t at = 1; readable && at < page; ++at) {
        const uint64_t link = directory.next;
        RawDirectory next;
        if (link < kLowestLink || !seen.insert(link).second || !readDirectory(r, link, uint64_t(size), next)) break;
        offset = link;
        directory = std::move(next);
    }
    uint64_t next = 0;
    extent = directoryExtent(r, offset, uint64_t(size), next);
    extent.fileSize = uint64_t(size);
    return extent;
}

}  // namespace vxhost
