// The bytes an LZW codec works through, owned by its caller.
#pragma once

#include <cstdint>

struct LzwWindow {
    // Decoder: the strip bytes read so far, refilled from the thread's stream
    // as they run out. Encoder: the output buffer, written out when full.
    uint8_t* codecBuffer;
    // Decoder: bytes of the buffer that hold strip data (its limit, once
    // lzwDecoderLimitInput has cut it to the strip). Encoder: the buffer's size.
    int32_t codecSize;
    // Decoder: bytes read into the buffer. Encoder: bytes filled.
    int32_t codecCount;
    // Decoder: FillOrder of the strip; bytes refilled under FillOrder 2 are
    // bit-reversed.
    int32_t fillOrder;
};
