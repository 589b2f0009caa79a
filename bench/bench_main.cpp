// Side-by-side benchmarks: each case loads or saves the same picture with the
// module (through its exports, as a host calls them) and with libtiff (its
// strip calls), in the same run, and one table shows both rates and their
// ratio. Rates count decoded pixel bytes (loads) or source bytes (saves).
//
// Files live on tmpfs (/dev/shm) for both sides, so neither pays for a disk.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_libtiff.h"
#include "bench_module.h"
#include "vxtiff/vxtiff.h"

namespace vxbench {
namespace {

struct Case {
    std::string operation;  // "load" or "save"
    std::string codec;
    std::string input;      // "photo", "text", "dithered"
    const Picture* picture = nullptr;
    PageLayout layout;      // loads: how the input file is stored
    int32_t format = 0;     // saves: the module's format id
    double target = 0;      // wanted ratio, 0 for none
    std::string path;       // loads: the input; saves: the module's output
    std::string libtiffPath;  // saves: libtiff's output
    std::string skip;       // why the case was not run
    std::string note;
    size_t heapBytes = 0;
    double oursRate = 0;    // MB/s
    double libtiffRate = 0;
    off_t oursSize = 0, libtiffSize = 0;

    std::string name() const { return operation + "/" + codec + "/" + input; }
    uint64_t bytes() const { return static_cast<uint64_t>(picture->rowBytes()) * picture->height; }
};

off_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    bytes.resize(static_cast<size_t>(fileSize(path)));
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    return bytes;
}

// Bilevel pages compare as WhiteIsZero whatever the writer chose.
void normaliseBilevel(std::vector<uint8_t>& rows, uint16_t photometric) {
    if (photometric == 1)
        for (uint8_t& b : rows) b = static_cast<uint8_t>(~b);
}

// Bits past the width in the last byte of each row carry nothing.
bool samePixels(const Picture& picture, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return false;
    const uint32_t rowBytes = picture.rowBytes();
    const uint32_t tailBits = static_cast<uint32_t>(picture.width * picture.bits) % 8;
    const uint8_t tailMask = tailBits ? static_cast<uint8_t>(0xFF00 >> tailBits) : 0xFF;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* p = a.data() + static_cast<size_t>(y) * rowBytes;
        const uint8_t* q = b.data() + static_cast<size_t>(y) * rowBytes;
        if (std::memcmp(p, q, rowBytes - 1) != 0) return false;
        if ((p[rowBytes - 1] ^ q[rowBytes - 1]) & tailMask) return false;
    }
    return true;
}

// Checks the module's result once, outside the timing, and measures its heap.
void prepareLoad(Case& c) {
    if (!writeWithLibtiff(c.path, *c.picture, c.layout)) {
        c.skip = "libtiff could not write the input";
        return;
    }
    std::vector<uint8_t> reference;
    if (!readWithLibtiff(c.path, reference)) {
        c.skip = "libtiff could not read the input";
        return;
    }
    if (!moduleHasLoad()) {
        c.skip = "fltLoad is not exported yet";
        return;
    }
    HostBitmap host;
    int32_t result = loadWithModule(c.path, c.picture->bits, host);
    if (result != 1) {
        c.skip = "fltLoad returned " + std::to_string(result);
        return;
    }
    // 16-bit samples of v x 257 are delivered as v: the picture itself.
    if (c.layout.sampleBits == 16) reference = c.picture->pixels;
    if (host.rowsStored < c.picture->height || !samePixels(*c.picture, packedRows(host, c.picture->rowBytes()), reference))
        c.note = "PIXELS DIFFER";
    host.measureHeap = true;
    loadWithModule(c.path, c.picture->bits, host);
    c.heapBytes = host.heapPeak;
}

