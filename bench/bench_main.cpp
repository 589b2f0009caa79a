// Side-by-side benchmarks: each case loads or saves the same picture with the
// module (through its exports, as a host calls them) and with libtiff (its
// strip calls), in alternating rounds of the same run, and one table shows
// both rates and the median of their per-round ratios with its spread. Rates
// count decoded pixel bytes (loads) or source bytes (saves).
//
// Files live on tmpfs (/dev/shm) for both sides, so neither pays for a disk.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_floor.h"
#include "bench_inputs.h"
#include "bench_libtiff.h"
#include "bench_module.h"
#include "bench_rounds.h"
#include "vxtiff/vxtiff.h"

namespace vxbench {
namespace {

// The wanted ratio to libtiff of each kind of case; the first entry that
// matches wins, and an empty input matches every input.
struct Goal {
    const char* operation;
    const char* codec;
    const char* input;
    double ratio;
};

constexpr Goal kLibtiffGoals[] = {
    {"load", "LZW", "", 1.5},
    {"load", "LZW-16bit", "", 1.5},
    {"load", "LZW+predictor", "", 1.8},
    {"load", "LZW+predictor-16bit", "", 1.8},
    {"load", "Deflate", "", 1.0},
    {"load", "Deflate+predictor", "", 1.0},
    {"load", "JPEG", "", 1.0},
    {"load", "MH", "", 1.5},
    {"load", "G3-1D", "dithered", 1.5},
    {"load", "G3-2D", "dithered", 1.5},
    {"load", "G4", "dithered", 1.5},
    {"load", "G3-1D", "", 2.0},
    {"load", "G3-2D", "", 2.0},
    {"load", "G4", "", 2.0},
    {"save", "PackBits", "", 1.5},
    {"save", "LZW", "", 2.0},
    {"save", "MH", "", 1.5},
    {"save", "G4", "", 2.0},
};

// Uncompressed and PackBits loads: at most 1.1 x the time of the read floor.
constexpr double kFloorGoal = 1.0 / 1.1;
// 16-bit loads: at most 1.2 x the time of the 8-bit load of the same pixels.
constexpr double kNarrowGoal = 1.0 / 1.2;

double goalFor(const std::string& operation, const std::string& codec, const std::string& input) {
    for (const Goal& g : kLibtiffGoals)
        if (operation == g.operation && codec == g.codec && (g.input[0] == '\0' || input == g.input)) return g.ratio;
    return 0;
}

// What a case's vxtiff side is also set against, besides libtiff.
// REFERENCE_SELF times the module against itself: how far from 1 the method
// alone puts a ratio on this machine.
enum Reference { REFERENCE_LIBTIFF, REFERENCE_FLOOR, REFERENCE_NARROW, REFERENCE_SELF };

constexpr const char* kReferenceNames[] = {"libtiff", "read floor", "vxtiff 8-bit", "vxtiff again"};

struct Case {
    std::string operation;  // "load" or "save"
    std::string codec;
    std::string input;
    const Picture* picture = nullptr;
    const Picture* delivered = nullptr;  // loads: what the host receives, when not what libtiff decodes
    PageLayout layout;      // loads: how the input file is stored
    int32_t format = 0;     // saves: the module's format id
    std::vector<Reference> references{REFERENCE_LIBTIFF};
    std::string path;         // loads: the input; saves: the module's output
    std::string libtiffPath;  // saves: libtiff's output
    std::string narrowPath;   // 16-bit loads: the same pixels in 8-bit samples
    std::string skip;         // why the case was not run
    std::string note;
    size_t heapBytes = 0;
    off_t oursSize = 0, libtiffSize = 0;

