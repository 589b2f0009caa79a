// Shared pieces of the load-side building block tests: bitmaps, a recording
// row sink, and bit strings written out as bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace loadparts {

// "0011 0101..." as bytes, most significant bit first; spaces are ignored,
// '|' pads with zero bits to the next byte boundary; the last byte is padded too.
inline std::vector<uint8_t> bitBytes(const std::string& bits) {
    std::vector<uint8_t> out;
    size_t n = 0;
    for (char c : bits) {
        if (c == ' ') continue;
        if (c == '|') {
            n = (n + 7) / 8 * 8;
            continue;
        }
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80u >> (n % 8));
        ++n;
    }
    return out;
}

// A bitmap with (optionally) kernel pixel memory; freed at scope end.
struct TestBitmap {
    BitmapDescriptor bitmap{};
    bool allocated = false;
    TestBitmap(int32_t width, int32_t height, int32_t bits, bool withPixels) {
        kernelInitBitmap(&bitmap, width, height, bits);
        if (withPixels) allocated = kernelAllocBitmap(&bitmap, 1) == 1;
    }
    ~TestBitmap() {
        if (allocated) kernelFreeBitmap(&bitmap);
    }
    std::vector<uint8_t> row(int32_t r) {
        std::vector<uint8_t> out(bitmap.bytesPerLine);
        kernelGetRow(&bitmap, out.data(), r, bitmap.bytesPerLine);
        return out;
    }
    TestBitmap(const TestBitmap&) = delete;
    TestBitmap& operator=(const TestBitmap&) = delete;
};

// What a row sink saw: every call with a copy of its rows.
struct SinkCall {
    BitmapDescriptor* bitmap;
    uint32_t flags;
    int32_t firstRow;
    int32_t rowCount;
    VxHostParam callbackParam;
    VxHostParam userData;
    std::vector<uint8_t> rows;  // rowCount x bytesPerLine, or the coded block
};

struct SinkLog {
    std::vector<SinkCall> calls;
    int32_t result = 1;      // returned by every call...
    int32_t stopAfter = -1;  // ...except call number stopAfter (0-based), which returns stopResult
    int32_t stopResult = 0;
};

inline int32_t VXAPI recordingSink(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                                   uint32_t flags, int32_t firstRow, int32_t rowCount, VxHostParam userData) {
    SinkLog* log = reinterpret_cast<SinkLog*>(userData);
    SinkCall call{bitmap, flags, firstRow, rowCount, callbackParam, userData, {}};
    size_t bytes = size_t(rowCount) * bitmap->bytesPerLine;
    if (flags & ROW_COMPRESSED) bytes = kernelCodedRowsSize(rows, rowCount);
    call.rows.assign(rows, rows + bytes);
    log->calls.push_back(call);
    if (int32_t(log->calls.size()) - 1 == log->stopAfter) return log->stopResult;
    return log->result;
}

// Coded rows in the kernel's run-length form: a 32-bit count, then 16-bit runs.
inline std::vector<uint8_t> codedRows(const std::vector<std::vector<uint16_t>>& rows) {
    std::vector<uint8_t> out;
    for (const auto& runs : rows) {
        const uint32_t n = uint32_t(runs.size());
        const size_t at = out.size();
        out.resize(at + 4 + 2 * runs.size());
        std::memcpy(out.data() + at, &n, 4);
        for (size_t i = 0; i < runs.size(); ++i) std::memcpy(out.data() + at + 4 + 2 * i, &runs[i], 2);
    }
    return out;
}

// Pixel x of a packed row at bits per pixel (1, 2, 4, 8) or whole bytes.
inline uint32_t pixelAt(const uint8_t* row, int32_t x, int32_t bits) {
    if (bits >= 8) {
        uint32_t v = 0;
        for (int32_t b = 0; b < bits / 8; ++b) v = (v << 8) | row[x * (bits / 8) + b];
        return v;
    }
    const int32_t bit = x * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

}  // namespace loadparts
