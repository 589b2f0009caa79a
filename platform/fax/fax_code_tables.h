// ITU-T T.4 / T.6 code tables: the one-dimensional run-length codes
// (terminating, make-up, extended make-up), the two-dimensional mode codes,
// and the lookup tables the decoder builds from them at compile time.
//
// Run codes are indexed as the encoder uses them: index i < 64 is the
// terminating code of a run of i pixels; 64..90 the make-up codes of
// (i - 63) * 64 pixels (64..1728); 91..103 the extended make-up codes of
// 1792..2560 pixels, shared by both colours.
#pragma once

#include <stdint.h>

namespace fax {

constexpr int32_t kRunCodeCount = 104;
constexpr int32_t kTerminatingCount = 64;
constexpr int32_t kLargestMakeUp = 2560;
constexpr int32_t kEolCode = 0x001;  // 000000000001
constexpr int32_t kEolLength = 12;

// Lookup windows: every white code fits 12 bits, every black code 13 bits,
// every mode code (extension prefix included) 7 bits. The frequent short
// codes also have small first tables (9 and 8 bits) that stay in cache.
constexpr int32_t kWhiteWindow = 12;
constexpr int32_t kBlackWindow = 13;
constexpr int32_t kWhiteShortWindow = 9;
constexpr int32_t kBlackShortWindow = 8;
constexpr int32_t kModeWindow = 7;

namespace detail {

// The code words as the standard prints them, in run order.
constexpr const char* kWhiteTerminating[kTerminatingCount] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",      // 0-7
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",    // 8-15
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",   // 16-23
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",  // 24-31
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",  // 32-39
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",  // 40-47
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",  // 48-55
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100",  // 56-63
};

constexpr const char* kBlackTerminating[kTerminatingCount] = {
    "0000110111",   "010",          "11",           "10",           // 0-3
    "011",          "0011",         "0010",         "00011",        // 4-7
    "000101",       "000100",       "0000100",      "0000101",      // 8-11
    "0000111",      "00000100",     "00000111",     "000011000",    // 12-15
    "0000010111",   "0000011000",   "0000001000",   "00001100111",  // 16-19
    "00001101000",  "00001101100",  "00000110111",  "00000101000",  // 20-23
    "00000010111",  "00000011000",  "000011001010", "000011001011", // 24-27
    "000011001100", "000011001101", "000001101000", "000001101001", // 28-31
    "000001101010", "000001101011", "000011010010", "000011010011", // 32-35
    "000011010100", "000011010101", "000011010110", "000011010111", // 36-39
    "000001101100", "000001101101", "000011011010", "000011011011", // 40-43
    "000001010100", "000001010101", "000001010110", "000001010111", // 44-47
    "000001100100", "000001100101", "000001010010", "000001010011", // 48-51
    "000000100100", "000000110111", "000000111000", "000000100111", // 52-55
    "000000101000", "000001011000", "000001011001", "000000101011", // 56-59
    "000000101100", "000001011010", "000001100110", "000001100111", // 60-63
};

// 64, 128, ..., 1728
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011",
};

constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101",
};

// 1792, 1856, ..., 2560 (both colours)
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111",
};

constexpr int32_t lengthOf(const char* bits) {
    int32_t n = 0;
    while (bits[n]) ++n;
    return n;
}

constexpr uint16_t valueOf(const char* bits) {
    uint32_t value = 0;
    for (int32_t i = 0; bits[i]; ++i) value = value * 2 + (bits[i] == '1' ? 1u : 0u);
    return static_cast<uint16_t>(value);
}

}  // namespace detail

// One code word: its bits (most significant first) and its length.
struct RunCode {
    uint16_t code;
    uint8_t length;
};

struct RunCodeTable {
    RunCode codes[kRunCodeCount];
};

constexpr int32_t runOfIndex(int32_t index) {
    return index < kTerminatingCount ? index : (index - kTerminatingCount + 1) * 64;
}

namespace detail {

constexpr RunCodeTable makeRunCodes(const char* const* terminating, const char* const* makeUp) {
    RunCodeTable t{};
    for (int32_t i = 0; i < kRunCodeCount; ++i) {
        const char* bits = i < kTerminatingCount ? terminating[i]
                           : i < kTerminatingCount + 27 ? makeUp[i - kTerminatingCount]
                                                        : kExtendedMakeUp[i - kTerminatingCount - 27];
        t.codes[i] = RunCode{valueOf(bits), static_cast<uint8_t>(lengthOf(bits))};
    }
    return t;
}

}  // namespace detail