    std::string name() const { return operation + "/" + codec + "/" + input; }
    uint64_t bytes() const { return static_cast<uint64_t>(picture->rowBytes()) * picture->height; }
};

off_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Bilevel pages compare as WhiteIsZero whatever the writer chose.
void normaliseBilevel(PageBuffer& rows, uint16_t photometric) {
    if (photometric == 1)
        for (size_t i = 0; i < rows.size; ++i) rows.data[i] = static_cast<uint8_t>(~rows.data[i]);
}

// Both hold the picture's rows packed. Bits past the width in the last byte
// of each row carry nothing.
bool samePixels(const Picture& picture, const uint8_t* a, const uint8_t* b) {
    const uint32_t rowBytes = picture.rowBytes();
    const uint32_t tailBits = static_cast<uint32_t>(picture.width * picture.bits) % 8;
    const uint8_t tailMask = tailBits ? static_cast<uint8_t>(0xFF00 >> tailBits) : 0xFF;
    for (int32_t y = 0; y < picture.height; ++y) {
        const uint8_t* p = a + static_cast<size_t>(y) * rowBytes;
        const uint8_t* q = b + static_cast<size_t>(y) * rowBytes;
        if (std::memcmp(p, q, rowBytes - 1) != 0) return false;
        if ((p[rowBytes - 1] ^ q[rowBytes - 1]) & tailMask) return false;
    }
    return true;
}

// Writes the input, checks the module's result once, outside the timing, and
// measures its heap.
void prepareLoad(Case& c) {
    if (!writeWithLibtiff(c.path, *c.picture, c.layout)) {
        c.skip = "libtiff could not write the input";
        return;
    }
    if (!c.narrowPath.empty()) {
        PageLayout narrow = c.layout;
        narrow.sampleBits = 8;
        if (!writeWithLibtiff(c.narrowPath, *c.picture, narrow)) {
            c.skip = "libtiff could not write the 8-bit input";
            return;
        }
    }
    PageBuffer decoded;
    if (!readWithLibtiff(c.path, decoded)) {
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
    const Picture& delivered = c.delivered ? *c.delivered : *c.picture;
    const bool asDecoded = !c.delivered && c.layout.sampleBits != 16;
    const size_t bytes = static_cast<size_t>(delivered.rowBytes()) * delivered.height;
    const uint8_t* expected = asDecoded ? decoded.data : delivered.pixels.data();
    const std::vector<uint8_t> got = packedRows(host, delivered.rowBytes());
    if (host.rowsStored < delivered.height || (asDecoded && decoded.size != bytes) ||
        !samePixels(delivered, got.data(), expected))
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
    PageBuffer back;
    uint16_t photometric = 0;
    if (!readWithLibtiff(c.path, back, &photometric)) {
        c.skip = "libtiff cannot read the module's file";
        return;
    }
    if (c.picture->bits == 1) normaliseBilevel(back, photometric);
    if (back.size != c.picture->pixels.size() || !samePixels(*c.picture, back.data, c.picture->pixels.data()))
        c.note = "PIXELS DIFFER";
    // libtiff writes the same layout: the module's strips, the same coding.
    uint32_t rowsPerStrip = 0, strips = 0;
    describeWithLibtiff(c.path, &rowsPerStrip, &strips);
    c.layout.rowsPerStrip = rowsPerStrip;
    if (!writeWithLibtiff(c.libtiffPath, *c.picture, c.layout)) c.skip = "libtiff could not write the page";
    c.oursSize = fileSize(c.path);
    c.libtiffSize = fileSize(c.libtiffPath);
}

// The contenders of a case, vxtiff first, then one for each reference. Their
// buffers live as long as the contenders.
std::vector<Contender> contendersOf(const Case& c) {
    std::vector<Contender> contenders;
    const Case* p = &c;
    if (c.operation == "save") {
        contenders.push_back({"vxtiff", [p] { return saveWithModule(p->path, *p->picture, p->format) == 1; }});
        contenders.push_back({"libtiff", [p] { return writeWithLibtiff(p->libtiffPath, *p->picture, p->layout); }});
        return contenders;
    }
    auto host = std::make_shared<HostBitmap>();
    contenders.push_back({"vxtiff", [p, host] { return loadWithModule(p->path, p->picture->bits, *host) == 1; }});
    for (Reference r : c.references) {
        const std::string name = kReferenceNames[r];
        if (r == REFERENCE_LIBTIFF) {
            auto rows = std::make_shared<PageBuffer>();
            contenders.push_back({name, [p, rows] { return readWithLibtiff(p->path, *rows); }});
        } else if (r == REFERENCE_FLOOR) {
            auto floor = std::make_shared<ReadFloor>(makeReadFloor(c.bytes()));
            contenders.push_back({name, [p, floor] { return readFloor(p->path, *floor); }});
        } else {
            // Its own host bitmap, as the first contender has.
            const std::string& path = r == REFERENCE_NARROW ? c.narrowPath : c.path;
            auto otherHost = std::make_shared<HostBitmap>();
            contenders.push_back(
                {name, [p, path, otherHost] { return loadWithModule(path, p->picture->bits, *otherHost) == 1; }});
        }
    }
    return contenders;
}

std::string fixed(double value, int digits = 2) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// One line of the table: the case's vxtiff side against one reference.
struct Row {
    std::string name;
    std::string against;
    double oursRate = 0, otherRate = 0;  // MB/s, medians over the rounds
    Spread ratio;
    double goal = 0;
    std::string heap;
    std::string note;
};

double medianRate(const std::vector<double>& seconds, uint64_t bytes) {
    const double s = spreadOf(seconds).median;
    return s > 0 ? static_cast<double>(bytes) / s / 1e6 : 0;
}

void printRow(const Row& row) {
    std::string goal, ratio = "-", quartiles, range;
    if (row.goal > 0) goal = ">=" + fixed(row.goal);
    if (row.ratio.median > 0) {
        ratio = fixed(row.ratio.median);
        quartiles = fixed(row.ratio.q1) + "-" + fixed(row.ratio.q3);
        range = fixed(row.ratio.min) + "-" + fixed(row.ratio.max);
        if (row.goal > 0) goal += row.ratio.median >= row.goal ? " met" : " NOT MET";
    }
    const std::string ours = row.oursRate > 0 ? fixed(row.oursRate, 1) : "-";
    const std::string other = row.otherRate > 0 ? fixed(row.otherRate, 1) : "-";
    std::printf("%-38s %-12s %9s %9s %6s %11s %11s %-13s %8s  %s\n", row.name.c_str(), row.against.c_str(),
                ours.c_str(), other.c_str(), ratio.c_str(), quartiles.c_str(), range.c_str(), goal.c_str(),
                row.heap.c_str(), row.note.c_str());
}

// Runs one case and returns its lines.
std::vector<Row> measure(Case& c, const RoundSettings& settings) {
    std::vector<Row> rows;
    const std::vector<Contender> contenders = contendersOf(c);
    const RoundTimes times = runRounds(contenders, settings);
    std::string note = c.note;
    if (!times.failure.empty()) note += (note.empty() ? "" : "; ") + times.failure + " failed while timed";
    if (c.operation == "save" && c.libtiffSize > 0)
        note += (note.empty() ? "" : "; ") + std::string("size ") +
                fixed(static_cast<double>(c.oursSize) / static_cast<double>(c.libtiffSize), 3) + " of libtiff's";
    for (size_t i = 1; i < contenders.size(); ++i) {
        Row row;
        row.name = i == 1 ? c.name() : "";
        row.against = contenders[i].name;
        const Reference reference = c.references[i - 1];
        row.goal = reference == REFERENCE_LIBTIFF  ? goalFor(c.operation, c.codec, c.input)
                   : reference == REFERENCE_FLOOR  ? kFloorGoal
                   : reference == REFERENCE_NARROW ? kNarrowGoal
                                                   : 0;
        if (times.failure.empty()) {
            row.oursRate = medianRate(times.seconds[0], c.bytes());
            row.otherRate = medianRate(times.seconds[i], c.bytes());
            row.ratio = spreadOf(speedRatios(times, 0, i));
        }
        if (i == 1) {
            row.heap = c.operation == "load" ? std::to_string((c.heapBytes + 1023) / 1024) : "";
            row.note = note;
        }
        rows.push_back(row);
    }
    return rows;
}

struct Arguments {
    std::string corpus = VXBENCH_CORPUS_DIR;
    std::string filter;
    RoundSettings settings;
    bool keepFiles = false;  // leaves the inputs and outputs for a look or a profile
    bool help = false;
    bool ok = true;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* flag) -> const char* {
            const size_t n = std::strlen(flag);
            return arg.compare(0, n, flag) == 0 ? argv[i] + n : nullptr;
        };
        if (const char* v = value("--corpus="))
            a.corpus = v;
        else if (const char* v = value("--filter="))
            a.filter = v;
        else if (const char* v = value("--benchmark_filter="))  // the name it had under Google Benchmark
            a.filter = v;
        else if (const char* v = value("--rounds="))
            a.settings.rounds = std::atoi(v);
        else if (const char* v = value("--slice-ms="))
            a.settings.sliceSeconds = std::atof(v) / 1000.0;
        else if (arg == "--keep-files")
            a.keepFiles = true;
        else if (arg == "--help")
            a.help = true;
        else
            a.ok = false;
    }
    if (a.settings.rounds < 1 || a.settings.sliceSeconds <= 0) a.ok = false;
    return a;
}

}  // namespace
}  // namespace vxbench

