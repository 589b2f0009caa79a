/*
 * Builds black-and-white test pages, gets them into files as fax-coded strips and runs faxDecode
 * on those files, keeping the rows it delivers. Coded data comes by two paths: writeFaxTiff goes
 * through vxtest::writeTiff and layoutFromTiff reads the tags back, while BitStream joins codes by
 * hand and writeRawStrip stores them with a ready layout. Either FaxLayout goes to decodeFile,
 * whose sink logs rows in a SinkLog. packRows then brings that log to the byte form of
 * Bilevel::bits, so that the two can be compared directly.
 */
#include "fax/fax_helpers.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "codec/modified_huffman/mh_code_tables.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

namespace faxtest {

namespace {

// A xorshift generator, so a seed gives the same page on every run. Zero would stay zero through
// all three shifts, hence seed 0 is replaced by 1.
struct Rng {
    uint32_t x;
    explicit Rng(uint32_t seed) : x(seed ? seed : 1u) {}
    uint32_t next() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    }
    // Gives 0 to n - 1; n must be positive.
    int32_t below(int32_t n) { return int32_t(next() % uint32_t(n)); }
};

// Paints a row from the ascending positions where the colour flips, starting from white. With
// width 8, changes {3, 5} paint only pixels 3 and 4 black. A first change at 0 makes the row start
// black, and an odd number of changes leaves it black up to the right edge.
void drawChanges(Bilevel& page, int32_t y, const std::vector<int32_t>& changes) {
    bool black = false;
    int32_t pos = 0;
    // One step more than there are changes: the last run ends at the page width.
    for (size_t i = 0; i <= changes.size(); ++i) {
        const int32_t end = i < changes.size() ? changes[i] : page.width;
        if (black) page.fill(pos, end, y, true);
        pos = end;
        black = !black;
    }
}

}  // namespace

// Does no range check, so x and y must lie on the page. Pixel 10, for example, is mask 0x20 in
// byte 1 of its row.
void Bilevel::set(int32_t x, int32_t y, bool isBlack) {
    uint8_t& b = row(y)[x >> 3];
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    b = isBlack ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

void Bilevel::fill(int32_t x0, int32_t x1, int32_t y, bool isBlack) {
    for (int32_t x = x0; x < x1; ++x) set(x, y, isBlack);
}

Bilevel whitePage(int32_t w, int32_t h) { return Bilevel(w, h); }

Bilevel blackPage(int32_t w, int32_t h) {
    Bilevel p(w, h);
    // Fills only up to w, so the padding bits stay 0 as on the other pages.
    for (int32_t y = 0; y < h; ++y) p.fill(0, w, y, true);
    return p;
}

Bilevel ditheredPage(int32_t w, int32_t h, uint32_t seed) {
    Bilevel p(w, h);
    Rng rng(seed);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p.set(x, y, rng.next() & 0x100);
    return p;
}

// Draws one row at a time from the changes of the row above: about one row in ten is blank, about
// half repeat the row above with small shifts, and the rest get new runs. After a blank row there
// is nothing to shift, so the next row is blank again or new.
Bilevel documentPage(int32_t w, int32_t h, uint32_t seed) {
    Bilevel p(w, h);
    Rng rng(seed);
    std::vector<int32_t> changes;
    for (int32_t y = 0; y < h; ++y) {
        const int32_t kind = rng.below(10);
        if (kind == 0) {
            changes.clear();
        } else if (kind < 6 && !changes.empty()) {
            std::vector<int32_t> shifted;
            for (int32_t c : changes) {
                // Moves a change by -3 to +3 pixels and keeps it on the page.
                const int32_t s = std::clamp(c + rng.below(7) - 3, 0, w - 1);
                // Changes must stay strictly ascending. If 12 moves to 15 and 13 moves to 10, the
                // second is dropped.
                if (shifted.empty() || s > shifted.back()) shifted.push_back(s);
            }
            // Keeps the count odd or even as it was, so the row still ends in the same colour. The
            // first change is always kept, so there is an entry to pop.
            if (shifted.size() % 2 != changes.size() % 2) shifted.pop_back();
            changes = shifted;
        } else {
            changes.clear();
            // Half of the new rows start black at the left edge, the others after a white run of 1
            // to 100 pixels, or up to w on a narrower page.
            int32_t pos = rng.below(2) ? 0 : 1 + rng.below(std::min(w, 100));
            while (pos < w) {
                changes.push_back(pos);
                // Four length classes with equal odds: 1 to 8, 9 to 64, 65 to 704 and 700 to 3099
                // pixels. A run that passes the right edge is cut there when drawn.
                const int32_t cls = rng.below(4);
                const int32_t len = cls == 0   ? 1 + rng.below(8)
                                    : cls == 1 ? 9 + rng.below(56)
                                    : cls == 2 ? 65 + rng.below(640)
                                               : 700 + rng.below(2400);
                pos += len;
            }
        }
        drawChanges(p, y, changes);
    }
    return p;
}

// Padding bits are flipped too, so they become 1 in the result.
std::vector<uint8_t> inverted(const std::vector<uint8_t>& bits) {
    std::vector<uint8_t> out(bits);
    for (auto& b : out) b = uint8_t(~b);
    return out;
}

// Fills layout only when the directory passes the checks; on false it is left untouched.
bool layoutFromTiff(const std::string& path, int dir, FaxLayout* layout) {
    vxtest::LibtiffDiagnostics quiet;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return false;
    bool ok = TIFFSetDirectory(tif, uint16_t(dir)) == 1;
    uint16_t compression = 1, bps = 1, spp = 1, photometric = 0, fillOrder = 1;
    uint32_t width = 0, height = 0, rps = 0, t4 = 0;
    if (ok) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // Only Group 3 has these options; for Group 4 t4 stays 0.
        if (compression == COMPRESSION_CCITTFAX3) TIFFGetFieldDefaulted(tif, TIFFTAG_GROUP3OPTIONS, &t4);
        ok = (compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4) &&
             bps == 1 && spp == 1 && !TIFFIsTiled(tif) && width > 0 && height > 0;
    }
    if (ok) {
        FaxLayout& l = *layout;
        // Clears strips left from an earlier use, since the loop below appends.
        l = FaxLayout{};
        l.page.coding = compression == COMPRESSION_CCITTFAX4 ? FAX_G4
                        : (t4 & GROUP3OPT_2DENCODING)       ? FAX_G3_2D
                                                             : FAX_G3_1D;
        l.page.width = int32_t(width);
        l.page.height = int32_t(height);
        l.page.one = 1;
        l.page.faxFlags = FAX_TOP_DOWN | (photometric != 0 ? FAX_BLACK_IS_ZERO : 0) |
                          (fillOrder == FILLORDER_LSB2MSB ? FAX_LSB_FIRST : 0);
        l.photometric = photometric;
        l.rowWidth = int32_t(width);
        // Without the tag libtiff reports 0xFFFFFFFF rows per strip. Comparing before the cast
        // turns that into the page height instead of -1.
        l.rowsPerStrip = rps >= height ? int32_t(height) : int32_t(rps);
        const uint32_t strips = TIFFNumberOfStrips(tif);
        for (uint32_t s = 0; s < strips; ++s) {
            l.offsets.push_back(uint32_t(TIFFGetStrileOffset(tif, s)));
            l.counts.push_back(uint32_t(TIFFGetStrileByteCount(tif, s)));
        }
        l.offsets.push_back(0);
        l.counts.push_back(0);
    }
    TIFFClose(tif);
    return ok;
}