inline constexpr RunCodeTable kWhiteCodes =
    detail::makeRunCodes(detail::kWhiteTerminating, detail::kWhiteMakeUp);
inline constexpr RunCodeTable kBlackCodes =
    detail::makeRunCodes(detail::kBlackTerminating, detail::kBlackMakeUp);

// Two-dimensional mode codes.
enum Mode : uint8_t {
    kModeInvalid = 0,  // seven zero bits: an EOL, fill, or damage
    kModePass,
    kModeHorizontal,
    kModeVertical,     // offset in ModeEntry::offset
    kModeExtension     // 0000001: uncompressed mode and other extensions
};

struct ModeCode {
    uint8_t code;
    uint8_t length;
    Mode mode;
    int8_t offset;  // a1 - b1 in vertical mode
};

inline constexpr ModeCode kModeCodes[] = {
    {0x1, 4, kModePass, 0},        // 0001
    {0x1, 3, kModeHorizontal, 0},  // 001
    {0x1, 1, kModeVertical, 0},    // 1
    {0x3, 3, kModeVertical, 1},    // 011
    {0x3, 6, kModeVertical, 2},    // 000011
    {0x3, 7, kModeVertical, 3},    // 0000011
    {0x2, 3, kModeVertical, -1},   // 010
    {0x2, 6, kModeVertical, -2},   // 000010
    {0x2, 7, kModeVertical, -3},   // 0000010
    {0x1, 7, kModeExtension, 0},   // 0000001
};

// ---- decoder lookup tables ------------------------------------------------

enum RunKind : uint8_t { kRunInvalid = 0, kRunTerminating, kRunMakeUp };

// What the next window of bits starts with. length 0 marks no valid code.
struct RunEntry {
    uint16_t run;
    uint8_t length;
    RunKind kind;
};

template <int32_t Window>
struct RunLookup {
    RunEntry entries[1 << Window];
};

struct ModeEntry {
    uint8_t length;
    Mode mode;
    int8_t offset;
};

struct ModeLookup {
    ModeEntry entries[1 << kModeWindow];
};

namespace detail {

// Codes longer than the window are left out (length 0: look further).
template <int32_t Window>
constexpr RunLookup<Window> makeRunLookup(const RunCodeTable& table) {
    RunLookup<Window> t{};
    for (int32_t i = 0; i < kRunCodeCount; ++i) {
        const RunCode c = table.codes[i];
        if (c.length > Window) continue;
        const int32_t spare = Window - c.length;
        const int32_t first = c.code << spare;
        const RunEntry e{static_cast<uint16_t>(runOfIndex(i)), c.length,
                         i < kTerminatingCount ? kRunTerminating : kRunMakeUp};
        for (int32_t k = 0; k < (1 << spare); ++k) t.entries[first + k] = e;
    }
    return t;
}

constexpr ModeLookup makeModeLookup() {
    ModeLookup t{};
    for (const ModeCode& c : kModeCodes) {
        const int32_t spare = kModeWindow - c.length;
        for (int32_t k = 0; k < (1 << spare); ++k)
            t.entries[(c.code << spare) + k] = ModeEntry{c.length, c.mode, c.offset};
    }
    return t;
}

// The code sets are prefix-free: no window position claimed twice.
template <int32_t Window>
constexpr bool prefixFree(const RunCodeTable& table) {
    bool taken[1 << Window] = {};
    for (int32_t i = 0; i < kRunCodeCount; ++i) {
        const RunCode c = table.codes[i];
        if (c.length == 0 || c.length > Window) return false;
        const int32_t spare = Window - c.length;
        for (int32_t k = 0; k < (1 << spare); ++k) {
            if (taken[(c.code << spare) + k]) return false;
            taken[(c.code << spare) + k] = true;
        }
    }
    return true;
}

static_assert(prefixFree<kWhiteWindow>(kWhiteCodes), "white run codes overlap");
static_assert(prefixFree<kBlackWindow>(kBlackCodes), "black run codes overlap");

}  // namespace detail

