// Modified Huffman row decoder: each code is found with one look-up of the
// next 13 input bits in a table per colour.
#include "codec/modified_huffman/mh_decoder.h"

#include <cstring>

#include "codec/bit_order.h"
#include "codec/modified_huffman/mh_code_tables.h"
#include "vxkernel.h"

namespace {

constexpr int32_t kLookupBits = kMhMaxCodeLength;
constexpr int32_t kLookupSize = 1 << kLookupBits;  // 8192
constexpr int32_t kPeekBytes = 3;  // a 13-bit window from any bit of a byte spans three bytes

void fillLookup(uint16_t* table, const uint8_t* codes, const uint8_t* lengths) {
    for (int32_t e = 0; e < kLookupSize; ++e) table[e] = kMhInvalidEntry;
    for (int32_t i = 0; i < kMhCodeCount; ++i) {
        const int32_t spread = 1 << (kLookupBits - lengths[i]);
        const int32_t first = codes[i] * spread;
        for (int32_t e = 0; e < spread && first + e < kLookupSize; ++e)
            table[first + e] = static_cast<uint16_t>((lengths[i] << 8) | i);
    }
}

// The input side: bytes [pos, end) of data are unread, bit bits of data[pos]
// already used.
struct BitInput {
    int32_t file;
    uint8_t* data;
    int32_t capacity;  // bytes data can hold (streaming refills)
    int32_t pos;
    int32_t end;
    int32_t bit;
    bool streaming;
    bool lsbFirst;
    bool fileDone;  // streaming: the file has nothing more
    bool moved;     // streaming: a top-up moved the bytes since the row began
};

// Streaming: keep at least a window's bytes ahead, topping the buffer up
// from the file behind the unread rest.
void topUp(BitInput& in) {
    if (!in.streaming || in.fileDone || in.end - in.pos >= kPeekBytes) return;
    const int32_t rest = in.end - in.pos;
    std::memmove(in.data, in.data + in.pos, static_cast<size_t>(rest));
    in.pos = 0;
    in.end = rest;
    in.moved = true;
    const int32_t room = in.capacity - rest;
    const int32_t got = room > 0 ? kernelRead(in.file, in.data + rest, static_cast<uint32_t>(room)) : 0;
    if (got <= 0) {
        in.fileDone = true;
        return;
    }
    if (in.lsbFirst) reverseBits(in.data + rest, got);
    in.end = rest + got;
}

// The next 13 bits, most significant first; bits past the data are zeros.
uint32_t peek(BitInput& in) {
    topUp(in);
    uint32_t window = 0;
    for (int32_t i = 0; i < kPeekBytes; ++i) {
        const int32_t at = in.pos + i;
        window = (window << 8) | (at < in.end ? in.data[at] : 0u);
    }
    return (window >> (8 * kPeekBytes - kLookupBits - in.bit)) & (kLookupSize - 1);
}

int64_t bitsLeft(const BitInput& in) { return static_cast<int64_t>(in.end - in.pos) * 8 - in.bit; }

void alignToByte(BitInput& in) {
    if (in.bit > 0) {
        ++in.pos;
        in.bit = 0;
    }
}

// Black pixels of a row gathered 64 at a time (most significant bit first)
// and stored once the runs move past them: a dithered row has a black run
// every few pixels, and separate stores would rewrite the same bytes. The row
// starts all zero, so a word is stored whole, as far as the row reaches.
struct BlackWords {
    uint8_t* row;
    int32_t rowBytes;
    uint64_t word = 0;
    int32_t group = 0;  // word holds pixels [64 * group, 64 * group + 64)