int main(int argc, char** argv) {
    using namespace vxbench;
    const Arguments args = parseArguments(argc, argv);
    if (!args.ok || args.help) {
        std::fprintf(args.ok ? stdout : stderr,
                     "usage: vxtiff_bench [--filter=REGEX] [--rounds=N] [--slice-ms=MS] [--corpus=DIR] [--keep-files]\n"
                     "  REGEX picks cases by name (operation/codec/input), e.g. 'load/LZW'\n");
        return args.ok ? 0 : 2;
    }
    std::regex wanted;
    try {
        wanted = std::regex(args.filter.empty() ? std::string(".") : args.filter);
    } catch (const std::regex_error&) {
        std::fprintf(stderr, "--filter: not a regular expression: %s\n", args.filter.c_str());
        return 2;
    }
    quietLibtiff();

    std::string corpus = args.corpus;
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
    const Picture greyPhoto = greyOf(photo);
    const Picture greyAlphaPhoto = withAlphaOf(greyPhoto);
    const Picture rgbaPhoto = withAlphaOf(photo);
    const Picture textScan = greyScanOf(text);
    const Picture textBytes = greyBytesOf(text);
    const Picture graphics = makePaletteGraphics();
    const Picture documentA4 = makeDocumentPage(kA4);
    const Picture documentA4Scan = greyScanOf(documentA4);
    const Picture documentA0 = makeDocumentPage(kA0);
    const std::pair<const char*, const Picture*> inputs[] = {
        {"photo", &photo},
        {"grey-photo", &greyPhoto},
        {"grey+alpha-photo", &greyAlphaPhoto},
        {"rgba-photo", &rgbaPhoto},
        {"text", &text},
        {"text-grey-scan", &textScan},
        {"text-as-8bit", &textBytes},
        {"document-A4", &documentA4},
        {"document-A4-grey-scan", &documentA4Scan},
        {"document-A0", &documentA0},
        {"dithered", &dithered},
        {"palette-graphics", &graphics},
    };

    std::vector<std::unique_ptr<Case>> cases;
    auto add = [&](const std::string& op, const std::string& codec, const std::string& input, const Picture& p,
                   PageLayout layout, int32_t format = 0) -> Case& {
        auto c = std::make_unique<Case>();
        c->operation = op;
        c->codec = codec;
        c->input = input;
        c->picture = &p;
        c->layout = layout;
        c->format = format;
        const std::string stem = dir + "/" + op + "-" + std::to_string(cases.size());
        c->path = stem + (op == "save" ? "-vxtiff.tif" : ".tif");
        c->libtiffPath = stem + "-libtiff.tif";
        cases.push_back(std::move(c));
        return *cases.back();
    };
    auto layout = [](uint16_t compression, uint16_t predictor = 1, uint32_t g3 = 0) {
        PageLayout l;
        l.compression = compression;
        l.predictor = predictor;
        l.group3Options = g3;
        return l;
    };
    add("load", "none", "photo", photo, layout(1)).references = {REFERENCE_LIBTIFF, REFERENCE_FLOOR, REFERENCE_SELF};
    add("load", "PackBits", "photo", photo, layout(32773)).references.push_back(REFERENCE_FLOOR);
    add("load", "LZW", "photo", photo, layout(5));
    // Easy data: long strings of few values, where each code stands for many bytes.
    add("load", "LZW", "text-grey-scan", textScan, layout(5));
    add("load", "LZW", "document-A4-grey-scan", documentA4Scan, layout(5));
    // As scanners often store a page: one strip, which the module decodes a
    // row at a time.
    PageLayout oneStrip = layout(5);
    oneStrip.rowsPerStrip = static_cast<uint32_t>(documentA4Scan.height);
    add("load", "LZW", "document-A4-grey-scan-1strip", documentA4Scan, oneStrip);
    add("load", "LZW", "text-as-8bit", textBytes, layout(5));
    add("load", "LZW", "palette-graphics", graphics, layout(5));
    // The predictor at 1, 2, 3 and 4 bytes a pixel.
    add("load", "LZW+predictor", "grey-photo", greyPhoto, layout(5, 2));
    // The module keeps grey and drops the alpha.
    add("load", "LZW+predictor", "grey+alpha-photo", greyAlphaPhoto, layout(5, 2)).delivered = &greyPhoto;
    add("load", "LZW+predictor", "photo", photo, layout(5, 2));
    add("load", "LZW+predictor", "rgba-photo", rgbaPhoto, layout(5, 2));
    // Both sides decode these with the same libraries, so only the overhead
    // around them is compared.
    add("load", "Deflate", "photo", photo, layout(8));
    add("load", "Deflate+predictor", "photo", photo, layout(8, 2));
    add("load", "JPEG", "photo", photo, layout(7));
    // The same pixels in 16-bit samples, also set against the 8-bit load.
    auto wide = [&](uint16_t predictor) {
        PageLayout l = layout(5, predictor);
        l.sampleBits = 16;
        return l;
    };
    for (uint16_t predictor : {1, 2}) {
        Case& c = add("load", predictor == 1 ? "LZW-16bit" : "LZW+predictor-16bit", "photo", photo, wide(predictor));
        c.references.push_back(REFERENCE_NARROW);
        c.narrowPath = c.path.substr(0, c.path.size() - 4) + "-8bit.tif";
    }
    for (const auto& page : {std::make_pair("text", &text), std::make_pair("document-A4", &documentA4),
                             std::make_pair("dithered", &dithered)}) {
        add("load", "MH", page.first, *page.second, layout(2));
        add("load", "G3-1D", page.first, *page.second, layout(3));
        add("load", "G3-2D", page.first, *page.second, layout(3, 1, 1));
        add("load", "G4", page.first, *page.second, layout(4));
    }
    // A0 pages take a second or more a load: the two codings archives use.
    add("load", "G3-2D", "document-A0", documentA0, layout(3, 1, 1));
    add("load", "G4", "document-A0", documentA0, layout(4));
    add("save", "none", "photo", photo, layout(1), FMT_TIF);
    add("save", "PackBits", "photo", photo, layout(32773), FMT_TIF_PACKBITS);
    add("save", "LZW", "photo", photo, layout(5), FMT_TIF_LZW);
    for (const auto& page : {std::make_pair("text", &text), std::make_pair("dithered", &dithered)}) {
        add("save", "MH", page.first, *page.second, layout(2), FMT_CCITT);
        add("save", "G3-1D", page.first, *page.second, layout(3), FMT_CCITT_G3_1D);
        add("save", "G3-2D", page.first, *page.second, layout(3, 1, 1), FMT_CCITT_G3_2D);
        add("save", "G4", page.first, *page.second, layout(4), FMT_CCITT_G4);
    }

    // Each case is prepared, timed and its files removed before the next, so
    // only one case's files and bitmaps are held at a time.
    std::vector<Row> table;
    for (auto& owned : cases) {
        Case& c = *owned;
        if (!std::regex_search(c.name(), wanted)) continue;
        std::fprintf(stderr, "%-38s", c.name().c_str());
        if (c.operation == "load")
            prepareLoad(c);
        else
            prepareSave(c);
        std::vector<Row> rows;
        if (c.skip.empty()) {
            rows = measure(c, args.settings);
            std::fprintf(stderr, " %s\n", fixed(rows.front().ratio.median).c_str());
        } else {
            Row row;
            row.name = c.name();
            row.against = "-";
            row.goal = goalFor(c.operation, c.codec, c.input);
            row.note = "skipped: " + c.skip;
            rows.push_back(row);
            std::fprintf(stderr, " skipped: %s\n", c.skip.c_str());
        }
        table.insert(table.end(), rows.begin(), rows.end());
        if (args.keepFiles) continue;
        unlink(c.path.c_str());
        unlink(c.libtiffPath.c_str());
        if (!c.narrowPath.empty()) unlink(c.narrowPath.c_str());
    }
    if (args.keepFiles)
        std::fprintf(stderr, "files kept in %s\n", dir.c_str());
    else
        rmdir(dir.c_str());

    std::printf("\nInputs (made at start, the same every run):\n");
    for (const auto& input : inputs)
        std::printf("  %-22s %5d x %-5d %2d-bit  %s\n", input.first, input.second->width, input.second->height,
                    input.second->bits, input.second->origin.c_str());
    std::printf("%d alternating rounds of about %.0f ms a contender. MB/s = 10^6 bytes of pixels per second "
                "(decoded on loads, source on saves), median over the rounds, wall time, one thread.\n",
                args.settings.rounds, args.settings.sliceSeconds * 1000);
    std::printf("ratio = median of the per-round speed ratios vxtiff / against (above 1: vxtiff faster); "
                "q1-q3 their interquartile range, min-max their extremes; the goal is met when the median "
                "reaches it.\n\n");
    std::printf("%-38s %-12s %9s %9s %6s %11s %11s %-13s %8s  %s\n", "case", "against", "vxtiff", "against",
                "ratio", "q1-q3", "min-max", "goal", "heap KiB", "note");
    std::printf("%-38s %-12s %9s %9s\n", "", "", "MB/s", "MB/s");
    std::printf("%s\n", std::string(128, '-').c_str());
    for (const Row& row : table) printRow(row);
    std::printf("%s\n", std::string(128, '-').c_str());
    std::printf("read floor: the file read through the kernel in 128 KiB pieces plus one copy into the page's "
                "rows; its goal is at most 1.1 x its time. vxtiff 8-bit: the module's load of the same pixels "
                "in 8-bit samples; goal at most 1.2 x its time.\n");
    std::printf("heap KiB: the module's heap in use beyond the host's bitmap, largest seen at a row callback.\n");
    return 0;
}
