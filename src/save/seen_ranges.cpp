// Sorted, disjoint byte ranges with overlap queries.
#include "save/seen_ranges.h"

#include <cstring>

// Keeps byte ranges sorted and disjoint, so their ends rise along with their starts and one binary
// search on the ends finds the only candidate for a query. The overlap test looks at that single
// range. Adding uses the same search, then folds its neighbours or opens a slot, which keeps the
// order the search relies on.
uint32_t SeenRanges::firstEndingAfter(uint32_t position) const {
    uint32_t low = 0, high = count_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (ranges_[middle].end <= position)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

bool SeenRanges::overlaps(uint32_t start, uint32_t end) const {
    if (start >= end) return false;
    const uint32_t i = firstEndingAfter(start);
    return i < count_ && ranges_[i].start < end;
}

bool SeenRanges::add(uint32_t start, uint32_t end) {
    if (start >= end) return true;
    // Ranges that overlap or touch [start, end) are folded into it.
    uint32_t first = firstEndingAfter(start == 0 ? 0 : start - 1);
    // Searching from start - 1 also finds a range that ends exactly at start: with 10..20 held,
    // adding 20..30 leaves one range, 10..30.
    uint32_t last = first;
    while (last < count_ && ranges_[last].start <= end) {
        if (ranges_[last].start < start) start = ranges_[last].start;
        if (ranges_[last].end > end) end = ranges_[last].end;
        ++last;
    }
    const uint32_t merged = last - first;
    if (merged == 0) {
        if (count_ == capacity_) {
            if (capacity_ >= kMaxSeenRanges) return false;
            const uint32_t grown = capacity_ == 0 ? 64 : capacity_ * 2;
            const uint32_t bytes = grown * uint32_t(sizeof(ByteRange));
            void* block = ranges_ ? kernelRealloc(ranges_.get(), bytes) : kernelAlloc(bytes);
            if (!block) return false;
            ranges_.release();
            ranges_.reset(static_cast<ByteRange*>(block));
            capacity_ = grown;
        }
        std::memmove(&ranges_[first + 1], &ranges_[first], (count_ - first) * sizeof(ByteRange));
        ++count_;
    } else if (merged > 1) {
        // The merged ranges shrink to one slot, so the tail moves down to just after it.
        std::memmove(&ranges_[first + 1], &ranges_[last], (count_ - last) * sizeof(ByteRange));
        count_ -= merged - 1;
    }
    ranges_[first] = ByteRange{start, end};
    return true;
}
