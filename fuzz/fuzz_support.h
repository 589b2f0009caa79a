// What the fuzz targets share with their replay in the tests: the reader that
// takes a target's choices from the first bytes of its input, the scratch file
// that holds the rest, and the check that a call gave back every kernel block
// and file handle it took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
#define VXFUZZ_PROCESS_ID() _getpid()
#else
#include <unistd.h>
#define VXFUZZ_PROCESS_ID() getpid()
#endif

#include "frame/thread_state.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace vxfuzz {

// Reads the input front to back; once it is used up every read answers 0,
// so that short inputs still make a complete set of choices.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t u32() {
        uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    // Up to n bytes (fewer when the input ends first).
    size_t take(size_t n, const uint8_t** out) {
        size_t left = size_ - at_;
        size_t count = n < left ? n : left;
        *out = data_ + at_;
        at_ += count;
        return count;
    }
    const uint8_t* rest() const { return data_ + at_; }
    size_t restSize() const { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Where scratch files go: memory-backed when the system has it.
inline std::string scratchFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string(".") : tmp.string();
}

// A file name that only this process, this use and this input take, removed
// at scope end. A new name for every input: the module remembers its last
// walk of a file by name, size and header, so one name rewritten with another
// input of the same size and header would stand for a file changed in place
// between two calls, which those walks do not claim to notice.
class ScratchName {
public:
    explicit ScratchName(const char* use) {
        static const std::string folder = scratchFolder();
        static unsigned long inputs = 0;
        path_ = folder + "/vxfuzz-" + std::to_string(static_cast<long>(VXFUZZ_PROCESS_ID())) + "-" + use + "-" +
                std::to_string(++inputs) + ".tif";
    }
    ~ScratchName() { std::remove(path_.c_str()); }
    ScratchName(const ScratchName&) = delete;
    ScratchName& operator=(const ScratchName&) = delete;
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// Writes bytes to a scratch file (through stdio, so that no kernel handle is
// counted). ok() is false when the file could not be written.
class ScratchFile : public ScratchName {
public:
    ScratchFile(const char* use, const uint8_t* data, size_t size) : ScratchName(use) {
        FILE* f = std::fopen(path(), "wb");
        if (f == nullptr) return;
        ok_ = std::fwrite(data, 1, size, f) == size;
        ok_ = std::fclose(f) == 0 && ok_;
    }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// Kernel blocks and open handles when made; leak() names what a call left
// behind, null when nothing.
class KernelBalance {
public:
    KernelBalance() : blocks_(kernelTestLiveBlocks()), handles_(kernelTestOpenHandles()) {}
    const char* leak() const {
        if (kernelTestLiveBlocks() != blocks_) return "kernel blocks leaked";
        if (kernelTestOpenHandles() != handles_) return "file handles left open";
        return nullptr;
    }

private:
    int32_t blocks_;
    int32_t handles_;
};

// Bytes of the page as fltInfo describes it (rows padded to 4 bytes), or -1
// when fltInfo does not describe it. The targets leave pages beyond a size
// to the resource-bound tests: the module's buffers for them grow with the
// declared geometry, not with the file.
constexpr uint16_t kTagBitsPerSample = 258;
constexpr uint16_t kTagSamplesPerPixel = 277;

// The first value of one of the page's SHORT tags, or `absent`.
inline int64_t pageShortTag(const char* path, int32_t page, uint32_t flags, int32_t format, uint16_t tag,
                            int64_t absent) {
    constexpr uint32_t kMostValues = 16;
    constexpr uint16_t kShortType = 3;
    uint16_t values[kMostValues] = {};
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request{};
    request.fileName = path;
    request.tag = tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.flags = flags;
    request.options.pageNumber = page;
    request.format = format;
    if (fltGetTag(&request) != 1 || type != kShortType || count == 0 || count > kMostValues) return absent;
    request.data = values;
    if (fltGetTag(&request) != 1) return absent;
    return values[0];
}

inline int64_t describedPageBytes(const char* path, int32_t page, uint32_t flags) {
    const int32_t handle = kernelOpen(path, KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (handle < 0) return -1;
    FileInfoRecord info{};
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &info;
    request.options.flags = flags;
    request.options.pageNumber = page;
    const int32_t result = fltInfo(&request);
    kernelClose(handle);
    if (result != 1 || info.width < 0 || info.height < 0 || info.bitsPerPixel < 0) return -1;
    // Deep samples are decoded whole before they are reduced: a page of
    // 64-bit samples costs eight times its 8-bit bitmap.
    int64_t bits = info.bitsPerPixel;
    const int64_t stored = pageShortTag(path, page, flags, info.format, kTagBitsPerSample, 1) *
                           pageShortTag(path, page, flags, info.format, kTagSamplesPerPixel, 1);
    if (stored > bits) bits = stored;
    const int64_t line = (int64_t(info.width) * bits + 31) / 32 * 4;
    return line * info.height;
}
constexpr int64_t kLargestFuzzedPage = 64 << 20;

// A fault with the value that shows it, told on the error stream for whoever
// reads the fuzzer's log or the test's output.
inline const char* fault(const char* what, long long value) {
    std::fprintf(stderr, "vxfuzz: %s (%lld)\n", what, value);
    return what;
}

// The thread's state block is made on first use and kept for the thread's
// life: made before the first balance is taken, it is not a leak.
inline void warmUpThread() { currentThreadState(); }

// The depths a caller may ask for.
constexpr int32_t kDepths[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 24, 32};
constexpr size_t kDepthCount = sizeof kDepths / sizeof kDepths[0];

// The fifteen format identifiers.
constexpr int32_t kFormats[] = {FMT_TIF,          FMT_TIF_LZW,          FMT_CCITT,
                                FMT_CCITT_G3_1D,  FMT_CCITT_G3_2D,      FMT_CCITT_G4,
                                FMT_TIF_CMYK,     FMT_TIF_LZW_CMYK,     FMT_TIF_PACKBITS,
                                FMT_TIF_PACKBITS_CMYK, FMT_TIF_YCC,     FMT_TIF_LZW_YCC,
                                FMT_TIF_PACKBITS_YCC, FMT_TIF_EXIF,     FMT_TIF_EXIF_YCC};
constexpr size_t kFormatCount = sizeof kFormats / sizeof kFormats[0];

inline bool isFormat(int32_t format) {
    for (int32_t f : kFormats)
        if (f == format) return true;
    return false;
}

// Reads every byte of a delivered block, so that the address sanitizer sees
// a block shorter than promised.
inline uint32_t touch(const uint8_t* bytes, size_t count) {
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = sum * 31u + bytes[i];
    return sum;
}

}  // namespace vxfuzz
