// The libFuzzer entry of every target; VXFUZZ_BODY names the target's body.
#include <cstdio>
#include <cstdlib>

#include "fuzz_bodies.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vxfuzz::warmUpThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* fault = vxfuzz::VXFUZZ_BODY(data, size);
    if (fault != nullptr) {
        std::fprintf(stderr, "vxfuzz: %s\n", fault);
        std::abort();
    }
    return 0;
}