void prepareSave(Case& c) {
    if (!moduleHasSave()) {
        c.skip = "fltSave is not exported yet";
        return;
    }
    const int32_t result = saveWithModule(c.path, *c.picture, c.format);
    if (result != 1) {
        c.skip = "fltSave returned " + std::to_string(result);
        return;
    }
    std::vector<uint8_t> back;
    uint16_t photometric = 0;
    if (!readWithLibtiff(c.path, back, &photometric)) {
        c.skip = "libtiff cannot read the module's file";
        return;
    }
    if (c.picture->bits == 1) normaliseBilevel(back, photometric);
    if (!samePixels(*c.picture, back, c.picture->pixels)) c.note = "PIXELS DIFFER";
    // libtiff writes the same layout: the module's strips, the same coding.
    uint32_t rowsPerStrip = 0, strips = 0;
    describeWithLibtiff(c.path, &rowsPerStrip, &strips);
    c.layout.rowsPerStrip = rowsPerStrip;
    if (!writeWithLibtiff(c.libtiffPath, *c.picture, c.layout)) c.skip = "libtiff could not write the page";
    c.oursSize = fileSize(c.path);
    c.libtiffSize = fileSize(c.libtiffPath);
}

// Collects the runs and prints nothing but a dot per benchmark.
class TableReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                errors[run.run_name.function_name] = run.error_message;
                continue;
            }
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "best") continue;
            if (!aggregate && run.repetitions > 1) continue;
            const double seconds = run.GetAdjustedRealTime();  // per iteration, in seconds (kSecond)
            secondsPerIteration[run.run_name.function_name] = seconds;
        }
        std::fputc('.', stderr);
        std::fflush(stderr);
    }
    std::map<std::string, double> secondsPerIteration;
    std::map<std::string, std::string> errors;
};

// The fastest repetition: on a shared machine the others measure the
// neighbours as much as the code.
double bestOf(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

void registerSide(const Case& c, const std::string& side, std::function<bool()> once) {
    const uint64_t bytes = c.bytes();
    benchmark::RegisterBenchmark((c.name() + "/" + side).c_str(),
                                 [once, bytes](benchmark::State& state) {
                                     for (auto _ : state) {
                                         if (!once()) {
                                             state.SkipWithError("failed");
                                             break;
                                         }
                                     }
                                     state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
                                 })
        ->UseRealTime()
        ->Unit(benchmark::kSecond)
        ->ComputeStatistics("best", bestOf);
}

std::string ratioText(double r, int digits = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, r);
    return text;
}

}  // namespace
}  // namespace vxbench

