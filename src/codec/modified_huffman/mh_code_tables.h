// ITU-T T.4 one-dimensional run-length codes (terminating, make-up and
// extended make-up), shared by the Modified Huffman decoder and encoder,
// plus the bit-reversal table and low-bit masks.
//
// Layout: four arrays of 104 bytes one after another: white code values,
// black code values, white code lengths, black code lengths. Index i < 64 is
// the terminating code for a run of i pixels; index 64..103 is the make-up
// code for (i - 63) * 64 pixels (64..1728 at 64..90, the extended codes
// 1792..2560 at 91..103, the same for both colours). A code's value is the
// number its bits form, most significant bit first; every value fits a byte.
#pragma once

#include <cstdint>

constexpr int32_t kMhCodeCount = 104;
constexpr int32_t kMhTerminatingCount = 64;   // indices 0..63
constexpr int32_t kMhFirstExtended = 91;      // 1792 pixels
constexpr int32_t kMhLastMakeUp = 103;        // 2560 pixels
constexpr int32_t kMhMaxCodeLength = 13;      // the decoder's lookup window

struct MhCodeTables {
    uint8_t whiteCodes[kMhCodeCount];
    uint8_t blackCodes[kMhCodeCount];
    uint8_t whiteLengths[kMhCodeCount];
    uint8_t blackLengths[kMhCodeCount];
};

namespace mh_detail {

// The code words as printed in the standard, so that the tables below can be
// checked against it line by line.
constexpr const char* kWhiteBits[kMhCodeCount] = {
    // terminating 0..63
    "00110101", "000111", "0111", "1000", "1011", "1100", "1110", "1111",
    "10011", "10100", "00111", "01000", "001000", "000011", "110100", "110101",
    "101010", "101011", "0100111", "0001100", "0001000", "0010111", "0000011", "0000100",
    "0101000", "0101011", "0010011", "0100100", "0011000", "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",
    // make-up 64..1728
    "11011", "10010", "010111", "0110111", "00110110", "00110111", "01100100", "01100101",
    "01101000", "01100111", "011001100", "011001101", "011010010", "011010011", "011010100",
    "011010101", "011010110", "011010111", "011011000", "011011001", "011011010", "011011011",
    "010011000", "010011001", "010011010", "011000", "010011011",
    // extended make-up 1792..2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

constexpr const char* kBlackBits[kMhCodeCount] = {
    // terminating 0..63
    "0000110111", "010", "11", "10", "011", "0011", "0010", "00011",
    "000101", "000100", "0000100", "0000101", "0000111", "00000100", "00000111", "000011000",
    "0000010111", "0000011000", "0000001000", "00001100111", "00001101000", "00001101100",
    "00000110111", "00000101000", "00000010111", "00000011000", "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010",
    "000001101011", "000011010010", "000011010011", "000011010100", "000011010101",
    "000011010110", "000011010111", "000001101100", "000001101101", "000011011010",
    "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100",
    "000000110111", "000000111000", "000000100111", "000000101000", "000001011000",
    "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111",
    // make-up 64..1728
    "0000001111", "000011001000", "000011001001", "000001011011", "000000110011",
    "000000110100", "000000110101", "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
    // extended make-up 1792..2560
    "00000001000", "00000001100", "00000001101", "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

constexpr void convert(const char* const* bits, uint8_t* values, uint8_t* lengths) {
    for (int32_t i = 0; i < kMhCodeCount; ++i) {
        uint32_t value = 0;
        uint8_t length = 0;
        for (const char* p = bits[i]; *p; ++p, ++length) value = value * 2 + (*p == '1' ? 1 : 0);
        values[i] = static_cast<uint8_t>(value);
        lengths[i] = length;
    }
}

// A code's value fits a byte when no bit beyond the last eight is set.
constexpr bool fitsByte(const char* const* bits) {
    for (int32_t i = 0; i < kMhCodeCount; ++i) {
        int32_t length = 0;
        while (bits[i][length]) ++length;
        for (int32_t b = 0; b + 8 < length; ++b)
            if (bits[i][b] != '0') return false;
    }
    return true;
}
static_assert(fitsByte(kWhiteBits) && fitsByte(kBlackBits), "T.4 code value wider than a byte");

constexpr MhCodeTables makeTables() {
    MhCodeTables t{};
    convert(kWhiteBits, t.whiteCodes, t.whiteLengths);
    convert(kBlackBits, t.blackCodes, t.blackLengths);
    return t;
}

}  // namespace mh_detail

inline constexpr MhCodeTables kMhCodes = mh_detail::makeTables();

// Masks with the low m bits set, m = 0..8.
inline constexpr uint8_t kLowBitMask8[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
inline constexpr uint32_t kLowBitMask32[9] = {0x00, 0x01, 0x03, 0x07, 0x0F,
                                              0x1F, 0x3F, 0x7F, 0xFF};

// Every code value must fit a byte and every code the 13-bit window.
static_assert([] {
    for (int32_t i = 0; i < kMhCodeCount; ++i) {
        if (kMhCodes.whiteLengths[i] == 0 || kMhCodes.whiteLengths[i] > kMhMaxCodeLength) return false;
        if (kMhCodes.blackLengths[i] == 0 || kMhCodes.blackLengths[i] > kMhMaxCodeLength) return false;
    }
    return true;
}(), "T.4 code lengths out of range");
