// The byte ranges of a file that an append's chain walk has already seen as
// directories or values: a sorted list of disjoint [start, end) ranges,
// merged as they are added, so that a later directory can be checked against
// all of them with one binary search.
#pragma once

#include <cstdint>

#include "frame/kernel_guard.h"

// Far beyond real files (pages lay their directory and values side by side,
// so a page adds one or two ranges); bounds the walk's memory and time.
constexpr uint32_t kMaxSeenRanges = 1u << 16;

struct ByteRange {
    uint32_t start;
    uint32_t end;  // one past the last byte
};

class SeenRanges {
public:
    // True when [start, end) shares a byte with a range already added.
    bool overlaps(uint32_t start, uint32_t end) const;
    // Adds [start, end), merging it with the ranges it touches; false when
    // memory runs out or the list would pass kMaxSeenRanges.
    bool add(uint32_t start, uint32_t end);
    uint32_t count() const { return count_; }

private:
    // Index of the first range whose end is above position.
    uint32_t firstEndingAfter(uint32_t position) const;

    KernelBlock<ByteRange> ranges_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
