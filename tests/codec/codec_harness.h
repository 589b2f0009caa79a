// Drives the codecs the way the strip loader and the save driver do: through
// the thread's stream fields, a kernel file and a directory's window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/thread_state.h"

namespace codectest {

// Restores the calling thread's stream fields at scope end.
class ThreadStreamGuard {
public:
    ThreadStreamGuard();
    ~ThreadStreamGuard();
    ThreadStreamGuard(const ThreadStreamGuard&) = delete;
    ThreadStreamGuard& operator=(const ThreadStreamGuard&) = delete;

private:
    unsigned char saved_[sizeof(ThreadState)];
};

struct DecodeRun {
    int32_t result = 1;         // first result other than 1, else 1
    std::vector<uint8_t> bytes; // everything delivered (up to the failing call)
};

struct DecodeSetup {
    int32_t bufferSize = 61440;  // the stream buffer; the window is primed with up to this much
    bool limitToStream = false;  // tell the decoder how many bytes the strip has
    std::vector<uint8_t> trailer;  // bytes in the file after the stream
    uint64_t stripBytes = 0;       // non-zero: the decoded size the history is sized for
    // Decoded first (earlierBytes of it, in one request) by the same decoder,
    // as the strip before; none of its bytes are in the run.
    std::vector<uint8_t> earlierStrip;
    size_t earlierBytes = 0;
};

// Decodes stream with one lzwDecodeRow call per entry of requests.
DecodeRun decodeLzw(const std::vector<uint8_t>& stream, const std::vector<int32_t>& requests,
                    const DecodeSetup& setup = {});
// Convenience: requests of rowBytes until total bytes.
std::vector<int32_t> rowRequests(size_t total, int32_t rowBytes);

struct EncodeRun {
    int32_t result = 1;             // first result other than 1 (start, rows, finish)
    std::vector<uint8_t> stream;    // what reached the file
    int64_t reportedBytes = 0;      // lzwCompressedBytes after finish
};

// Encodes the rows with a codecSize-byte output buffer.
EncodeRun encodeLzw(const std::vector<std::vector<uint8_t>>& rows, int32_t bufferSize = 61440,
                    int64_t failWritesAfter = -1);

// Splits data into rows of rowBytes (the last may be shorter).
std::vector<std::vector<uint8_t>> splitRows(const std::vector<uint8_t>& data, size_t rowBytes);

// A reference LZW coder for hand-made streams: plain dictionary LZW with a
// leading clear code, an optional clear when the next free code reaches
// clearAt (0: never; the table then fills up to tableLimit - 1) and an end
// code. Writers of both code orders name no code past 4095 (tableLimit 4096).
std::vector<int32_t> referenceCodes(const std::vector<uint8_t>& data, int32_t clearAt, int32_t tableLimit = 4096);
// Packs codes at the widths a decoder of that kind expects.
std::vector<uint8_t> packCodes(const std::vector<int32_t>& codes, bool oldVariant);

struct ParsedCode {
    int32_t code;
    int32_t width;
};
// Reads codes back at the widths a TIFF-order decoder expects, up to and
// including the end code or the end of the data.
std::vector<ParsedCode> parseCodes(const std::vector<uint8_t>& stream);

// Sample data.
std::vector<uint8_t> textLike(size_t count, uint32_t seed);
std::vector<uint8_t> constantBytes(size_t count, uint8_t value);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> noise(size_t count, uint32_t seed);

}  // namespace codectest
