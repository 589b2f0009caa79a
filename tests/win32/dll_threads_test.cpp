// The DLL as the toolkit loads it: LoadLibrary, the exports by name, and
// threads that existed before the load beside threads started after it, all
// saving, describing and loading their own pictures at the same time. Every
// thread's codec state lives in its own block, so pictures that come back
// whole while the others run show that no two threads met; the kernel's
// live-block count shows when the blocks are given and taken back.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "kernel_bitmap.h"
#include "picture.h"
#include "row_store.h"
#include "save_callbacks.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

namespace {

using vxhost::Picture;
using vxhost::PixelKind;

// The exports, looked up by name as the toolkit does.
struct Exports {
    decltype(&fltInfo) info = nullptr;
    decltype(&fltLoad) load = nullptr;
    decltype(&fltSave) save = nullptr;
    decltype(&fltGetTag) getTag = nullptr;
};

template <typename Function>
bool lookUp(HMODULE module, const char* name, Function& out) {
    FARPROC proc = GetProcAddress(module, name);
    out = reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
    return proc != nullptr;
}

// One kind of page per thread, each exercising a different part of the block:
// the LZW stream, the Modified Huffman bit state, the Group 3 two-dimensional
// mark, the fax row buffer.
struct Job {
    const char* name;
    int32_t format;
    PixelKind kind;
    int32_t sourceBits;  // 1: bilevel grey
    int32_t colours;     // Indexed: palette size
};

constexpr Job kJobs[] = {
    {"lzw-rgb", FMT_TIF_LZW, PixelKind::Rgb, 24, 0},
    {"mh-bilevel", FMT_CCITT, PixelKind::Grey, 1, 0},
    {"packbits-palette", FMT_TIF_PACKBITS, PixelKind::Indexed, 8, 200},
    {"g3-2d-bilevel", FMT_CCITT_G3_2D, PixelKind::Grey, 1, 0},
    {"lzw-grey", FMT_TIF_LZW, PixelKind::Grey, 8, 0},
    {"g4-bilevel", FMT_CCITT_G4, PixelKind::Grey, 1, 0},
    {"plain-16-colours", FMT_TIF, PixelKind::Indexed, 4, 16},
    {"g3-1d-bilevel", FMT_CCITT_G3_1D, PixelKind::Grey, 1, 0},
    {"lzw-cmyk", FMT_TIF_LZW_CMYK, PixelKind::Rgb, 24, 0},
};
constexpr int kJobCount = int(sizeof(kJobs) / sizeof(kJobs[0]));

// Rounds per thread: enough for the threads' saves and loads to overlap.
constexpr int kRounds = 3;

// A picture of runs and edges that differs from seed to seed.
Picture makePicture(const Job& job, uint32_t seed) {
    Picture p;
    vxhost::makePicture(p, int32_t(90 + seed % 23), int32_t(70 + seed % 17), job.kind);
    p.sourceBits = job.sourceBits;
    if (job.kind == PixelKind::Indexed) {
        for (int32_t i = 0; i < job.colours; ++i)
            p.palette.push_back({uint8_t(i * 37 + seed), uint8_t(i * 11), uint8_t(255 - i)});
    }
    const int channels = vxhost::channelsOf(job.kind);
    uint32_t noise = seed * 2654435761u + 1;
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint32_t band = uint32_t(x / (2 + int32_t(seed % 5)) + y * y / 9) + seed;
            uint8_t* px = &p.pixels[(size_t(y) * p.width + x) * channels];
            for (int c = 0; c < channels; ++c) {
                uint32_t v = band * uint32_t(c + 3) + ((noise >> 24) & 7);
                if (job.kind == PixelKind::Indexed) v %= uint32_t(job.colours);
                if (job.sourceBits == 1) v = (band / 3) % 2 ? 255 : 0;
                px[c] = uint8_t(v);
            }
        }
    }
    return p;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

// What one worker thread is given and what it reports back.
struct Worker {
    const Exports* exports = nullptr;
    const Job* job = nullptr;
    uint32_t seed = 0;
    std::string path;
    HANDLE ready = nullptr;  // set once running, before it waits for go
    HANDLE done = nullptr;   // set once its rounds are over, before it waits for leave
    HANDLE go = nullptr;
    HANDLE leave = nullptr;
    HANDLE thread = nullptr;
    std::string failure;     // empty: every round came back whole
};

