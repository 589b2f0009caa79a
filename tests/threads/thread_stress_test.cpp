// Eight threads at once, each saving, appending, describing, querying and
// loading its own file, with a different coding per thread (the LZW stream,
// the fax bit state and row buffer, PackBits, the EXIF writer), while the
// others do the same. Every page must come back whole: no two threads may
// meet in shared state. `make tsan` runs this program under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel_bitmap.h"
#include "load_host.h"
#include "picture.h"
#include "save_host.h"
#include "support/test_support.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace {

using vxhost::Picture;
using vxhost::PixelKind;

// One thread's work: how its pictures are built and which format they are saved in.
struct Job {
    const char* name;
    int32_t format;
    PixelKind kind;
    int32_t bits;        // saved depth
    int32_t colours;     // Indexed: palette size
};

// The name also becomes the file name, so names have to stay unique for each thread to keep a file
// to itself.
constexpr Job kJobs[] = {
    {"lzw-rgb", FMT_TIF_LZW, PixelKind::Rgb, 24, 0},
    {"g4-bilevel", FMT_CCITT_G4, PixelKind::Grey, 1, 0},
    {"packbits-palette", FMT_TIF_PACKBITS, PixelKind::Indexed, 8, 200},
    {"g3-2d-bilevel", FMT_CCITT_G3_2D, PixelKind::Grey, 1, 0},
    {"lzw-grey", FMT_TIF_LZW, PixelKind::Grey, 8, 0},
    {"mh-bilevel", FMT_CCITT, PixelKind::Grey, 1, 0},
    {"exif-rgb", FMT_TIF_EXIF, PixelKind::Rgb, 24, 0},
    {"plain-16-colours", FMT_TIF, PixelKind::Indexed, 4, 16},
};
// Equal to the number of jobs. With more threads the job index would wrap round and two threads
// would write the same file.
constexpr int kThreads = 8;
constexpr int kRounds = 10;

// A picture of runs, edges and noise that differs from seed to seed.
Picture makePicture(const Job& job, uint32_t seed) {
    Picture p;
    // Widths run from 61 to 83 and heights from 37 to 53. Seed 7919 gives 68 x 51.
    vxhost::makePicture(p, int32_t(61 + seed % 23), int32_t(37 + seed % 17), job.kind);
    p.sourceBits = job.bits;
    // The third component, 255 - i, differs for every entry, so a wrong index shows up as a wrong
    // colour even after conversion to RGB.
    for (int32_t i = 0; i < job.colours; ++i)
        p.palette.push_back({uint8_t(i * 37 + seed), uint8_t(i * 11), uint8_t(255 - i)});
    const int channels = vxhost::channelsOf(job.kind);
    uint32_t noise = seed * 2654435761u + 1;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same picture on every
            // run. The noise is taken from the high bits because the low bits of such a generator
            // repeat quickly.
            noise = noise * 1103515245u + 12345u;
            // The divisor gives horizontal runs of 2 to 6 pixels, and the y * y term shifts them
            // from row to row. With seed 0, x = 4 and y = 6, band is 4 / 2 + 36 / 9 = 6.
            const uint32_t band = uint32_t(x / (2 + int32_t(seed % 5)) + y * y / 9) + seed;
            uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * channels];
            for (int c = 0; c < channels; ++c) {
                uint32_t v = band * uint32_t(c + 3) + ((noise >> 24) & 7);
                // Keeps the index inside the palette: with 16 colours, 21 becomes 5.
                if (job.kind == PixelKind::Indexed) v %= uint32_t(job.colours);
                // One-bit pages use pure black and white and leave the noise out, since no other
                // value would survive the round trip. Band 6 gives 6 / 3 = 2, which is even, so
                // the pixel is 0.
                if (job.bits == 1) v = (band / 3) % 2 ? 255 : 0;
                px[c] = uint8_t(v);
            }
        }
    return p;
}

// Like the other checks, returns an empty string on success and a message otherwise, so that
// worker threads need no test assertions.
std::string describe(const std::string& path, int32_t page, const Picture& expected) {
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return "kernelOpen failed";
    FileInfoRecord info{};
    InfoRequest request{};
    request.fileHandle = file;
    request.info = &info;
    request.options.pageNumber = page;
    const int32_t result = fltInfo(&request);
    // Closed before any result is examined, so a failed check does not also upset the handle count
    // compared at the end of the test.
    kernelClose(file);
    if (result != 1) return "fltInfo gave " + std::to_string(result);
    if (info.width != expected.width || info.height != expected.height || info.pageNumber != page)
        return "fltInfo described " + std::to_string(info.width) + "x" + std::to_string(info.height);
    return "";
}