inline constexpr RunLookup<kWhiteWindow> kWhiteLookup = detail::makeRunLookup<kWhiteWindow>(kWhiteCodes);
inline constexpr RunLookup<kBlackWindow> kBlackLookup = detail::makeRunLookup<kBlackWindow>(kBlackCodes);
inline constexpr RunLookup<kWhiteShortWindow> kWhiteShortLookup =
    detail::makeRunLookup<kWhiteShortWindow>(kWhiteCodes);
inline constexpr RunLookup<kBlackShortWindow> kBlackShortLookup =
    detail::makeRunLookup<kBlackShortWindow>(kBlackCodes);
inline constexpr ModeLookup kModeLookup = detail::makeModeLookup();

// Two terminating codes of alternating colours in one lookup: the short runs
// that dithered rows and horizontal modes are made of. Entry x says what the
// next kPairWindow bits begin with when they hold a whole terminating code of
// the first colour followed by a whole one of the other; any other start
// (make-up codes, longer codes, damage) has length 0 and is decoded one
// code at a time.
constexpr int32_t kPairWindow = 12;

struct PairEntry {
    uint8_t length;  // both codes' bits; 0: no pair
    uint8_t first;   // the two runs, each 0..63
    uint8_t second;
};

struct PairLookup {
    PairEntry entries[1 << kPairWindow];
};

namespace detail {

// The terminating code that window (the next Window bits, most significant
// first) begins with, if it is at most limit bits long.
template <int32_t Window>
constexpr RunEntry terminatingAt(const RunLookup<Window>& lookup, uint32_t bits, int32_t limit) {
    const uint32_t index = (bits << (Window - kPairWindow)) & ((1u << Window) - 1);
    const RunEntry e = lookup.entries[index];
    if (e.kind != kRunTerminating || e.length == 0 || e.length > limit) return RunEntry{0, 0, kRunInvalid};
    return e;
}

template <int32_t FirstWindow, int32_t SecondWindow>
constexpr PairLookup makePairLookup(const RunLookup<FirstWindow>& first,
                                    const RunLookup<SecondWindow>& second) {
    PairLookup t{};
    for (uint32_t x = 0; x < (1u << kPairWindow); ++x) {
        const RunEntry a = terminatingAt(first, x, kPairWindow);
        if (a.length == 0) continue;
        const uint32_t rest = (x << a.length) & ((1u << kPairWindow) - 1);
        const RunEntry b = terminatingAt(second, rest, kPairWindow - a.length);
        if (b.length == 0) continue;
        t.entries[x] = PairEntry{static_cast<uint8_t>(a.length + b.length), static_cast<uint8_t>(a.run),
                                 static_cast<uint8_t>(b.run)};
    }
    return t;
}

static_assert(kWhiteWindow >= kPairWindow && kBlackWindow >= kPairWindow, "pair window too wide");

}  // namespace detail

inline constexpr PairLookup kWhiteBlackPairs = detail::makePairLookup(kWhiteLookup, kBlackLookup);
inline constexpr PairLookup kBlackWhitePairs = detail::makePairLookup(kBlackLookup, kWhiteLookup);

namespace detail {
// The black code of an empty run is too long to follow any white code in the
// window: every white-black pair moves on by at least one pixel.
constexpr bool secondRunsNonEmpty(const PairLookup& pairs) {
    for (const PairEntry& e : pairs.entries)
        if (e.length != 0 && e.second == 0) return false;
    return true;
}
static_assert(secondRunsNonEmpty(kWhiteBlackPairs), "a white-black pair with an empty black run");
}  // namespace detail

// Entry i is the byte i with its bit order reversed (FillOrder 2).
struct ByteTable {
    uint8_t entries[256];
};

namespace detail {
constexpr ByteTable makeBitReverse() {
    ByteTable t{};
    for (int32_t i = 0; i < 256; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= 0x80 >> b;
        t.entries[i] = static_cast<uint8_t>(r);
    }
    return t;
}
}  // namespace detail

inline constexpr ByteTable kBitReverse = detail::makeBitReverse();

inline void reverseBitOrder(uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = kBitReverse.entries[bytes[i]];
}

}  // namespace fax