namespace {

// Logs a row for decodeFile, which passes the log as userData. Unexpected arguments only clear
// argumentsOk, so decoding goes on and the test can check the flag afterwards.
int32_t VXAPI recordingSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                            uint32_t rowFlags, int32_t firstRow, int32_t rowCount,
                            VxHostParam userData) {
    SinkLog& log = *reinterpret_cast<SinkLog*>(userData);
    // The row is not logged yet, so the number of logged rows is the index expected now: rows must
    // come singly and in order from 0.
    if (callbackParam != kCallbackParam || bitmap != log.target || rowCount != 1 ||
        firstRow != int32_t(log.rows.size()))
        log.argumentsOk = false;
    log.rows.emplace_back(rows, rows + bitmap->bytesPerLine);
    log.flags.push_back(rowFlags);
    // Checked after logging, so the row that stops the decoder is in the log as well.
    if (firstRow == log.stopAtRow) return log.stopResult;
    return 1;
}

}  // namespace

DecodeRun decodeFile(const std::string& path, FaxLayout& layout, int32_t targetWidth,
                     int32_t stopAtRow, int32_t stopResult) {
    DecodeRun run;
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_RDONLY | KERNEL_O_BINARY, 0);
    if (file < 0) {
        ADD_FAILURE() << "kernelOpen failed for " << path;
        run.result = -10;
        return run;
    }
    // Works on a copy, so targetWidth changes neither the caller's layout nor the rowWidth in the
    // strip layout.
    FaxPageRecord page = layout.page;
    if (targetWidth > 0) page.width = targetWidth;
    BitmapDescriptor target{};
    EXPECT_EQ(kernelInitBitmap(&target, page.width, page.height, 1), 1);
    // Points into the vectors of layout, which must not change during the decode.
    FaxStripLayout strips = layout.strips();
    run.log.target = &target;
    run.log.stopAtRow = stopAtRow;
    run.log.stopResult = stopResult;
    run.result = faxDecode(nullptr, file, &page, &strips, kCallbackParam, &target, recordingSink, 1,
                           reinterpret_cast<VxHostParam>(&run.log));
    run.bytesPerLine = target.bytesPerLine;
    // target is local to this call, so the pointer must not leave with the returned log.
    run.log.target = nullptr;
    kernelClose(file);
    return run;
}