    void store() {
        const int32_t at = group * 8;
        if (at >= rowBytes) return;
        const int32_t count = rowBytes - at < 8 ? rowBytes - at : 8;
        if (count == 8) {
            uint8_t big[8];
            for (int32_t i = 0; i < 8; ++i) big[i] = static_cast<uint8_t>(word >> (56 - 8 * i));
            std::memcpy(row + at, big, 8);
        } else {
            for (int32_t i = 0; i < count; ++i) row[at + i] = static_cast<uint8_t>(word >> (56 - 8 * i));
        }
    }
    // Pixels [from, to), to > from, black.
    void set(int32_t from, int32_t to) {
        while (from < to) {
            const int32_t g = from >> 6;
            if (g != group) {
                if (word != 0) store();
                word = 0;
                group = g;
            }
            const int32_t groupEnd = (g + 1) * 64;
            const int32_t end = to < groupEnd ? to : groupEnd;
            const uint64_t fromHere = ~0ull >> (from & 63);
            const int32_t endBit = end - g * 64;  // 1..64
            word |= endBit == 64 ? fromHere : fromHere & ~(~0ull >> endBit);
            from = end;
        }
    }
    void finish() {
        if (word != 0) store();
        word = 0;
    }
};

inline uint64_t bigEndian64(const uint8_t* bytes) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // One load and a byte swap (the loop below is not always recognised).
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
#else
    uint64_t value = 0;
    for (int32_t i = 0; i < 8; ++i) value = (value << 8) | bytes[i];
    return value;
#endif
}

enum class RowEnd { Complete, Broken };

// One row into out. Pixels past rowBytes * 8 are never written.
RowEnd decodeRow(const MhDecoder* decoder, BitInput& in, uint8_t* out) {
    std::memset(out, 0, static_cast<size_t>(decoder->rowBytes));

    const int32_t pixels = decoder->rowPixels;
    const int64_t storable = static_cast<int64_t>(decoder->rowBytes) * 8;
    const int32_t writable = static_cast<int32_t>(storable < pixels ? storable : pixels);
    const uint16_t* lookup = decoder->whiteLookup;
    const uint16_t* otherLookup = decoder->blackLookup;
    bool isBlack = false;
    BlackWords black{out, decoder->rowBytes};
    int32_t done = 0;
    int64_t pending = 0;
    // The input as one bit position; while eight bytes lie ahead of it the
    // next bits come from a 64-bit word (acc, its top `avail` bits valid),
    // refilled from the data every few codes.
    int64_t bp = static_cast<int64_t>(in.pos) * 8 + in.bit;
    int64_t fastEnd = (static_cast<int64_t>(in.end) - 8) * 8;
    uint64_t acc = 0;
    int32_t avail = 0;
    auto broken = [&] {
        in.pos = static_cast<int32_t>(bp >> 3);
        in.bit = static_cast<int32_t>(bp & 7);
        black.finish();
        return RowEnd::Broken;
    };
    while (done < pixels || pending > 0) {
        uint16_t entry;
        if (avail >= kLookupBits) {
            entry = lookup[acc >> (64 - kLookupBits)];
        } else if (bp <= fastEnd) {
            acc = bigEndian64(in.data + (bp >> 3)) << (bp & 7);
            avail = 64 - static_cast<int32_t>(bp & 7);
            entry = lookup[acc >> (64 - kLookupBits)];
        } else {
            // Near the data's end (and, streaming, where it is topped up).
            in.pos = static_cast<int32_t>(bp >> 3);
            in.bit = static_cast<int32_t>(bp & 7);
            entry = lookup[peek(in)];
            bp = static_cast<int64_t>(in.pos) * 8 + in.bit;  // a top-up moves the bytes
            fastEnd = (static_cast<int64_t>(in.end) - 8) * 8;
            avail = 0;
            if (entry != kMhInvalidEntry && (entry >> 8) > bitsLeft(in)) return broken();  // the data ends inside it
        }
        if (entry == kMhInvalidEntry) return broken();
        const int32_t length = entry >> 8;
        const int32_t index = entry & 0xFF;
        bp += length;
        acc <<= length;
        avail -= length;

        if (index >= kMhTerminatingCount) {
            pending += static_cast<int64_t>(index - 63) * 64;
            if (done + pending > pixels) break;  // overlong: the row ends here
            continue;
        }
        const int64_t run = pending + index;
        if (done + run > pixels) break;  // overlong: the row ends here
        if (isBlack) {
            const int32_t from = done < writable ? done : writable;
            const int32_t to = done + run < writable ? static_cast<int32_t>(done + run) : writable;
            if (to > from) black.set(from, to);
        }
        done += static_cast<int32_t>(run);
        pending = 0;
        isBlack = !isBlack;
        const uint16_t* t = lookup;
        lookup = otherLookup;
        otherLookup = t;
    }
    in.pos = static_cast<int32_t>(bp >> 3);
    in.bit = static_cast<int32_t>(bp & 7);
    black.finish();
    alignToByte(in);
    return RowEnd::Complete;
}

}  // namespace

