// Hand-made little-endian TIFF files, for layouts that no correct writer
// produces: sizes that overflow, tables that are too short, offsets past the
// end, directory chains that loop.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace loadtest {

class RawTiff {
public:
    RawTiff();
    // Appends bytes (at an even offset) and returns where they start.
    uint32_t append(const std::vector<uint8_t>& data);
    // An entry of BYTE, SHORT or LONG values; values that do not fit in the
    // entry are appended when the directory is finished.
    void entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values);
    void shortEntry(uint16_t tag, uint32_t value) { entry(tag, 3, {value}); }
    void longEntry(uint16_t tag, uint32_t value) { entry(tag, 4, {value}); }
    void rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    // Removes the entries of a tag not yet written.
    void drop(uint16_t tag);
    // Writes the directory of the entries so far (sorted by tag), links it
    // from the previous directory or the header, and returns its offset.
    uint32_t finishIfd();
    // Points a directory's next-IFD field somewhere else.
    void setNext(uint32_t ifdOffset, uint32_t next);
    void save(const std::string& path) const;

    std::vector<uint8_t> bytes;

private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> value;  // in file order
    };
    std::vector<Entry> entries_;
    uint32_t linkField_ = 4;  // where the next directory's offset goes
};

// A minimal page: width x height, 8-bit grey (unless bits is given),
// uncompressed, one strip of the given data, plus extra entries by the caller
// before finishing. Returns the builder with the entries added, not finished.
RawTiff greyPage(uint32_t width, uint32_t height, const std::vector<uint8_t>& data, uint32_t bits = 8);

}  // namespace loadtest
