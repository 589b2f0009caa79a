// fltGetTag and fltComment on a fuzzed file. Each is asked twice: first for
// the size only, then with a buffer of exactly that size (fltGetTag) or of a
// chosen size (fltComment), which the address sanitizer watches.
// Input: page byte, tag selector (2 bytes), comment index byte, format
// selector byte, comment buffer size byte, then the file.
#include <vector>

#include "fuzz_bodies.h"
#include "fuzz_support.h"

namespace vxfuzz {

namespace {

// Tags worth asking for more often than chance would.
constexpr uint16_t kTags[] = {256, 257, 258, 259, 262, 266, 269, 270, 271, 272, 273, 274,
                              277, 278, 279, 282, 283, 284, 285, 292, 293, 296, 305, 306,
                              315, 316, 317, 320, 322, 323, 324, 325, 338, 529, 530, 532,
                              33432, 34665, 34853, 0};
constexpr size_t kTagCount = sizeof kTags / sizeof kTags[0];

// Bytes per value of the TIFF field types 1 to 12; 0 for any other type.
uint32_t typeBytes(uint32_t type) {
    constexpr uint8_t sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

// The largest value this target lets fltGetTag copy (a bigger one is asked for
// its size only).
constexpr uint64_t kMaxTagBytes = 1u << 20;

const char* queryTag(const char* path, int32_t page, uint16_t tag, int32_t format) {
    uint16_t type = 0xFFFF;
    uint32_t count = 0xFFFFFFFF;
    TagRequest request{};
    request.fileName = path;
    request.tag = tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.pageNumber = page;
    request.format = format;
    const int32_t sized = fltGetTag(&request);
    if (sized != 1 && sized != 0 && sized != VX_ERR_SEEK && sized != VX_ERR_READ && sized != VX_ERR_OPEN)
        return fault("fltGetTag answered a code outside its table", sized);
    if (sized != 1) return nullptr;
    if (!isFormat(format)) return "fltGetTag found a tag for an unknown format";

    const uint64_t bytes = uint64_t(count) * typeBytes(type);
    if (bytes > kMaxTagBytes) return nullptr;
    // Exactly the promised size, on the heap, so that one byte more is seen.
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    uint16_t type2 = 0;
    uint32_t count2 = 0;
    request.typeOut = &type2;
    request.countOut = &count2;
    request.data = data.empty() ? nullptr : data.data();
    const int32_t copied = fltGetTag(&request);
    if (copied == 1 && (type2 != type || count2 != count)) return "fltGetTag changed its answer";
    if (copied != 1 && copied != VX_ERR_SEEK && copied != VX_ERR_READ)
        return fault("fltGetTag with data failed where the size query succeeded", copied);
    return nullptr;
}

const char* queryComment(const char* path, int32_t page, uint32_t index, int32_t format,
                         uint32_t bufferSize) {
    CommentRequest request{};
    request.fileName = path;
    request.commentIndex = index;
    request.pageNumber = page;
    request.format = format;
    const int32_t length = fltComment(&request);
    const bool validIndex = index <= 9 || (index >= 21 && index <= 67);
    if (!validIndex) return length == VX_ERR_PARAMETER ? nullptr : "fltComment accepted an invalid index";
    if (length < 0 && length != VX_ERR_SEEK && length != VX_ERR_READ && length != VX_ERR_OPEN &&
        length != VX_ERR_FIELD_TYPE)
        return fault("fltComment answered a code outside its table", length);
    if (length > 0 && !isFormat(format)) return "fltComment found a comment for an unknown format";

    std::vector<uint8_t> buffer(bufferSize);
    request.buffer = buffer.data();
    request.bufferSize = bufferSize;
    const int32_t copied = fltComment(&request);
    // With a buffer the field type is checked, so -140 may replace a length
    // (0 included: an entry of count 0 is present and 0 bytes long).
    if (copied != length && !(length >= 0 && copied == VX_ERR_FIELD_TYPE) &&
        !(length >= 0 && (copied == VX_ERR_SEEK || copied == VX_ERR_READ)))
        return fault("fltComment with a buffer disagrees with the size query", (long long)length * 1000 + copied);
    return nullptr;
}

}  // namespace

const char* fuzzTagComment(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const int32_t page = in.byte() % 8;
    const uint16_t tagChoice = in.u16();
    const uint16_t tag = (tagChoice & 0x8000) ? kTags[(tagChoice & 0x7FFF) % kTagCount]
                                               : static_cast<uint16_t>(tagChoice * 3);
    const uint32_t index = in.byte() % 72;
    const uint8_t formatChoice = in.byte();
    const int32_t format = formatChoice < 240 ? kFormats[formatChoice % kFormatCount] : formatChoice - 240;
    // At least one byte, so that the buffer is never null.
    const uint32_t bufferSize = 1u + in.byte() % 64;
    ScratchFile file("tag", in.rest(), in.restSize());
    if (!file.ok()) return nullptr;

    warmUpThread();
    KernelBalance balance;
    const char* fault = queryTag(file.path(), page, tag, format);
    if (fault == nullptr) fault = queryComment(file.path(), page, index, format, bufferSize);
    const char* leak = balance.leak();
    return fault ? fault : leak;
}

}  // namespace vxfuzz