int32_t initMhDecoder(MhDecoder* decoder) {
    if (decoder == nullptr) return VX_ERR_NO_MEMORY;
    decoder->whiteLengths = kMhCodes.whiteLengths;
    decoder->blackLengths = kMhCodes.blackLengths;
    decoder->whiteLookup = static_cast<uint16_t*>(kernelAlloc(kLookupSize * sizeof(uint16_t)));
    decoder->blackLookup = static_cast<uint16_t*>(kernelAlloc(kLookupSize * sizeof(uint16_t)));
    if (decoder->whiteLookup == nullptr || decoder->blackLookup == nullptr) {
        freeMhDecoder(decoder);
        return VX_ERR_NO_MEMORY;
    }
    fillLookup(decoder->whiteLookup, kMhCodes.whiteCodes, kMhCodes.whiteLengths);
    fillLookup(decoder->blackLookup, kMhCodes.blackCodes, kMhCodes.blackLengths);
    return 1;
}

void freeMhDecoder(MhDecoder* decoder) {
    if (decoder == nullptr) return;
    kernelFree(decoder->whiteLookup);
    kernelFree(decoder->blackLookup);
    decoder->whiteLookup = nullptr;
    decoder->blackLookup = nullptr;
}

int32_t decodeMhRows(MhDecoder* decoder, MhStream* stream, int32_t rowCount) {
    if (decoder == nullptr || stream == nullptr || rowCount <= 0) return 0;
    if (decoder->rows == nullptr || decoder->rowBytes < 0 || decoder->whiteLookup == nullptr ||
        decoder->blackLookup == nullptr || decoder->whiteLengths == nullptr || decoder->blackLengths == nullptr)
        return 0;

    // The input must lie inside the stream's buffer; the unread count is
    // limited to what the buffer holds after it.
    uint8_t* buffer = stream->buffer;
    const uint8_t* input = decoder->input;
    if (buffer == nullptr || input == nullptr || stream->size < 0) return 0;
    if (input < buffer || input > buffer + stream->size) return 0;
    const int32_t start = static_cast<int32_t>(input - buffer);
    int32_t count = stream->count;
    if (count < 0) count = 0;
    if (count > stream->size - start) count = stream->size - start;

    BitInput in{stream->file, buffer, stream->size, start, start + count, 0,
                stream->streaming, decoder->lsbFirst, false, false};
    int32_t rows = 0;
    while (rows < rowCount) {
        const int32_t rowStart = in.pos;
        in.moved = false;
        uint8_t* out = decoder->rows + static_cast<size_t>(rows) * static_cast<size_t>(decoder->rowBytes);
        if (decodeRow(decoder, in, out) == RowEnd::Broken) {
            // A later call takes up at the failed row, when its bytes are
            // still there; else after the bits already read.
            if (in.streaming) {
                if (!in.moved) {
                    in.pos = rowStart;
                    in.bit = 0;
                } else {
                    alignToByte(in);
                }
            }
            break;
        }
        ++rows;
    }
    // Only a stream keeps its place; a whole strip is decoded afresh by
    // every call, so its input and count stay as they were.
    if (in.streaming) {
        if (in.pos > in.end) in.pos = in.end;
        stream->count = in.end - in.pos;
        decoder->input = buffer + in.pos;
    }
    return rows;
}

void reverseBits(uint8_t* buffer, int32_t length) {
    if (buffer == nullptr || length <= 0) return;
    reverseStoredBits(buffer, static_cast<uint32_t>(length));
}
