// A little-endian page built entry by entry on TiffBytes, for layouts that no
// correct writer produces: sizes that overflow, tables that are too short,
// offsets past the end, directory chains that loop. The values that do not
// fit in their entries go before their directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/tiff_bytes.h"

namespace vxtest {

class RawTiff : public TiffBytes {
public:
    // An entry of BYTE, SHORT or LONG values.
    void entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values);
    void shortEntry(uint16_t tag, uint32_t value) { entry(tag, 3, {value}); }
    void longEntry(uint16_t tag, uint32_t value) { entry(tag, 4, {value}); }
    void rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    // Removes the entries of a tag not yet written.
    void drop(uint16_t tag);
    // Writes the directory of the entries so far (sorted by tag), links it
    // from the previous directory or the header, and returns its offset.
    uint32_t finishIfd();
    void save(const std::string& path) const;

private:
    std::vector<TiffEntry> entries_;
    uint32_t linkField_ = 4;  // where the next directory's offset goes
};

// A minimal page: width x height, 8-bit grey (unless bits is given),
// uncompressed, one strip of the given data, plus extra entries by the caller
// before finishing. Returns the builder with the entries added, not finished.
RawTiff greyPage(uint32_t width, uint32_t height, const std::vector<uint8_t>& data, uint32_t bits = 8);

}  // namespace vxtest
