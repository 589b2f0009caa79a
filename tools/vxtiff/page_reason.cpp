/*
 * Builds a one-line description of a page's encoding from its tags. pageReason asks firstValue for
 * one tag after another and joins the parts it gets with commas. A tag that cannot be read adds
 * nothing and does not stop the rest, so the result may be partial or empty.
 */
#include "page_reason.h"

#include "vxtiff/vxtiff.h"

namespace vxtool {

namespace {

// The field type numbers TIFF gives to 16-bit and 32-bit unsigned integers.
constexpr uint16_t kTypeShort = 3, kTypeLong = 4;

// The first value of a SHORT or LONG tag; false when absent.
bool firstValue(const std::string& path, int32_t page, uint16_t tag, uint32_t& value) {
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request{};
    request.fileName = path.c_str();
    request.tag = tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.options.pageNumber = page;
    request.format = FMT_TIF;  // the family's identifier: the query reads any page
    // This first call passes no data buffer and fetches only type and count; they decide which
    // buffer the second call may fill.
    if (fltGetTag(&request) != VX_SUCCESS || count == 0) return false;
    if (type == kTypeShort && count <= 2) {
        uint16_t v[2] = {0, 0};
        request.data = v;
        if (fltGetTag(&request) != VX_SUCCESS) return false;
        value = v[0];
        return true;
    }
    if (type == kTypeLong && count == 1) {
        request.data = &value;
        return fltGetTag(&request) == VX_SUCCESS;
    }
    return false;
}

// An unlisted code still appears by number, since the caller prints it in front: "compression 9
// (unknown)".
const char* compressionName(uint32_t code) {
    for (const CompressionName& c : kCompressionNames)
        if (c.code == code) return c.name;
    return "unknown";
}

}  // namespace

std::string pageReason(const std::string& path, int32_t page) {
    std::string reason;
    // The separator goes before every part except the first, so a skipped part leaves no stray
    // comma.
    auto add = [&reason](const std::string& part) { reason += (reason.empty() ? "" : ", ") + part; };
    uint32_t v = 0;
    if (firstValue(path, page, 259, v)) add("compression " + std::to_string(v) + " (" + compressionName(v) + ")");
    uint32_t samples = 1, bits = 1;
    const bool haveSamples = firstValue(path, page, 277, samples);
    const bool haveBits = firstValue(path, page, 258, bits);
    if (haveSamples || haveBits) add(std::to_string(samples) + " x " + std::to_string(bits) + " bits");
    if (firstValue(path, page, 262, v)) add("photometric " + std::to_string(v));
    // Planar 1, samples stored together, is TIFF's default and goes unmentioned; so does sample
    // format 1, unsigned integers, below.
    if (firstValue(path, page, 284, v) && v != 1) add("planar " + std::to_string(v));
    if (firstValue(path, page, 339, v) && v != 1) add("sample format " + std::to_string(v));
    return reason;
}

}  // namespace vxtool
