/*
 * Runs one fltLoad call per page and turns what comes back into data that tests can compare.
 * loadTiff puts a HostState on its stack, prepares the descriptor and hands the state's address to
 * the request twice; storeRows gets it back on each callback, logs the call and copies the rows
 * into the page's buffer. The row and palette readers then work from that buffer and the
 * descriptor, so they have something to show only after a load. The descriptor's bitmap belongs to
 * the LoadedPage and is freed with it.
 */
#include "load/load_host.h"

#include <cstring>

#include <gtest/gtest.h>

#include "frame/thread_state.h"

namespace loadtest {

namespace {

// The thread's state block is made on first use and lives as long as the
// thread; made here once, it is not counted as a leak by any test.
class ThreadStateWarmUp : public ::testing::Environment {
public:
    void SetUp() override { currentThreadState(); }
};
::testing::Environment* const warmUp = ::testing::AddGlobalTestEnvironment(new ThreadStateWarmUp);

struct HostState {
    LoadedPage* page;
    LoadOptions options;
};

int32_t VXAPI storeRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows,
                        uint32_t rowFlags, int32_t firstRow, int32_t rowCount, VxHostParam userData) {
    HostState* host = reinterpret_cast<HostState*>(callbackParam);
    LoadedPage* page = host->page;
    // loadTiff passes one address for both parameters, so a difference between them raises the
    // same flag as a foreign bitmap.
    if (reinterpret_cast<HostState*>(userData) != host || bitmap != &page->bitmap) page->wrongBitmap = true;
    // The index is taken before the push, so the first call is 0, as stopAtCall counts.
    const int32_t call = static_cast<int32_t>(page->calls.size());
    page->calls.push_back({rowFlags, firstRow, rowCount});
    const size_t line = page->bitmap.bytesPerLine;
    const size_t height = page->bitmap.height > 0 ? static_cast<size_t>(page->bitmap.height) : 0;
    // Sized from the descriptor as the callback finds it; rows that are not delivered stay zero.
    if (page->pixels.size() != line * height) page->pixels.assign(line * height, 0);
    // Negative values are ruled out first, so the unsigned sum cannot wrap: with height 21, row 20
    // and count 1 give 21 and pass, count 2 gives 22 and is dropped.
    if (firstRow < 0 || rowCount < 1 || static_cast<size_t>(firstRow) + rowCount > height) {
        page->rowOutside = true;
    } else {
        std::memcpy(page->pixels.data() + firstRow * line, rows, line * rowCount);
    }
    if (call == host->options.stopAtCall) return host->options.stopValue;
    return 1;
}

}  // namespace

LoadedPage::~LoadedPage() { kernelFreeBitmap(&bitmap); }

uint32_t LoadedPage::packedRowBytes() const {
    // A partial last byte counts whole: 37 pixels of 1 bit give (37 + 7) / 8 = 5.
    return static_cast<uint32_t>((static_cast<uint64_t>(bitmap.width) * bitmap.bitsPerPixel + 7) / 8);
}

std::vector<uint8_t> LoadedPage::row(int32_t y) const {
    const size_t line = bitmap.bytesPerLine;
    if (y < 0 || y >= bitmap.height || pixels.size() < (y + 1) * line) return {};
    const uint8_t* start = pixels.data() + y * line;
    return std::vector<uint8_t>(start, start + packedRowBytes());
}

std::vector<uint8_t> LoadedPage::packedRows() const {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < bitmap.height; ++y) {
        std::vector<uint8_t> r = row(y);
        // Without stored pixels a row still takes its place as zeros, so the result keeps its full
        // size.
        if (r.empty()) r.assign(packedRowBytes(), 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<uint8_t> LoadedPage::palette() const {
    std::vector<uint8_t> entries(256 * 4, 0);
    const int32_t n = kernelPaletteEntries(bitmap.paletteHandle, entries.data(), 256);
    entries.resize(n > 0 ? static_cast<size_t>(n) * 4 : 0);
    return entries;
}

void loadTiff(const std::string& path, const LoadOptions& options, LoadedPage& page) {
    HostState host{&page, options};
    page.calls.clear();
    page.pixels.clear();
    std::memset(&page.bitmap, 0, sizeof page.bitmap);
    page.bitmap.bitsPerPixel = options.bits;
    if (options.initialized) {
        kernelInitBitmap(&page.bitmap, options.width, options.height, options.initBits);
        if (options.bytesPerLine >= 0) page.bitmap.bytesPerLine = uint32_t(options.bytesPerLine);
        page.bitmap.flags |= BMP_INITIALIZED;
    }
    LoadRequest request{};
    request.fileName = path.c_str();
    request.bitmap = &page.bitmap;
    request.rowCallback = storeRows;
    request.userData = reinterpret_cast<VxHostParam>(&host);
    request.callbackParam = reinterpret_cast<VxHostParam>(&host);
    request.options.flags = options.flags;
    request.options.pageNumber = options.page;
    page.result = fltLoad(&request);
}

void loadThroughLine(const std::string& path, uint32_t width, uint32_t height, int32_t bits, bool widerLine,
                     LoadedPage& page) {
    constexpr uint32_t kExtraLineBytes = 8;
    LoadOptions o;
    o.bits = bits;
    if (widerLine) {
        o.initialized = true;
        o.width = int32_t(width);
        o.height = int32_t(height);
        o.initBits = bits;
        // Whole bytes plus 8: 1024 pixels of 24 bits give 3072 + 8 = 3080.
        o.bytesPerLine = int64_t(width) * bits / 8 + kExtraLineBytes;
    }
    loadTiff(path, o, page);
}

void expectSameCalls(const LoadedPage& a, const LoadedPage& b) {
    // Fatal, since the loop indexes b by a's count.
    ASSERT_EQ(a.calls.size(), b.calls.size());
    for (size_t i = 0; i < a.calls.size(); ++i) {
        EXPECT_EQ(a.calls[i].flags, b.calls[i].flags) << "call " << i;
        EXPECT_EQ(a.calls[i].firstRow, b.calls[i].firstRow) << "call " << i;
        EXPECT_EQ(a.calls[i].rowCount, b.calls[i].rowCount) << "call " << i;
    }
}

int32_t loadResult(const std::string& path, const LoadOptions& options) {
    LoadedPage page;
    loadTiff(path, options, page);
    return page.result;
}

}  // namespace loadtest
