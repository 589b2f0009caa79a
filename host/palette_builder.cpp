#include "palette_builder.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace vxhost {

namespace {

// Pictures of up to kMaxExactCells colours are cut colour by colour; others
// on a grid of 5 bits a channel (as many cells at most).
constexpr uint32_t kGridBits = 5;
constexpr size_t kMaxExactCells = size_t(1) << (3 * kGridBits);

// One occupied grid cell: its coordinates, pixels and their channel sums.
struct Cell {
    std::array<uint8_t, 3> at;
    uint32_t key;  // the coordinates packed, for a total order
    uint64_t count;
    std::array<uint64_t, 3> sum;
};

// Cells [begin, end) of the cell list.
struct Box {
    size_t begin, end;
    uint64_t count;
};

// The longest side of a box (0 red, 1 green, 2 blue) and its length.
int longestSide(const std::vector<Cell>& cells, const Box& box, uint32_t& length) {
    std::array<uint32_t, 3> low{255, 255, 255}, high{0, 0, 0};
    for (size_t i = box.begin; i < box.end; ++i)
        for (int c = 0; c < 3; ++c) {
            low[c] = std::min<uint32_t>(low[c], cells[i].at[c]);
            high[c] = std::max<uint32_t>(high[c], cells[i].at[c]);
        }
    int side = 0;
    for (int c = 1; c < 3; ++c)
        if (high[c] - low[c] > high[side] - low[side]) side = c;
    length = high[side] - low[side];
    return side;
}

// The picture's pixels counted in cells of bits a channel; false (cells
// cleared) when there would be more than maxCells.
bool countCells(const Picture& rgb, uint32_t bits, size_t maxCells, std::vector<Cell>& cells) {
    cells.clear();
    std::unordered_map<uint32_t, uint32_t> slot;
    const size_t pixels = size_t(rgb.width) * size_t(rgb.height);
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = rgb.pixels.data() + 3 * i;
        const std::array<uint8_t, 3> at{uint8_t(p[0] >> (8 - bits)), uint8_t(p[1] >> (8 - bits)),
                                        uint8_t(p[2] >> (8 - bits))};
        const uint32_t key = (uint32_t(at[0]) << 16) | (uint32_t(at[1]) << 8) | at[2];
        auto found = slot.emplace(key, uint32_t(cells.size()));
        if (found.second) {
            if (cells.size() == maxCells) {
                cells.clear();
                return false;
            }
            cells.push_back({at, key, 0, {0, 0, 0}});
        }
        Cell& cell = cells[found.first->second];
        ++cell.count;
        for (int c = 0; c < 3; ++c) cell.sum[c] += p[c];
    }
    return true;
}

}  // namespace

std::vector<PaletteColour> buildPalette(const Picture& rgb, uint32_t entries) {
    std::vector<PaletteColour> palette;
    if (entries == 0) return palette;
    const size_t pixels = size_t(rgb.width) * size_t(rgb.height);
    std::vector<Cell> cells;
    if (!countCells(rgb, 8, kMaxExactCells, cells)) countCells(rgb, kGridBits, kMaxExactCells, cells);
    if (cells.empty()) return palette;

    std::vector<Box> boxes{{0, cells.size(), uint64_t(pixels)}};
    while (boxes.size() < entries) {
        // The most populous box that can still be cut (the first on a tie).
        size_t pick = boxes.size();
        for (size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b].end - boxes[b].begin > 1 && (pick == boxes.size() || boxes[b].count > boxes[pick].count))
                pick = b;
        if (pick == boxes.size()) break;
        Box box = boxes[pick];
        uint32_t length = 0;
        const int side = longestSide(cells, box, length);
        std::sort(cells.begin() + std::ptrdiff_t(box.begin), cells.begin() + std::ptrdiff_t(box.end),
                  [side](const Cell& a, const Cell& b) {
                      return a.at[side] != b.at[side] ? a.at[side] < b.at[side] : a.key < b.key;
                  });
        // The first cut past half the pixels, leaving a cell on each side.
        uint64_t below = 0;
        size_t cut = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            below += cells[i].count;
            cut = i + 1;
            if (2 * below >= box.count) break;
        }
        uint64_t lowCount = 0;
        for (size_t i = box.begin; i < cut; ++i) lowCount += cells[i].count;
        boxes[pick] = {box.begin, cut, lowCount};
        boxes.push_back({cut, box.end, box.count - lowCount});
    }

    for (const Box& box : boxes) {
        std::array<uint64_t, 3> sum{0, 0, 0};
        for (size_t i = box.begin; i < box.end; ++i)
            for (int c = 0; c < 3; ++c) sum[c] += cells[i].sum[c];
        auto mean = [&](int c) { return uint8_t((sum[c] + box.count / 2) / box.count); };
        palette.push_back({mean(0), mean(1), mean(2)});
    }
    return palette;
}

uint32_t nearestColour(const std::vector<PaletteColour>& palette, uint8_t red, uint8_t green, uint8_t blue) {
    uint32_t best = 0, bestDistance = UINT32_MAX;
    for (size_t i = 0; i < palette.size(); ++i) {
        const int dr = int(palette[i].red) - red, dg = int(palette[i].green) - green, db = int(palette[i].blue) - blue;
        const uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = uint32_t(i);
        }
    }
    return best;
}

}  // namespace vxhost
