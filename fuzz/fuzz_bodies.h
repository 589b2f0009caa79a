// One function per fuzz target: it runs the target on one input and answers
// null when every check held, or what went wrong. The fuzzer aborts on an
// answer; the regression replay in the tests expects none.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vxfuzz {

const char* fuzzInfo(const uint8_t* data, size_t size);
const char* fuzzLoad(const uint8_t* data, size_t size);
const char* fuzzTagComment(const uint8_t* data, size_t size);
const char* fuzzFax(const uint8_t* data, size_t size);
const char* fuzzSave(const uint8_t* data, size_t size);

}  // namespace vxfuzz
