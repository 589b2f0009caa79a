/*
 * Makes TIFF files from a PageSpec and measures how fltLoad and fltInfo answer them. pageFile
 * writes the numbers of the spec without checking that they agree, so a file can claim sizes its
 * data does not have. The probes take a path, so the bytes have to be stored in a file first.
 * probeLoad reports the result, the rows and calls its callback counted, and the growth in kernel
 * memory; probeInfo reports only the result and, if wanted, the record.
 */
#include "hostile/hostile_files.h"

#include <cstring>

#include "vxkernel.h"

namespace hostile {

// The same seed gives the same bytes. The added 1 keeps seed 0 from starting the shifts at zero,
// where they would stay.
std::vector<uint8_t> noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> out(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}

std::vector<uint8_t> pageFile(const PageSpec& s) {
    vxtest::TiffBytes t(s.motorola);
    // The strip data first, right after the header, so that offsets are known.
    std::vector<uint32_t> offsets, counts;
    // Without data the strip still gets an offset, 8, just past the header, with a byte count of
    // 0.
    const uint32_t dataAt = s.data.empty() ? 8 : t.append(s.data);
    if (s.stripBytes.empty()) {
        offsets.push_back(dataAt);
        counts.push_back(uint32_t(s.data.size()));
    } else {
        uint32_t at = dataAt;
        // Offsets follow the stated counts, not the data present. With data at 8, counts {100, 50}
        // give offsets 8 and 108 even if only 20 bytes were stored.
        for (uint32_t n : s.stripBytes) {
            offsets.push_back(at);
            counts.push_back(n);
            at += n;
        }
    }
    std::vector<vxtest::TiffEntry> e;
    e.push_back(t.longs(256, {s.width}));
    e.push_back(t.longs(257, {s.height}));
    // One value for each sample: 3 samples of 8 bits give 8, 8, 8.
    e.push_back(t.shorts(258, std::vector<uint32_t>(s.samples, s.bits)));
    e.push_back(t.shorts(259, {s.compression}));
    e.push_back(t.shorts(262, {s.photometric}));
    // Here and below, a field of 0 leaves its tag out; to store an actual 0, use extra.
    if (s.fillOrder) e.push_back(t.shorts(266, {s.fillOrder}));
    if (s.orientation) e.push_back(t.shorts(274, {s.orientation}));
    e.push_back(t.shorts(277, {s.samples}));
    if (s.rowsPerStrip) e.push_back(t.longs(278, {s.rowsPerStrip}));
    if (s.planar) e.push_back(t.shorts(284, {s.planar}));
    // A tiled page lists the same offsets and counts under the tile tags instead of the strip
    // tags.
    if (s.tileWidth) {
        e.push_back(t.longs(322, {s.tileWidth}));
        e.push_back(t.longs(323, {s.tileLength}));
        e.push_back(t.longs(324, offsets));
        if (!s.noByteCounts) e.push_back(t.longs(325, counts));
    } else {
        e.push_back(t.longs(273, offsets));
        if (!s.noByteCounts) e.push_back(t.longs(279, counts));
    }
    // An extra entry of a tag already made takes its place.
    for (const vxtest::TiffEntry& x : s.extra) {
        // Also removes an earlier extra of the same tag, so the last one wins. The i-- makes the
        // loop look again at the slot that was just refilled; at index 0 it wraps and ++i brings
        // it back to 0.
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i].tag == x.tag) e.erase(e.begin() + long(i--));
        e.push_back(x);
    }
    // Entries in ascending tag order, as readers expect.
    for (size_t i = 1; i < e.size(); ++i)
        for (size_t j = i; j > 0 && e[j - 1].tag > e[j].tag; --j) std::swap(e[j - 1], e[j]);
    t.setFirstIfd(t.addIfd(e));
    return t.bytes;
}

namespace {

struct ProbeHost {
    int64_t rows = 0;
    int32_t calls = 0;
    // 0 lets the load run to its end.
    int64_t stopAfter = 0;
};

// Gets its ProbeHost through callbackParam. It counts before it compares, so the total can pass
// the limit: with stopAfter 10 and 8 rows a call, it stops at 16.
int32_t VXAPI countRows(VxHostParam callbackParam, BitmapDescriptor*, uint8_t*, uint32_t, int32_t,
                        int32_t rowCount, VxHostParam) {
    ProbeHost* host = reinterpret_cast<ProbeHost*>(callbackParam);
    host->calls++;
    host->rows += rowCount;
    return host->stopAfter > 0 && host->rows >= host->stopAfter ? kHostStop : 1;
}

}  // namespace

LoadProbe probeLoad(const std::string& path, int32_t page, uint32_t optionFlags, int64_t stopAfterRows,
                    int32_t bits) {
    ProbeHost host;
    host.stopAfter = stopAfterRows;
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = bits;
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &bitmap;
    request.rowCallback = countRows;
    request.callbackParam = reinterpret_cast<VxHostParam>(&host);
    request.options.flags = optionFlags;
    request.options.pageNumber = page;
    kernelTestResetPeak();
    // Read right after the reset as the base line, so peakBytes is only what the load adds to it.
    const int64_t before = kernelTestPeakBytes();
    LoadProbe probe;
    probe.result = fltLoad(&request);
    probe.peakBytes = kernelTestPeakBytes() - before;
    probe.rows = host.rows;
    probe.calls = host.calls;
    // Done whatever fltLoad returned, and after the peak has been read.
    kernelFreeBitmap(&bitmap);
    return probe;
}

// Opens the file itself, as fltInfo works on a handle; if that fails, the answer is VX_ERR_OPEN
// and fltInfo is not called.
int32_t probeInfo(const std::string& path, int32_t page, FileInfoRecord* info) {
    FileInfoRecord scratch{};
    InfoRequest request{};
    request.fileHandle = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (request.fileHandle < 0) return VX_ERR_OPEN;
    // A caller interested only in the result may pass a null info.
    request.info = info ? info : &scratch;
    request.options.pageNumber = page;
    const int32_t result = fltInfo(&request);
    kernelClose(request.fileHandle);
    return result;
}

}  // namespace hostile
