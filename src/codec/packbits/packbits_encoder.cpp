// PackBits (compression 32773) row encoder: runs of 3 to 128 equal bytes as
// (1 - count, byte), everything else as literals of up to 128 bytes.
#include "codec/packbits/packbits_encoder.h"

namespace {

constexpr int32_t kMaxUnit = 128;

}  // namespace

const uint8_t* packBitsEncodeRow(uint8_t** output, const uint8_t* row, int32_t length) {
    if (length <= 0) return row;
    uint8_t* out = *output;
    int32_t at = 0;
    while (at < length) {
        const int32_t left = length - at;
        const uint8_t* p = row + at;
        if (left >= 3 && p[0] == p[1] && p[1] == p[2]) {
            int32_t count = 3;
            while (count < left && count < kMaxUnit && p[count] == p[0]) ++count;
            *out++ = static_cast<uint8_t>(1 - count);
            *out++ = p[0];
            at += count;
            continue;
        }
        // The run test failed at p, so its first byte is taken unchecked and no literal is empty.
        int32_t taken = 1;
        while (taken < left && taken < kMaxUnit) {
            const uint8_t* q = p + taken;
            const int32_t rest = left - taken;
            // The last byte has no successor, so rest is tested before q[1] is read.
            if (rest == 1 || q[0] != q[1]) {
                ++taken;
                continue;
            }
            if (rest >= 3 && q[2] == q[0]) break;  // these three start a run
            // Only one place is left in the unit: with 127 taken, adding the pair would make 129,
            // so its second byte opens the next unit.
            if (taken == kMaxUnit - 1) {
                ++taken;
                break;
            }
            // A lone pair stays in the literal, since a two-byte run would save nothing.
            taken += 2;
        }
        *out++ = static_cast<uint8_t>(taken - 1);
        for (int32_t i = 0; i < taken; ++i) *out++ = p[i];
        at += taken;
    }
    *output = out;
    return row + length;
}
