// faxDecode on fuzzed strip data: the input chooses the coding, the flags, the
// page and strip geometry and where the strips are cut; the rest is the data.
// The sink checks the delivery contract: rows in order, each once, with the
// right flags, on the target, and exactly the page's height of them.
#include <vector>

#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "vxfax.h"

namespace vxfuzz {

namespace {

struct FaxHost {
    BitmapDescriptor* target;
    int32_t height;
    int32_t delivered;
    int32_t stopAt;      // row whose call answers stopValue; -1: never
    int32_t stopValue;
    const char* fault;
};

int32_t VXAPI faxSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                      uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam sinkData) {
    FaxHost* host = reinterpret_cast<FaxHost*>(callbackParam);
    if (reinterpret_cast<FaxHost*>(sinkData) != host) host->fault = "faxDecode changed the sink data";
    else if (bitmap != host->target) host->fault = "faxDecode delivered to another bitmap";
    else if (rowCount != 1) host->fault = "faxDecode delivered a row count other than 1";
    else if (firstRow != host->delivered) host->fault = "faxDecode delivered a row out of order";
    else if (firstRow >= host->height) host->fault = "faxDecode delivered more rows than the page has";
    else {
        uint32_t expected = ROW_ALWAYS | (firstRow == 0 ? ROW_FIRST : 0) |
                            (firstRow == host->height - 1 ? ROW_LAST : 0);
        if (rowFlags != expected) host->fault = "faxDecode row flags are wrong";
    }
    if (host->fault) return -1000;
    touch(rows, bitmap->bytesPerLine);
    host->delivered++;
    return firstRow == host->stopAt ? host->stopValue : 1;
}

bool faxResult(int32_t result) {
    return result == 1 || result == VX_ERR_PARAMETER || result == VX_ERR_COMPRESSION ||
           result == VX_ERR_LAYOUT || result == VX_ERR_NO_MEMORY || result == VX_ERR_SEEK ||
           result == VX_ERR_READ;
}

}  // namespace

const char* fuzzFax(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t codingChoice = in.byte();
    const int32_t coding = codingChoice < 252 ? FAX_G3_1D + codingChoice % 3 : 60 + codingChoice;
    const int32_t faxFlags = in.byte() & 0x3F;
    const uint16_t widthChoice = in.u16();
    // Mostly ordinary widths; now and then the edges of the accepted range.
    int32_t width = 1 + widthChoice % 2048;
    if (widthChoice >= 0xFFF0) width = (widthChoice & 1) ? FAX_MAX_WIDTH : FAX_MAX_WIDTH + 1;
    else if (widthChoice >= 0xFFE0) width = 0;
    const uint8_t rowWidthChoice = in.byte();
    int32_t rowWidth = width;
    if (rowWidthChoice >= 128) rowWidth = 1 + (rowWidthChoice - 128) * 16;
    const int32_t height = 1 + in.u16() % 768;
    const int32_t rowsPerStrip = in.byte() % 40;
    const int32_t stripCount = 1 + in.byte() % 4;
    uint8_t cuts[3] = {in.byte(), in.byte(), in.byte()};
    const uint8_t extra = in.byte();   // bit 0: last count reaches past the file; bits 1-2: short rows
    const uint8_t stopChoice = in.byte();
    const uint8_t* strip = nullptr;
    const size_t stripBytes = in.take(in.restSize(), &strip);

    // The data sits after an 8-byte lead, so that no strip starts at offset 0
    // (a zero offset ends the table).
    std::vector<uint8_t> bytes(8, 0);
    bytes.insert(bytes.end(), strip, strip + stripBytes);
    ScratchFile file("fax", bytes.data(), bytes.size());
    if (!file.ok()) return nullptr;

    // Strip boundaries at chosen fractions of the data, in order.
    std::vector<uint32_t> offsets, counts;
    uint32_t start = 8;
    for (int32_t i = 0; i < stripCount; ++i) {
        uint32_t end = 8 + static_cast<uint32_t>(stripBytes);
        if (i + 1 < stripCount) {
            uint32_t cut = 8 + static_cast<uint32_t>(stripBytes * cuts[i] / 256);
            end = cut < start ? start : cut;
        }
        offsets.push_back(start);
        counts.push_back(end - start);
        start = end;
    }
    if (extra & 1) counts.back() += 4096;
    offsets.push_back(0);
    counts.push_back(0);

    warmUpThread();
    KernelBalance balance;
    BitmapDescriptor target{};
    kernelInitBitmap(&target, width > 0 && width <= 1 << 20 ? width : 1, height, 1);
    // Sometimes a row too short for the page: the decoder must refuse it.
    if ((extra & 6) == 6 && target.bytesPerLine > 1) target.bytesPerLine -= 1;

    FaxHost host{&target, height, 0, -1, 1, nullptr};
    if (stopChoice >= 200) {
        host.stopAt = stopChoice % height;
        host.stopValue = (stopChoice & 1) ? 0 : -3;
    }
    FaxPageRecord page{coding, width, height, 1, 200, 200, 0, faxFlags};
    FaxStripLayout layout{rowWidth, rowsPerStrip, offsets.data(), counts.data()};
    LoadRequest unused{};

    const int32_t handle = kernelOpen(file.path(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (handle < 0) return nullptr;
    const int32_t result = faxDecode(&unused, handle, &page, &layout, reinterpret_cast<VxHostParam>(&host),
                                     &target, faxSink, 1, reinterpret_cast<VxHostParam>(&host));
    kernelClose(handle);

    const char* fault = host.fault;
    if (fault == nullptr) {
        const bool stopped = host.stopAt >= 0 && host.delivered == host.stopAt + 1;
        if (stopped) {
            if (result != host.stopValue) fault = "faxDecode did not pass the sink's result back";
        } else if (!faxResult(result)) {
            fault = "faxDecode answered a code outside its table";
        } else if (result == 1 && host.delivered != height) {
            fault = "faxDecode succeeded without delivering every row";
        }
    }
    const char* leak = balance.leak();
    return fault ? fault : leak;
}

}  // namespace vxfuzz