std::string roundOnce(const Worker& w, std::vector<uint8_t>& firstBytes, int round) {
    const Exports& x = *w.exports;
    const Picture original = makePicture(*w.job, w.seed);
    std::string error;
    {
        vxhost::OwnedBitmap bitmap;
        if (!vxhost::pictureToBitmap(original, bitmap, error)) return "bitmap: " + error;
        SaveRequest request{};
        request.fileName = w.path.c_str();
        request.bitmap = &bitmap.d;
        request.bitsPerPixel = original.kind == PixelKind::Rgb ? 24 : original.sourceBits;
        request.format = w.job->format;
        request.options.pageNumber = 1;
        request.prepareCallback = vxhost::prepareSaveBitmap;
        request.releaseCallback = vxhost::releaseSaveBitmap;
        request.rowCallback = vxhost::fetchSaveRow;
        int32_t saved = x.save(&request);
        if (saved != VX_SUCCESS) return "fltSave gave " + std::to_string(saved);
    }
    std::vector<uint8_t> bytes;
    if (!readFile(w.path, bytes)) return "saved file missing";
    if (round == 0) firstBytes = bytes;
    else if (bytes != firstBytes) return "round " + std::to_string(round) + " wrote other bytes";

    int32_t file = kernelOpen(w.path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return "kernelOpen failed";
    FileInfoRecord info{};
    InfoRequest describe{};
    describe.fileHandle = file;
    describe.info = &info;
    describe.options.pageNumber = 1;
    int32_t described = x.info(&describe);
    kernelClose(file);
    if (described != VX_SUCCESS) return "fltInfo gave " + std::to_string(described);
    if (info.width != original.width || info.height != original.height)
        return "fltInfo size " + std::to_string(info.width) + "x" + std::to_string(info.height);

    uint16_t type = 0;
    uint32_t count = 0;
    uint32_t width = 0;
    TagRequest tag{};
    tag.fileName = w.path.c_str();
    tag.tag = 256;  // ImageWidth
    tag.typeOut = &type;
    tag.countOut = &count;
    tag.data = &width;
    tag.options.pageNumber = 1;
    tag.format = w.job->format;
    int32_t tagged = x.getTag(&tag);
    if (tagged != VX_SUCCESS) return "fltGetTag gave " + std::to_string(tagged);
    if (count != 1 || width != uint32_t(original.width)) return "fltGetTag width " + std::to_string(width);

    vxhost::OwnedBitmap loaded;
    loaded.d.bitsPerPixel = info.bitsPerPixel;
    vxhost::RowStore store;
    store.bitmap = &loaded.d;
    LoadRequest load{};
    load.fileName = w.path.c_str();
    load.bitmap = &loaded.d;
    load.rowCallback = vxhost::storeRows;
    load.options.pageNumber = 1;
    load.callbackParam = reinterpret_cast<VxHostParam>(&store);
    int32_t result = x.load(&load);
    if (result != VX_SUCCESS) return "fltLoad gave " + std::to_string(result);
    Picture back;
    if (!vxhost::viewBitmap(loaded.d, back, error)) return "loaded bitmap: " + error;
    if (back.width != original.width || back.height != original.height) return "loaded size differs";
    if (vxhost::convertKind(back, PixelKind::Rgb).pixels != vxhost::convertKind(original, PixelKind::Rgb).pixels)
        return "loaded pixels differ";
    return "";
}

DWORD WINAPI workerMain(LPVOID parameter) {
    Worker& w = *static_cast<Worker*>(parameter);
    SetEvent(w.ready);
    WaitForSingleObject(w.go, INFINITE);
    std::vector<uint8_t> firstBytes;
    // No exports: the test stopped before the load and only lets the thread end.
    for (int round = 0; round < kRounds && w.exports->save && w.failure.empty(); ++round) {
        std::string failure = roundOnce(w, firstBytes, round);
        if (!failure.empty()) w.failure = std::string(w.job->name) + ": " + failure;
    }
    SetEvent(w.done);
    WaitForSingleObject(w.leave, INFINITE);
    return 0;
}

// Waits for one event of every worker in the list.
bool waitAll(const std::vector<Worker*>& workers, HANDLE Worker::*event) {
    for (Worker* w : workers)
        if (WaitForSingleObject(w->*event, 10000) != WAIT_OBJECT_0) return false;
    return true;
}

std::string scratchDirectory() {
    char temp[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, temp);
    std::string dir = std::string(temp, n) + "vxtiff-threads-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

// Threads of this process, by id.
std::set<DWORD> processThreads() {
    std::set<DWORD> ids;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ids.insert(entry.th32ThreadID);
    CloseHandle(snapshot);
    return ids;
}

// The system may start threads of its own in the process (under wine, printing
// the first failures started one). Those started after the load
// hold a block each like any other thread, so each count below allows for the
// ones alive when it is taken; nothing is reported until every count is in, so
// that the report itself starts none.
struct Count {
    int32_t live = 0;     // kernel blocks
    int32_t foreign = 0;  // threads the test did not start, started after the load, alive
};

class DllThreads : public ::testing::Test {
protected:
    void SetUp() override {
        go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        leave = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        dir = scratchDirectory();
    }
    void TearDown() override {
        kernelTestFailAllocation(0);
        SetEvent(go);
        SetEvent(leave);
        for (Worker& w : workers) {
            if (w.thread) {
                WaitForSingleObject(w.thread, 10000);
                CloseHandle(w.thread);
            }
            if (w.ready) CloseHandle(w.ready);
            if (w.done) CloseHandle(w.done);
            DeleteFileA(w.path.c_str());
        }
        if (module) FreeLibrary(module);
        RemoveDirectoryA(dir.c_str());
        CloseHandle(go);
        CloseHandle(leave);
    }
    Count count(const std::set<DWORD>& beforeLoad) const {
        Count c;
        c.live = kernelTestLiveBlocks();
        for (DWORD id : processThreads()) {
            bool ours = id == GetCurrentThreadId() || beforeLoad.count(id) != 0;
            for (const Worker& w : workers) ours = ours || (w.thread && GetThreadId(w.thread) == id);
            if (!ours) ++c.foreign;
        }
        return c;
    }
    Worker* start(int index) {
        Worker& w = workers[size_t(index)];
        w.exports = &exports;
        w.job = &kJobs[index % kJobCount];
        w.seed = uint32_t(index) * 7919u + 3u;
        w.path = dir + "\\page" + std::to_string(index) + ".tif";
        w.ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        w.done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        w.go = go;
        w.leave = leave;
        w.thread = CreateThread(nullptr, 0, workerMain, &w, 0, nullptr);
        return w.thread ? &w : nullptr;
    }

    std::vector<Worker> workers = std::vector<Worker>(12);
    Exports exports;
    HANDLE go = nullptr;
    HANDLE leave = nullptr;
    HMODULE module = nullptr;
    std::string dir;
};

TEST_F(DllThreads, ThreadsFromBeforeAndAfterTheLoadEachWorkOnTheirOwnBlock) {
    constexpr int kBefore = 4;
    constexpr int kAfter = 7;  // the last of them is refused its block at attach
    ASSERT_EQ(GetModuleHandleA("vxtiff.dll"), nullptr) << "the test must load the module itself";

    std::vector<Worker*> before, after;
    for (int i = 0; i < kBefore; ++i) before.push_back(start(i));
    for (Worker* w : before) ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitAll(before, &Worker::ready));
    const std::set<DWORD> beforeLoad = processThreads();
    const int32_t unloaded = kernelTestLiveBlocks();

    module = LoadLibraryA("vxtiff.dll");
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    ASSERT_TRUE(lookUp(module, "fltInfo", exports.info));
    ASSERT_TRUE(lookUp(module, "fltLoad", exports.load));
    ASSERT_TRUE(lookUp(module, "fltSave", exports.save));
    ASSERT_TRUE(lookUp(module, "fltGetTag", exports.getTag));
    const Count loaded = count(beforeLoad);

    for (int i = kBefore; i < kBefore + kAfter - 1; ++i) after.push_back(start(i));
    for (Worker* w : after) ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitAll(after, &Worker::ready));
    const Count started = count(beforeLoad);

    // A thread whose block cannot be had at attach starts all the same.
    const int64_t allocations = kernelTestAllocationCount();
    kernelTestFailAllocation(1);
    Worker* refused = start(kBefore + kAfter - 1);
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(waitAll({refused}, &Worker::ready));
    kernelTestFailAllocation(0);
    const int64_t refusedAllocations = kernelTestAllocationCount() - allocations;
    const Count withRefused = count(beforeLoad);
    after.push_back(refused);

    // All at once. Threads without a block get one when they first need it.
    std::vector<Worker*> all(before);
    all.insert(all.end(), after.begin(), after.end());
    SetEvent(go);
    ASSERT_TRUE(waitAll(all, &Worker::done));
    const Count working = count(beforeLoad);

    SetEvent(leave);
    for (Worker* w : all) {
        ASSERT_EQ(WaitForSingleObject(w->thread, 10000), WAIT_OBJECT_0);
        CloseHandle(w->thread);
        w->thread = nullptr;
    }
    const Count joined = count(beforeLoad);

    // The loading thread works on the block the load gave it.
    Worker& self = workers[size_t(kBefore + kAfter)];
    self.exports = &exports;
    self.job = &kJobs[0];
    self.seed = 99;
    self.path = dir + "\\self.tif";
    std::vector<uint8_t> firstBytes;
    const std::string selfFailure = roundOnce(self, firstBytes, 0);
    const Count afterSelf = count(beforeLoad);

    ASSERT_TRUE(FreeLibrary(module));
    module = nullptr;
    const Count freed = count(beforeLoad);

    for (Worker* w : all) EXPECT_EQ(w->failure, "") << "thread " << (w - workers.data());
    EXPECT_EQ(selfFailure, "") << "the loading thread";
    // The loading thread's block, and none for the threads already running.
    const int32_t base = unloaded + 1;
    EXPECT_EQ(loaded.live, base + loaded.foreign);
    EXPECT_EQ(started.live, base + kAfter - 1 + started.foreign) << "one block per thread started after the load";
    EXPECT_EQ(refusedAllocations, 1) << "thread attach asks for its block";
    EXPECT_EQ(withRefused.live, base + kAfter - 1 + withRefused.foreign) << "the refused thread holds no block";
    EXPECT_EQ(working.live, base + kBefore + kAfter + working.foreign)
        << "every working thread holds one block, and nothing else is left";
    // Thread detach gives every block back, those made on demand too.
    EXPECT_EQ(joined.live, base + joined.foreign);
    EXPECT_EQ(afterSelf.live, base + afterSelf.foreign);
    // Unloading takes back the slot and the unloading thread's block; blocks of
    // system threads still running stay with them.
    EXPECT_EQ(freed.live, unloaded + freed.foreign);
}

}  // namespace
