// fltInfo on a fuzzed file, and fltGetStamp through a host whose describe
// callback is fltInfo on the same file.
// Input: page number byte, option byte (bit 0 LOAD_KEEP_ORIENTATION, bit 1
// also ask for the stamp), then the file.
#include "fuzz_bodies.h"
#include "fuzz_support.h"

namespace vxfuzz {

namespace {

// Every byte of the record holds this before fltInfo runs, so a field it left alone can be told
// from one it wrote: an untouched 32-bit field reads 0xA5A5A5A5.
constexpr uint8_t kSentinel = 0xA5;

// What the two stamp callbacks share, reached through firstParam. The options pointer is the one
// StampRequest also holds, so a page number changed there during fltGetStamp reaches the describe
// callback.
struct StampHost {
    int32_t file;
    FileOptions* options;
    int32_t describes;
    int32_t loads;
};

// The options are copied at the time of the call, and fltInfo's code goes back unchanged, so
// fltGetStamp sees the same failures as a direct caller.
int32_t VXAPI stampDescribe(VxHostParam firstParam, FileInfoRecord* info) {
    StampHost* host = reinterpret_cast<StampHost*>(firstParam);
    host->describes++;
    InfoRequest request{};
    request.fileHandle = host->file;
    request.info = info;
    request.options = *host->options;
    return fltInfo(&request);
}

int32_t VXAPI stampLoad(VxHostParam firstParam, VxHostParam, int32_t, int32_t) {
    reinterpret_cast<StampHost*>(firstParam)->loads++;
    return 1;
}

// The checks on one described page.
const char* checkRecord(const FileInfoRecord& info, int32_t result, int32_t pageAsked) {
    FileInfoRecord untouched;
    std::memset(&untouched, kSentinel, sizeof untouched);
    if (result != 1) {
        // A failed call must leave the record whole. Comparing raw bytes, padding included, works
        // because both records were filled by memset.
        if (std::memcmp(&info, &untouched, sizeof info) != 0) return "fltInfo wrote the record and failed";
        if (result != 0 && result != VX_ERR_NO_MEMORY && result != VX_ERR_SUBSAMPLING &&
            result != VX_ERR_LAYOUT)
            return "fltInfo answered a code outside its table";
        return nullptr;
    }
    if (!isFormat(info.format)) return "fltInfo reported an unknown format";
    // Pages 0 and 1 both allow only page 1. For page 5 any answer from 1 to 5 passes, so settling
    // on an earlier page is no fault.
    const int32_t highest = pageAsked > 1 ? pageAsked : 1;
    if (info.pageNumber < 1 || info.pageNumber > highest) return "fltInfo reported a page it was not asked for";
    if (std::memcmp(info.hostWords1, untouched.hostWords1, sizeof info.hostWords1) != 0 ||
        info.hostWord2 != untouched.hostWord2)
        return "fltInfo wrote a host word";
    // Bits set beforehand must survive; fltInfo may add bits to them.
    if ((info.flags & untouched.flags) != untouched.flags) return "fltInfo cleared host flag bits";
    if (info.colorOrder != (info.bitsPerPixel <= 16 ? 1 : 0)) return "fltInfo colour order does not follow the depth";
    // The name may stay untouched. Once any byte of it changes, a zero must lie within the array,
    // and the sentinel itself supplies none.
    if (std::memcmp(info.compressionName, untouched.compressionName, sizeof info.compressionName) != 0 &&
        std::memchr(info.compressionName, 0, sizeof info.compressionName) == nullptr)
        return "fltInfo compression name is not terminated";
    return nullptr;
}

}  // namespace

const char* fuzzInfo(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int32_t page = in.byte() % 8;
    const uint8_t options = in.byte();
    ScratchFile file("info", in.rest(), in.restSize());
    if (!file.ok()) return nullptr;

    warmUpThread();
    KernelBalance balance;
    const int32_t handle = kernelOpen(file.path(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (handle < 0) return nullptr;

    FileInfoRecord info;
    std::memset(&info, kSentinel, sizeof info);
    InfoRequest request{};
    request.fileHandle = handle;
    request.info = &info;
    request.options.flags = (options & 1) ? LOAD_KEEP_ORIENTATION : 0;
    request.options.pageNumber = page;
    const int32_t result = fltInfo(&request);
    const char* fault = checkRecord(info, result, page);

    if (fault == nullptr && (options & 2)) {
        FileOptions stampOptions = request.options;
        StampHost host{handle, &stampOptions, 0, 0};
        StampRequest stamp{};
        stamp.firstParam = reinterpret_cast<VxHostParam>(&host);
        stamp.infoCallback = stampDescribe;
        stamp.options = &stampOptions;
        stamp.loadCallback = stampLoad;
        const int32_t stampResult = fltGetStamp(&stamp);
        // The page number has to be back at the caller's value whatever the result. A result of 1
        // needs exactly one load; the only other result accepted is VX_ERR_NO_STAMP, with no load
        // at all.
        if (stampOptions.pageNumber != page) fault = "fltGetStamp did not restore the page number";
        else if (host.describes != 1) fault = "fltGetStamp did not describe exactly once";
        else if (stampResult == 1 ? host.loads != 1 : (stampResult != VX_ERR_NO_STAMP || host.loads != 0))
            fault = "fltGetStamp result and load do not agree";
    }

    // Closing doubles as a check: it fails if the handle was already closed during the calls. An
    // earlier fault is kept, as it is nearer the cause.
    if (kernelClose(handle) != 0 && fault == nullptr) fault = "fltInfo closed the caller's handle";
    const char* leak = balance.leak();
    return fault ? fault : leak;
}

}  // namespace vxfuzz
