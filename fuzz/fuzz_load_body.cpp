// fltLoad on a fuzzed file. The input chooses the caller's depth, whether the
// caller set the geometry itself (BMP_INITIALIZED) and which, the keep-
// orientation bit, the page, and a callback that stops the load; the rest is
// the file. The row callback stores the rows into a kernel bitmap and checks
// that every block lies inside it.
#include "fuzz_bodies.h"
#include "fuzz_support.h"

namespace vxfuzz {

namespace {

// Pixel memory the host is willing to give a page; larger pages are checked
// row by row without being kept.
constexpr uint64_t kMaxStoredBytes = 16u << 20;
// A page may declare far more rows than its file holds, and they are
// delivered (as blank rows); past this many bytes or rows the host has seen
// enough and stops the load, as a host may.
constexpr uint64_t kMaxDeliveredBytes = 64u << 20;
constexpr uint64_t kMaxDeliveredRows = 1u << 18;
constexpr int32_t kEnoughRows = -4242;

struct LoadHost {
    BitmapDescriptor* bitmap;
    bool initialized;
    int32_t width, height, bitsPerPixel;  // the caller's geometry, when it set it
    uint32_t bytesPerLine;
    int32_t calls;
    uint64_t delivered;  // bytes
    uint64_t rows;
    int32_t stopAt;      // call whose result is stopValue; -1: never
    int32_t stopValue;
    bool stopped;
    const char* fault;
};

const char* checkCall(LoadHost* host, BitmapDescriptor* bitmap, uint32_t rowFlags, int32_t firstRow,
                      int32_t rowCount) {
    if (bitmap != host->bitmap) return "fltLoad delivered rows of another bitmap";
    if ((rowFlags & ROW_ALWAYS) != ROW_ALWAYS) return "fltLoad row flags lack ROW_ALWAYS";
    if (rowFlags & ROW_COMPRESSED) return "fltLoad handed coded rows to the host";
    if (rowCount > 1 && !(rowFlags & ROW_LAST)) return "fltLoad band without ROW_LAST";
    if (host->initialized &&
        (bitmap->width != host->width || bitmap->height != host->height ||
         bitmap->bitsPerPixel != host->bitsPerPixel || bitmap->bytesPerLine != host->bytesPerLine))
        return "fltLoad changed the geometry the caller set";
    if (rowCount < 1 || firstRow < 0 || int64_t(firstRow) + rowCount > bitmap->height)
        return "fltLoad delivered rows outside the bitmap";
    const uint64_t packed = (uint64_t(bitmap->width) * uint32_t(bitmap->bitsPerPixel) + 7) / 8;
    if (bitmap->bytesPerLine < packed) return "fltLoad bitmap rows shorter than its width";
    return nullptr;
}

int32_t VXAPI storeRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                        uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam userData) {
    LoadHost* host = reinterpret_cast<LoadHost*>(callbackParam);
    if (reinterpret_cast<LoadHost*>(userData) != host) host->fault = "fltLoad changed the user data";
    if (host->fault == nullptr) host->fault = checkCall(host, bitmap, rowFlags, firstRow, rowCount);
    if (host->fault) return -1000;

    const uint64_t blockBytes = uint64_t(rowCount) * bitmap->bytesPerLine;
    if (bitmap->pixels == nullptr && uint64_t(bitmap->height) * bitmap->bytesPerLine <= kMaxStoredBytes)
        kernelAllocBitmap(bitmap, 1);
    if (bitmap->pixels != nullptr && blockBytes > 0) {
        if (kernelPutRows(bitmap, rows, firstRow, static_cast<uint32_t>(blockBytes)) < 1)
            host->fault = "kernelPutRows refused a block inside the bitmap";
    } else {
        touch(rows, static_cast<size_t>(blockBytes));
    }
    if (host->calls++ == host->stopAt) {
        host->stopped = true;
        return host->stopValue;
    }
    host->delivered += blockBytes;
    host->rows += uint32_t(rowCount);
    if (host->delivered > kMaxDeliveredBytes || host->rows > kMaxDeliveredRows) {
        host->stopped = true;
        host->stopValue = kEnoughRows;
        return kEnoughRows;
    }
    return 1;
}

// The load's result codes; also -13, with which the module refuses a
// geometry the caller set (BMP_INITIALIZED) that it cannot deliver into.
bool loadResult(int32_t result) {
    switch (result) {
        case VX_ERR_PARAMETER:
        case 1: case 0: case VX_ERR_NO_MEMORY: case VX_ERR_SEEK: case VX_ERR_READ:
        case VX_ERR_NO_FILE_NAME: case VX_ERR_NOT_TIFF: case VX_ERR_OPEN: case VX_ERR_SUBSAMPLING:
        case VX_ERR_LAYOUT: case VX_ERR_COMPRESSION: case VX_ERR_BITS: case VX_ERR_LZW_STRING:
            return true;
        default:
            return false;
    }
}

}  // namespace

const char* fuzzLoad(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int32_t depth = kDepths[in.byte() % kDepthCount];
    const uint8_t options = in.byte();  // bit 0 BMP_INITIALIZED, bit 1 keep orientation, bit 2 stop
    const int32_t page = in.byte() % 6;
    const int32_t initWidth = in.u16() % 1200;
    const int32_t initHeight = in.u16() % 1200;
    const int32_t initDepth = kDepths[in.byte() % kDepthCount];
    const uint8_t stopChoice = in.byte();
    ScratchFile file("load", in.rest(), in.restSize());
    if (!file.ok()) return nullptr;

    warmUpThread();
    if (describedPageBytes(file.path(), page, (options & 2) ? LOAD_KEEP_ORIENTATION : 0) > kLargestFuzzedPage)
        return nullptr;
    KernelBalance balance;
    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = depth;
    LoadHost host{&bitmap, false, 0, 0, 0, 0, 0, 0, 0, -1, 1, false, nullptr};
    if (options & 1) {
        kernelInitBitmap(&bitmap, initWidth, initHeight, initDepth);
        bitmap.flags |= BMP_INITIALIZED;
        host.initialized = true;
        host.width = bitmap.width;
        host.height = bitmap.height;
        host.bitsPerPixel = bitmap.bitsPerPixel;
        host.bytesPerLine = bitmap.bytesPerLine;
        // A refused geometry leaves depth 0, which fltLoad must refuse.
        if (bitmap.bitsPerPixel == 0) host.initialized = false;
    }
    if (options & 4) {
        host.stopAt = stopChoice % 16;
        host.stopValue = (stopChoice & 0x80) ? 0 : -555;
    }

    LoadRequest request{};
    request.fileName = file.path();
    request.bitmap = &bitmap;
    request.rowCallback = storeRows;
    request.userData = reinterpret_cast<VxHostParam>(&host);
    request.callbackParam = reinterpret_cast<VxHostParam>(&host);
    request.options.flags = (options & 2) ? LOAD_KEEP_ORIENTATION : 0;
    request.options.pageNumber = page;
    const int32_t result = fltLoad(&request);

    const char* fault = host.fault;
    if (fault == nullptr) {
        if (host.stopped) {
            if (result != host.stopValue) fault = vxfuzz::fault("fltLoad did not pass the callback's result back", result);
        } else if (!loadResult(result)) {
            fault = vxfuzz::fault("fltLoad answered a code outside its table", result);
        }
    }
    kernelFreeBitmap(&bitmap);
    const char* leak = balance.leak();
    return fault ? fault : leak;
}

}  // namespace vxfuzz