std::vector<uint8_t> clearPadding(std::vector<uint8_t> packed, int32_t width) {
    const uint32_t rowBytes = uint32_t((width + 7) / 8);
    // With whole-byte rows there is no padding, and the mask below would come out as 0 and wipe
    // the last byte.
    if (width % 8 == 0 || rowBytes == 0) return packed;
    // For width 10 the shift is 6 and the mask 0xC0, which keeps the two pixels in the second
    // byte.
    const uint8_t keep = uint8_t(0xFF << (8 - width % 8));
    for (size_t i = rowBytes - 1; i < packed.size(); i += rowBytes) packed[i] &= keep;
    return packed;
}

// Decoded rows are bytesPerLine long, which may be more than the pixels need, so the rest of each
// row is cut off before joining.
std::vector<uint8_t> packRows(const SinkLog& log, int32_t width) {
    const uint32_t rowBytes = uint32_t((width + 7) / 8);
    std::vector<uint8_t> out;
    for (const auto& r : log.rows) out.insert(out.end(), r.begin(), r.begin() + std::min<size_t>(rowBytes, r.size()));
    return clearPadding(out, width);
}

bool writeFaxTiff(const std::string& path, const Bilevel& page, const FaxFixture& f) {
    vxtest::TiffPage p;
    p.width = uint32_t(page.width);
    p.height = uint32_t(page.height);
    p.samplesPerPixel = 1;
    p.bitsPerSample = 1;
    p.photometric = f.photometric;
    p.compression = f.compression;
    p.fillOrder = f.fillOrder;
    p.group3Options = f.group3Options;
    p.rowsPerStrip = f.rowsPerStrip;
    p.data = f.photometric == 1 ? inverted(page.bits) : page.bits;
    return vxtest::writeTiff(path, {p});
}

// Appends the low length bits of code, highest first. Up to seven bits wait in pending_ between
// calls, so codes can cross byte borders: put(1, 12) stores one zero byte and leaves 0001 waiting.
void BitStream::put(uint32_t code, int32_t length) {
    for (int32_t i = length - 1; i >= 0; --i) {
        pending_ = (pending_ << 1) | ((code >> i) & 1);
        if (++pendingBits_ == 8) {
            bytes_.push_back(uint8_t(pending_));
            pending_ = 0;
            pendingBits_ = 0;
        }
    }
}

void BitStream::putBits(const char* bits) {
    // Any character other than '1' adds a 0 bit, a space included.
    for (const char* p = bits; *p; ++p) put(*p == '1' ? 1 : 0, 1);
}

// Codes a run as make-up codes for multiples of 64 and one closing code for the remaining 0 to 63.
// A run of 2700 takes the 2560 code, leaving 140, then entry 65 for 128 and entry 12 for the rest.
void BitStream::putRun(bool black, int32_t run) {
    const uint8_t* codes = black ? kMhCodes.blackCodes : kMhCodes.whiteCodes;
    const uint8_t* lengths = black ? kMhCodes.blackLengths : kMhCodes.whiteLengths;
    // 2623 is the longest run that one make-up code and a closing code can express.
    while (run > 2560 + 63) {
        put(codes[kMhLastMakeUp], lengths[kMhLastMakeUp]);
        run -= 2560;
    }
    if (run >= 64) {
        const int32_t i = 63 + run / 64;
        put(codes[i], lengths[i]);
        run %= 64;
    }
    // Written even when 0 is left, because a make-up code does not end a run.
    put(codes[run], lengths[run]);
}

// Adds only the run codes; EOL and alignment are up to the caller. Rows start with a white run, so
// one that begins black first gets a white run of 0.
void BitStream::putRow1D(const Bilevel& page, int32_t y) {
    bool black = false;
    int32_t run = 0;
    for (int32_t x = 0; x < page.width; ++x) {
        if (page.black(x, y) != black) {
            putRun(black, run);
            black = !black;
            run = 0;
        }
        ++run;
    }
    putRun(black, run);
}

void BitStream::align() {
    if (pendingBits_) put(0, 8 - pendingBits_);
}

// Pads a copy and leaves the stream as it is, so more bits can follow. Waiting bits 101 come out
// as 0xA0.
std::vector<uint8_t> BitStream::bytes() const {
    std::vector<uint8_t> out = bytes_;
    if (pendingBits_) out.push_back(uint8_t(pending_ << (8 - pendingBits_)));
    return out;
}

FaxLayout writeRawStrip(const std::string& path, const std::vector<uint8_t>& strip, int32_t coding,
                        int32_t width, int32_t height) {
    // Eight zero bytes stand where a TIFF header would be. There are no tags to read, so the
    // layout is filled in by hand.
    std::vector<uint8_t> file(8, 0);
    file.insert(file.end(), strip.begin(), strip.end());
    vxtest::writeFile(path, file);
    FaxLayout l;
    l.page.coding = coding;
    l.page.width = width;
    l.page.height = height;
    l.page.one = 1;
    l.page.faxFlags = FAX_TOP_DOWN;
    l.rowWidth = width;
    l.rowsPerStrip = height;
    l.offsets = {8, 0};
    l.counts = {uint32_t(strip.size()), 0};
    return l;
}

}  // namespace faxtest