int main(int argc, char** argv) {
    using namespace vxbench;
    quietLibtiff();

    // Defaults that keep the run under two minutes; any flag given wins.
    std::vector<char*> args(argv, argv + argc);
    std::string corpus = VXBENCH_CORPUS_DIR;
    std::string filter;
    std::vector<std::string> defaults = {"--benchmark_min_time=0.2", "--benchmark_repetitions=5",
                                         "--benchmark_report_aggregates_only=true"};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--corpus=", 0) == 0) corpus = a.substr(9);
        if (a.rfind("--benchmark_filter=", 0) == 0) filter = a.substr(19);
        for (std::string& d : defaults)
            if (!d.empty() && a.rfind(d.substr(0, d.find('=') + 1), 0) == 0) d.clear();
    }
    std::vector<std::string> keep;
    for (std::string& d : defaults)
        if (!d.empty()) keep.push_back(d);
    std::vector<char*> all;
    for (char* a : args)
        if (std::string(a).rfind("--corpus=", 0) != 0) all.push_back(a);
    for (std::string& d : keep) all.push_back(&d[0]);
    int allCount = static_cast<int>(all.size());
    benchmark::Initialize(&allCount, all.data());

    struct stat st;
    if (corpus.empty() || stat(corpus.c_str(), &st) != 0) corpus.clear();
    char dirTemplate[] = "/dev/shm/vxtiff-bench-XXXXXX";
    const char* made = mkdtemp(dirTemplate);
    if (!made) {
        std::fprintf(stderr, "cannot make a directory under /dev/shm\n");
        return 1;
    }
    const std::string dir = made;

    std::fprintf(stderr, "making the inputs ...\n");
    const Picture photo = makePhotograph(corpus);
    const Picture text = makeTextPage();
    const Picture dithered = makeDitheredPage(photo);

    std::vector<std::unique_ptr<Case>> cases;
    auto add = [&](const std::string& op, const std::string& codec, const std::string& input, const Picture& p,
                   PageLayout layout, int32_t format, double target) {
        auto c = std::make_unique<Case>();
        c->operation = op;
        c->codec = codec;
        c->input = input;
        c->picture = &p;
        c->layout = layout;
        c->format = format;
        c->target = target;
        const std::string stem = dir + "/" + op + "-" + std::to_string(cases.size());
        c->path = stem + (op == "save" ? "-vxtiff.tif" : ".tif");
        c->libtiffPath = stem + "-libtiff.tif";
        cases.push_back(std::move(c));
    };
    auto layout = [](uint16_t compression, uint16_t predictor = 1, uint32_t g3 = 0) {
        PageLayout l;
        l.compression = compression;
        l.predictor = predictor;
        l.group3Options = g3;
        return l;
    };
    add("load", "none", "photo", photo, layout(1), 0, 0);
    add("load", "PackBits", "photo", photo, layout(32773), 0, 1.0);
    add("load", "LZW", "photo", photo, layout(5), 0, 2.0);
    add("load", "LZW+predictor", "photo", photo, layout(5, 2), 0, 2.0);
    // Both sides decode these with the same libraries, so only the overhead
    // around them is compared.
    add("load", "Deflate", "photo", photo, layout(8), 0, 1.0);
    add("load", "Deflate+predictor", "photo", photo, layout(8, 2), 0, 1.0);
    add("load", "JPEG", "photo", photo, layout(7), 0, 1.0);
    // The same pixels in 16-bit samples: within 1.2 x of the 8-bit loads.
    auto wide = [&](uint16_t predictor) {
        PageLayout l = layout(5, predictor);
        l.sampleBits = 16;
        return l;
    };
    add("load", "LZW-16bit", "photo", photo, wide(1), 0, 0);
    add("load", "LZW+predictor-16bit", "photo", photo, wide(2), 0, 0);
    for (const auto& page : {std::make_pair("text", &text), std::make_pair("dithered", &dithered)}) {
        add("load", "MH", page.first, *page.second, layout(2), 0, 1.5);
        add("load", "G3-1D", page.first, *page.second, layout(3), 0, 1.5);
        add("load", "G3-2D", page.first, *page.second, layout(3, 1, 1), 0, 1.5);
        add("load", "G4", page.first, *page.second, layout(4), 0, 1.5);
    }
    add("save", "none", "photo", photo, layout(1), FMT_TIF, 0);
    add("save", "PackBits", "photo", photo, layout(32773), FMT_TIF_PACKBITS, 1.5);
    add("save", "LZW", "photo", photo, layout(5), FMT_TIF_LZW, 1.5);
    for (const auto& page : {std::make_pair("text", &text), std::make_pair("dithered", &dithered)}) {
        add("save", "MH", page.first, *page.second, layout(2), FMT_CCITT, 0);
        add("save", "G3-1D", page.first, *page.second, layout(3), FMT_CCITT_G3_1D, 0);
        add("save", "G3-2D", page.first, *page.second, layout(3, 1, 1), FMT_CCITT_G3_2D, 0);
        add("save", "G4", page.first, *page.second, layout(4), FMT_CCITT_G4, 2.0);
    }

    std::fprintf(stderr, "checking the module's results ...\n");
    // Cases the filter leaves out are not prepared either (quicker, and a
    // profile then shows only what is timed).
    const std::regex wanted(filter.empty() ? std::string(".") : filter);
    for (auto& owned : cases) {
        Case& c = *owned;
        if (!std::regex_search(c.name() + "/vxtiff", wanted) && !std::regex_search(c.name() + "/libtiff", wanted)) {
            c.skip = "left out by the filter";
            continue;
        }
        if (c.operation == "load")
            prepareLoad(c);
        else
            prepareSave(c);
        if (!c.skip.empty()) {
            std::fprintf(stderr, "  skipped %s: %s\n", c.name().c_str(), c.skip.c_str());
            continue;
        }
        Case* p = &c;
        if (c.operation == "load") {
            auto host = std::make_shared<HostBitmap>();
            auto rows = std::make_shared<std::vector<uint8_t>>();
            registerSide(c, "vxtiff", [p, host] { return loadWithModule(p->path, p->picture->bits, *host) == 1; });
            registerSide(c, "libtiff", [p, rows] { return readWithLibtiff(p->path, *rows); });
        } else {
            registerSide(c, "vxtiff", [p] { return saveWithModule(p->path, *p->picture, p->format) == 1; });
            registerSide(c, "libtiff", [p] { return writeWithLibtiff(p->libtiffPath, *p->picture, p->layout); });
        }
    }

    // The floor for an uncompressed load: one copy of the same bytes.
    const Case& plain = *cases[0];
    auto fileBytes = std::make_shared<std::vector<uint8_t>>(readFile(plain.path));
    auto copyTarget = std::make_shared<std::vector<uint8_t>>(plain.bytes());
    const uint64_t plainBytes = plain.bytes();
    const size_t pixelStart = fileBytes->size() >= plainBytes ? 8 : 0;  // libtiff puts the pixels after the header
    benchmark::RegisterBenchmark("reference/memcpy", [=](benchmark::State& state) {
        for (auto _ : state) {
            std::memcpy(copyTarget->data(), fileBytes->data() + pixelStart,
                        std::min<size_t>(plainBytes, fileBytes->size() - pixelStart));
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(plainBytes) * state.iterations());
    })->UseRealTime()->Unit(benchmark::kSecond)->ComputeStatistics("best", bestOf);

    std::fprintf(stderr, "timing ");
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fprintf(stderr, "\n");

    auto rate = [&](const std::string& name, uint64_t bytes) {
        auto it = reporter.secondsPerIteration.find(name);
        if (it == reporter.secondsPerIteration.end() || it->second <= 0) return 0.0;
        return static_cast<double>(bytes) / it->second / 1e6;
    };

    std::printf("\nInputs: photo %dx%d RGB (%s); text %dx%d bilevel (%s); dithered %dx%d bilevel (%s)\n",
                photo.width, photo.height, photo.origin.c_str(), text.width, text.height, text.origin.c_str(),
                dithered.width, dithered.height, dithered.origin.c_str());
    std::printf("MB/s = 10^6 bytes of pixels per second (decoded bytes on loads, source bytes on saves), "
                "best of the repetitions, wall time, one thread.\n\n");
    std::printf("%-24s %11s %12s %7s %8s %10s  %s\n", "case", "vxtiff MB/s", "libtiff MB/s", "ratio", "target",
                "heap KiB", "note");
    std::printf("%s\n", std::string(96, '-').c_str());
    double plainRate = 0;
    for (auto& owned : cases) {
        Case& c = *owned;
        if (!c.skip.empty()) {
            std::printf("%-24s %11s %12s %7s %8s %10s  skipped: %s\n", c.name().c_str(), "-", "-", "-",
                        c.target > 0 ? (">=" + ratioText(c.target)).c_str() : "", "", c.skip.c_str());
            continue;
        }
        c.oursRate = rate(c.name() + "/vxtiff", c.bytes());
        c.libtiffRate = rate(c.name() + "/libtiff", c.bytes());
        if (&c == cases[0].get()) plainRate = c.oursRate;
        const double ratio = c.libtiffRate > 0 ? c.oursRate / c.libtiffRate : 0;
        std::string target;
        if (c.target > 0) target = ">=" + ratioText(c.target) + (ratio >= c.target ? " ok" : " NO");
        std::string note = c.note;
        if (c.operation == "save" && c.libtiffSize > 0) {
            if (!note.empty()) note += "; ";
            note += "size " + ratioText(static_cast<double>(c.oursSize) / static_cast<double>(c.libtiffSize), 3) +
                    " of libtiff's";
        }
        auto err = reporter.errors.find(c.name() + "/vxtiff");
        if (err != reporter.errors.end()) note += " vxtiff failed while timed";
        const std::string heap = c.operation == "load" ? std::to_string((c.heapBytes + 1023) / 1024) : "";
        std::printf("%-24s %11.1f %12.1f %7.2f %8s %10s  %s\n", c.name().c_str(), c.oursRate, c.libtiffRate, ratio,
                    target.c_str(), heap.c_str(), note.c_str());
    }
    const double copyRate = rate("reference/memcpy", plainBytes);
    std::printf("%s\n", std::string(96, '-').c_str());
    if (copyRate > 0 && plainRate > 0) {
        std::printf("reference: memcpy of the same pixel bytes %.1f MB/s; load/none ÷ memcpy = %.2f (target >= 0.50%s)\n",
                    copyRate, plainRate / copyRate, plainRate / copyRate >= 0.5 ? " ok" : " NO");
    }
    std::printf("heap KiB: the module's heap in use beyond the host's bitmap, largest seen at a row callback.\n");

    for (auto& owned : cases) {
        unlink(owned->path.c_str());
        unlink(owned->libtiffPath.c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
