// Shared pieces of the fax codec tests: bilevel pages, libtiff fixtures,
// a recording row sink around faxDecode, and a hand bit-stream builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vxfax.h"
#include "vxkernel.h"

namespace faxtest {

// A bilevel page, rows of (width + 7) / 8 bytes, most significant bit first,
// 1 = black.
struct Bilevel {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bits;

    Bilevel() = default;
    Bilevel(int32_t w, int32_t h) : width(w), height(h), bits(size_t(rowBytes()) * h, 0) {}
    uint32_t rowBytes() const { return uint32_t((width + 7) / 8); }
    const uint8_t* row(int32_t y) const { return bits.data() + size_t(y) * rowBytes(); }
    uint8_t* row(int32_t y) { return bits.data() + size_t(y) * rowBytes(); }
    bool black(int32_t x, int32_t y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void set(int32_t x, int32_t y, bool black);
    void fill(int32_t x0, int32_t x1, int32_t y, bool black);  // [x0, x1)
};

Bilevel whitePage(int32_t w, int32_t h);
Bilevel blackPage(int32_t w, int32_t h);
// Every pixel random: runs of one or two pixels dominate.
Bilevel ditheredPage(int32_t w, int32_t h, uint32_t seed);
// Runs of every length class (short, tens, hundreds, beyond 2560 on wide
// pages), rows that repeat with small shifts (vertical modes), blank rows.
Bilevel documentPage(int32_t w, int32_t h, uint32_t seed);

// The inverse of every bit (for BlackIsZero files).
std::vector<uint8_t> inverted(const std::vector<uint8_t>& bits);

// What the load driver hands faxDecode, taken from a file's tags.
struct FaxLayout {
    FaxPageRecord page{};
    int32_t rowWidth = 0;
    int32_t rowsPerStrip = 0;
    std::vector<uint32_t> offsets;  // strip count + 1 entries, last 0
    std::vector<uint32_t> counts;
    uint16_t photometric = 0;
    FaxStripLayout strips() {
        return FaxStripLayout{rowWidth, rowsPerStrip, offsets.data(), counts.data()};
    }
};

// Describes directory dir (0-based) of a Compression 3 or 4 file; false
// when it is not a stripped bilevel fax page.
bool layoutFromTiff(const std::string& path, int dir, FaxLayout* layout);

// What the sink saw.
struct SinkLog {
    std::vector<std::vector<uint8_t>> rows;  // bytesPerLine bytes each
    std::vector<uint32_t> flags;
    bool argumentsOk = true;   // callbackParam, target, index, count as expected
    int32_t stopAtRow = -1;    // answer stopResult at this row
    int32_t stopResult = 0;
    BitmapDescriptor* target = nullptr;
};

constexpr VxHostParam kCallbackParam = 0x5eed;

struct DecodeRun {
    int32_t result = 0;
    SinkLog log;
    uint32_t bytesPerLine = 0;
};

// faxDecode on the file through a kernel handle, into a 1-bit target of
// targetWidth (0: the page width) set up with kernelInitBitmap.
DecodeRun decodeFile(const std::string& path, FaxLayout& layout, int32_t targetWidth = 0,
                     int32_t stopAtRow = -1, int32_t stopResult = 0);

// The first width pixels of each decoded row packed like Bilevel rows
// (padding bits cleared).
std::vector<uint8_t> packRows(const SinkLog& log, int32_t width);
// Clears the padding bits after width in every row of packed.
std::vector<uint8_t> clearPadding(std::vector<uint8_t> packed, int32_t width);

// libtiff fixture: the page coded by libtiff. photometric 1 stores the page
// inverted so that it shows the same picture.
struct FaxFixture {
    uint16_t compression = 3;
    uint32_t group3Options = 0;
    uint16_t fillOrder = 1;
    uint16_t photometric = 0;
    uint32_t rowsPerStrip = 0;  // 0: one strip
};
bool writeFaxTiff(const std::string& path, const Bilevel& page, const FaxFixture& fixture);

// A coded strip put together bit by bit with the module's own copy of the
// T.4 run-length codes (an independent transcription of the standard).
class BitStream {
public:
    void put(uint32_t code, int32_t length);
    void putBits(const char* bits);  // "0101..."
    void putRun(bool black, int32_t run);
    void putRow1D(const Bilevel& page, int32_t y);
    void putEol() { put(1, 12); }
    void align();
    std::vector<uint8_t> bytes() const;  // zero-padded

private:
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int32_t pendingBits_ = 0;
};

// A file holding one strip (the bytes at offset 8) and a layout for it.
FaxLayout writeRawStrip(const std::string& path, const std::vector<uint8_t>& strip, int32_t coding,
                        int32_t width, int32_t height);

}  // namespace faxtest