std::string query(const std::string& path, int32_t format, const Picture& expected, const std::string& text) {
    uint16_t type = 0;
    uint32_t count = 0, width = 0;
    TagRequest tag{};
    tag.fileName = path.c_str();
    // Tag 256 is ImageWidth. The variable receiving it has 32 bits, enough for either a SHORT or a
    // LONG.
    tag.tag = 256;
    tag.typeOut = &type;
    tag.countOut = &count;
    tag.data = &width;
    tag.options.pageNumber = 1;
    tag.format = format;
    const int32_t tagged = fltGetTag(&tag);
    if (tagged != 1 || count != 1) return "fltGetTag gave " + std::to_string(tagged);
    // An answer of type 3 (SHORT) may match on its low 16 bits alone; any other type has to match
    // in full.
    if (width != uint32_t(expected.width) && !(type == 3 && (width & 0xFFFF) == uint32_t(expected.width)))
        return "fltGetTag width " + std::to_string(width);

    char buffer[64] = {};
    CommentRequest comment{};
    comment.fileName = path.c_str();
    comment.commentIndex = 3;  // ImageDescription
    comment.buffer = buffer;
    comment.bufferSize = sizeof buffer;
    comment.pageNumber = 1;
    comment.format = format;
    const int32_t length = fltComment(&comment);
    // The length may or may not count the terminating NUL, so anything from the text's own length
    // upwards passes and only that many characters are compared. The longest text here has 28,
    // well within the buffer.
    if (length < int32_t(text.size()) || std::string(buffer, text.size()) != text)
        return "fltComment gave " + std::to_string(length) + " \"" + std::string(buffer) + "\"";
    return "";
}

std::string loadBack(const std::string& path, int32_t page, const Picture& expected) {
    vxhost::OwnedBitmap loaded;
    const int32_t result = vxhost::loadPage(path, page, expected.sourceBits, 0, loaded);
    if (result != 1) return "fltLoad of page " + std::to_string(page) + " gave " + std::to_string(result);
    Picture back;
    std::string error;
    if (!vxhost::viewBitmap(loaded.d, back, error)) return "loaded bitmap: " + error;
    if (back.width != expected.width || back.height != expected.height) return "loaded size differs";
    // Both sides are converted to RGB first, so a page may come back in another pixel kind as long
    // as its colours are the same. Comparing sizes beforehand keeps equal pixel counts of
    // different shapes from passing.
    if (vxhost::convertKind(back, PixelKind::Rgb).pixels != vxhost::convertKind(expected, PixelKind::Rgb).pixels)
        return "loaded pixels of page " + std::to_string(page) + " differ";
    return "";
}

// One round: a first page with a description, a second page appended (not
// for EXIF, whose file is its own), then every query and load of both.
std::string round(const Job& job, uint32_t seed, const std::string& path) {
    const Picture first = makePicture(job, seed);
    // Adding 101 to the seed always changes both width and height, so a mix-up of the two pages is
    // caught by the size checks alone.
    const Picture second = makePicture(job, seed + 101);
    const std::string text = std::string("thread page ") + job.name;
    std::string error;
    {
        vxhost::OwnedBitmap bitmap;
        if (!vxhost::pictureToBitmap(first, bitmap, error)) return "bitmap: " + error;
        CommentTable comments{};
        comments.values[3] = text.c_str();
        // The length includes the terminating NUL. Slot 3 is the index that query asks for later,
        // and text has to outlive the save because the table only points to it.
        comments.lengths[3] = int32_t(text.size() + 1);
        vxhost::SaveSettings settings;
        settings.format = job.format;
        settings.bits = job.bits;
        settings.comments = &comments;
        // The path is the same in every round, so this save has to replace the previous round's
        // pages for the checks below to hold.
        const int32_t saved = vxhost::savePage(path, bitmap.d, settings);
        if (saved != 1) return "fltSave gave " + std::to_string(saved);
    }
    const bool appends = job.format != FMT_TIF_EXIF;
    if (appends) {
        vxhost::OwnedBitmap bitmap;
        if (!vxhost::pictureToBitmap(second, bitmap, error)) return "bitmap: " + error;
        vxhost::SaveSettings settings;
        settings.format = job.format;
        settings.bits = job.bits;
        settings.append = true;
        const int32_t saved = vxhost::savePage(path, bitmap.d, settings);
        if (saved != 1) return "appending fltSave gave " + std::to_string(saved);
    }
    // Page 1 is checked only after the append, so an append that damages the earlier page is
    // noticed. The first failure skips the remaining checks.
    std::string failure = describe(path, 1, first);
    if (failure.empty()) failure = query(path, job.format, first, text);
    if (failure.empty()) failure = loadBack(path, 1, first);
    if (failure.empty() && appends) failure = describe(path, 2, second);
    if (failure.empty() && appends) failure = loadBack(path, 2, second);
    return failure;
}

TEST(ThreadStress, EightThreadsSaveQueryAndLoadTheirOwnFilesAtOnce) {
    vxtest::TempDir dir;
    // Both counts are taken before any thread starts and compared after all have been joined, so a
    // block or handle left behind by any round shows up.
    const int32_t blocksBefore = kernelTestLiveBlocks();
    const int32_t handlesBefore = kernelTestOpenHandles();
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // no lock is needed.
    std::vector<std::string> failures(kThreads);
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const Job& job = kJobs[t % (sizeof kJobs / sizeof kJobs[0])];
            const std::string path = dir.file(std::string(job.name) + ".tif");
            // All start together, so that the rounds overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            for (int r = 0; r < kRounds && failures[size_t(t)].empty(); ++r) {
                // Seeds of different threads are at least 7910 apart, so no two threads share a
                // seed, even with the 101 added for second pages.
                const std::string failure = round(job, uint32_t(t) * 7919u + uint32_t(r), path);
                if (!failure.empty()) failures[size_t(t)] = std::string(job.name) + ", round " + std::to_string(r) + ": " + failure;
            }
        });
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    // Each thread's own block went with its thread.
    EXPECT_EQ(kernelTestLiveBlocks(), blocksBefore);
    EXPECT_EQ(kernelTestOpenHandles(), handlesBefore);
}

}  // namespace
