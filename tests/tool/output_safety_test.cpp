// What the tool's outputs survive: a disk that fills up, a run killed at any
// moment, and runs writing the same file at once. The user's old file must
// read in libtiff as before (or hold the whole new result), and exit 0 only
// when the output is what was asked.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "picture.h"
#include "picture_file.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "tool_runner.h"

namespace {

using tooltest::startTool;
using tooltest::waitTool;


// Builds a page in memory with one byte for each pixel. Values step by 7 and wrap at 256, so seed
// 1 gives 1, 8, 15; another seed shifts the whole pattern, which lets a swapped or repeated page
// show up when rendered pages are compared.
vxtest::TiffPage greyPage(uint32_t width, uint32_t height, uint16_t compression, uint8_t seed) {
    vxtest::TiffPage p;
    p.width = width;
    p.height = height;
    p.compression = compression;
    p.data.resize(size_t(width) * height);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = uint8_t(i * 7 + seed);
    return p;
}

// The user's file: three small pages libtiff wrote.
void writeOldFile(const std::string& path) {
    // The sizes, seeds and compressions all differ, so no page can stand in for another.
    // ASSERT_TRUE returns from this helper only: after a failure the calling test is marked failed
    // but still runs on.
    ASSERT_TRUE(vxtest::writeTiff(path, {greyPage(16, 12, COMPRESSION_LZW, 1), greyPage(10, 8, COMPRESSION_PACKBITS, 2),
                                         greyPage(20, 5, COMPRESSION_NONE, 3)}));
}

// Noise, so that no format's compression makes it small.
vxhost::Picture noisePicture(int32_t width, int32_t height, uint32_t seed) {
    vxhost::Picture p;
    // EXPECT_TRUE rather than ASSERT_TRUE, because the ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(vxhost::makePicture(p, width, height, vxhost::PixelKind::Rgb));
    // makePicture has already sized the buffer, and the noise replaces it at the same length, so
    // pixels still fits width and height.
    p.pixels = vxtest::randomBytes(p.pixels.size(), seed);
    return p;
}

// An 8 x 4 picture of one colour, small enough to write quickly and recognisable by that colour
// alone once libtiff has rendered it.
vxhost::Picture flatPicture(uint8_t red, uint8_t green, uint8_t blue) {
    vxhost::Picture p;
    EXPECT_TRUE(vxhost::makePicture(p, 8, 4, vxhost::PixelKind::Rgb));
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = red;
        p.pixels[i + 1] = green;
        p.pixels[i + 2] = blue;
    }
    return p;
}


// Every page as libtiff renders it (an empty entry for a page it cannot read).
std::vector<std::vector<uint8_t>> allPages(const std::string& path) {
    std::vector<std::vector<uint8_t>> pages;
    vxtest::LibtiffDiagnostics quiet;
    // Pages count from 1 here, and the directory count is taken once before the loop. An
    // unreadable page still takes its place in the result, so positions and the total stay
    // comparable between two calls.
    for (int page = 1, n = vxtest::directoryCount(path); page <= n; ++page) pages.push_back(vxtest::readRgba(path, page));
    return pages;
}

// Names in the folder, hidden ones included (a temporary file left behind).
std::set<std::string> folderNames(const std::string& dir) {
    // A set, because directory_iterator gives names in no fixed order; two listings can then be
    // compared directly.
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Turns a captured stderr file into a string so that the tests can search the message.
std::string fileText(const std::string& file) {
    std::vector<uint8_t> bytes = vxtest::readFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// Each case puts the old TIFF back, runs the tool with a limit too small for the result, and
// expects exit code 1, a single line naming the output, and the earlier contents still there.
TEST(OutputSafety, AFullDiskLeavesTheOldFileAsItWas) {
    REQUIRE_TOOL();
    vxtest::TempDir dir, logs;
    std::string error;
    // 200 x 200 RGB noise is 120000 bytes of samples, far above the 16384 allowed to a replacing
    // run.
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("big.ppm"), noisePicture(200, 200, 5), error)) << error;
    // 450 x 450: its PPM outgrows one write buffer.
    vxtest::TiffPage noise = greyPage(450, 450, COMPRESSION_NONE, 0);
    noise.data = vxtest::randomBytes(noise.data.size(), 9);
    ASSERT_TRUE(vxtest::writeTiff(dir.file("big.tif"), {noise}));
    // The first page has only 64 bytes of samples and fits the limit; the second has 202500 and
    // does not, so the failure comes after one page has been handled.
    ASSERT_TRUE(vxtest::writeTiff(dir.file("pages.tif"), {greyPage(8, 8, COMPRESSION_NONE, 4), noise}));
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("old.png"), flatPicture(1, 2, 3), error)) << error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("old.ppm"), flatPicture(4, 5, 6), error)) << error;
    // The names in and out are relative to the test folder. The append flag must match the
    // presence of --append in options, since it picks both the size limit and the checks made
    // afterwards.
    struct Case {
        const char* name;
        const char* in;
        const char* out;
        std::vector<std::string> options;
        bool append;
    } cases[] = {
        {"TIFF replaced", "big.ppm", "old.tif", {"--format", "lzw"}, false},
        {"TIFF replaced from a TIFF", "big.tif", "old.tif", {"--format", "packbits"}, false},
        {"TIFF made new", "big.ppm", "new.tif", {}, false},
        {"PNG replaced", "big.tif", "old.png", {}, false},
        {"PPM replaced", "big.tif", "old.ppm", {}, false},
        {"PGM made new, smaller than a write buffer", "big.tif", "new.pgm", {}, false},
        {"TIFF appended", "big.ppm", "old.tif", {"--format", "none", "--append"}, true},
        {"TIFF appended, fax", "big.tif", "old.tif", {"--format", "g3", "--append"}, true},
        // The second page fails: the first must not reach OUT either.
        {"TIFF pages replaced", "pages.tif", "old.tif", {}, false},
        {"TIFF pages appended", "pages.tif", "old.tif", {"--append"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for every case, so that one case's damage cannot pass into the next one's
        // starting state.
        writeOldFile(dir.file("old.tif"));
        const std::string out = dir.file(c.out);
        const std::vector<uint8_t> before = vxtest::readFile(out);
        // Read from old.tif whatever the output is; the value is used only by the append cases,
        // whose output is old.tif.
        const std::vector<std::vector<uint8_t>> pagesBefore = allPages(dir.file("old.tif"));
        // Listed after old.tif is written and before the run, so any difference comes from the
        // tool.
        const std::set<std::string> namesBefore = folderNames(dir.path());
        std::vector<std::string> args = {"convert", dir.file(c.in), out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Room for the old file and a little more, not for the new page.
        const unsigned long long limit = c.append ? before.size() + 256 : 16384;
        // The log lives in a folder of its own; in dir it would appear as a new name and fail the
        // comparison of folder listings.
        const std::string err = logs.file("stderr");
        const int pid = startTool(args, limit, err);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitTool(pid), 1);
        const std::string message = fileText(err);
        EXPECT_NE(message.find(c.out), std::string::npos) << message;
        // The first newline must be the last character, which means exactly one line. With an
        // empty message both sides would equal npos, so the name check above is needed to rule
        // that out.
        EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
        // An append is judged by its rendered pages, which leaves room for other bytes of the file
        // to change. A replacement is held to the exact bytes and to the same folder listing.
        if (c.append) {
            EXPECT_EQ(allPages(out), pagesBefore);
        } else {
            EXPECT_EQ(vxtest::readFile(out), before);  // empty for the new file: none is there
            EXPECT_EQ(folderNames(dir.path()), namesBefore) << "a temporary file or a new file was left";
        }
    }
}

TEST(OutputSafety, AReplacedFileKeepsItsModeAndNothingIsLeftBeside) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    std::string error;
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), flatPicture(9, 9, 9), error)) << error;
    writeOldFile(dir.file("old.tif"));
    // Set explicitly, as chmod ignores the umask; 0640 also differs from the 0644 a new file
    // commonly gets, so a mode that was not carried over shows.
    ASSERT_EQ(chmod(dir.file("old.tif").c_str(), 0640), 0);
    tooltest::ToolRun run = tooltest::runTool({"convert", dir.file("in.ppm"), dir.file("old.tif"), "--format", "lzw"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct stat st;
    ASSERT_EQ(stat(dir.file("old.tif").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission, set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The old file had three pages, so a count of one shows that it was replaced and not added to.
    EXPECT_EQ(vxtest::directoryCount(dir.file("old.tif")), 1);
    EXPECT_EQ(folderNames(dir.path()), (std::set<std::string>{"in.ppm", "old.tif"}));
}

// Kill points spread over one whole run's length, with some jitter.
std::vector<std::chrono::microseconds> killPoints(std::chrono::microseconds whole, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::chrono::microseconds> points;
    constexpr int kPoints = 8;
    for (int i = 0; i < kPoints; ++i) {
        std::uniform_int_distribution<long long> jitter(0, whole.count() / kPoints);
        // Point i falls in the i-th eighth of the run. With a whole of 80000 us, point 3 is 30000
        // plus a jitter of 0 to 10000.
        points.emplace_back(whole.count() * i / kPoints + jitter(random));
    }
    return points;
}

// Times one undisturbed run, then repeats it with SIGKILL at eight points for replacing and for
// appending. After each kill the file must hold the old contents or the complete new page.
TEST(OutputSafety, AKilledRunLeavesTheOldFileOrTheWholeNewResult) {
    REQUIRE_TOOL();
    vxtest::TempDir dir;
    std::string error;
    const vxhost::Picture picture = noisePicture(400, 300, 11);
    ASSERT_TRUE(vxhost::writePictureFile(dir.file("in.ppm"), picture, error)) << error;
    // The picture in the layout of readRgba's result, with an opaque alpha of 255 after each RGB
    // triple, so pages can be compared whole.
    std::vector<uint8_t> pictureRgba;
    for (size_t i = 0; i < picture.pixels.size(); i += 3)
        pictureRgba.insert(pictureRgba.end(), {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], 255});
    writeOldFile(dir.file("old.tif"));
    const std::vector<uint8_t> oldBytes = vxtest::readFile(dir.file("old.tif"));
    const std::vector<std::vector<uint8_t>> oldPages = allPages(dir.file("old.tif"));
    // The append check below slices off the first three pages, so the count has to be settled
    // here.
    ASSERT_EQ(oldPages.size(), 3u);

    for (bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const std::string out = dir.file("out.tif");
        std::vector<std::string> args = {"convert", dir.file("in.ppm"), out, "--format", "lzw"};
        if (append) args.push_back("--append");
        // One whole run gives the length of the window to kill in.
        vxtest::writeFile(out, oldBytes);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(waitTool(startTool(args)), 0);
        const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

        for (std::chrono::microseconds at : killPoints(whole, append ? 2 : 1)) {
            SCOPED_TRACE("killed after " + std::to_string(at.count()) + " us");
            // The previous run may have finished and changed the file, so each kill starts again
            // from the old bytes.
            vxtest::writeFile(out, oldBytes);
            const int pid = startTool(args);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(at);
            // The run may already be over, since the last points lie near its full length; the
            // exit code can then still be 0.
            kill(pid, SIGKILL);
            const int exitCode = waitTool(pid);
            std::vector<std::vector<uint8_t>> pages = allPages(out);
            // Appending must end with 3 + 1 pages, replacing with 0 + 1; in both cases the last
            // one must match the picture exactly.
            const size_t oldCount = append ? oldPages.size() : 0;
            const bool newResult = pages.size() == oldCount + 1 && pages.back() == pictureRgba;
            if (append) {
                // Must stop the test on failure, because the next line takes an iterator three
                // pages in.
                ASSERT_GE(pages.size(), oldPages.size());
                EXPECT_EQ(std::vector<std::vector<uint8_t>>(pages.begin(), pages.begin() + 3), oldPages);
                EXPECT_TRUE(pages.size() == oldPages.size() || newResult) << pages.size() << " pages";
            } else {
                EXPECT_TRUE(vxtest::readFile(out) == oldBytes || newResult);
            }
            // Success is stricter than survival: with exit code 0 the old contents alone are no
            // longer acceptable.
            if (exitCode == 0) {
                EXPECT_TRUE(newResult) << "a finished run did not write the whole page";
            }
        }
    }
}

// Starts twenty appends to one file together and checks that every run's page arrives once, behind
// any pages already there.
TEST(OutputSafety, ConcurrentAppendsAllLand) {
    REQUIRE_TOOL();
    constexpr int kRuns = 20;
    vxtest::TempDir dir;
    std::string error;
    std::set<std::vector<uint8_t>> expected;
    for (int i = 0; i < kRuns; ++i) {
        // With i up to 19 the channels reach at most 228, 255 and 95, so nothing wraps and every
        // run has its own colour. The expected set relies on that, as equal pages would merge into
        // one.
        const vxhost::Picture p = flatPicture(uint8_t(i * 12), uint8_t(255 - i * 12), uint8_t(i * 5));
        ASSERT_TRUE(vxhost::writePictureFile(dir.file("in" + std::to_string(i) + ".ppm"), p, error)) << error;
        std::vector<uint8_t> rgba;
        for (size_t k = 0; k < p.pixels.size(); k += 3)
            rgba.insert(rgba.end(), {p.pixels[k], p.pixels[k + 1], p.pixels[k + 2], 255});
        expected.insert(rgba);
    }
    // Onto a file that has pages, and onto one that does not exist yet.
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "existing file" : "no file yet");
        const std::string out = dir.file(existing ? "pages.tif" : "fresh.tif");
        std::vector<std::vector<uint8_t>> oldPages;
        if (existing) {
            writeOldFile(out);
            oldPages = allPages(out);
        }
        std::vector<int> pids;
        // All runs are started before the first wait, so that they compete for the file.
        for (int i = 0; i < kRuns; ++i)
            pids.push_back(startTool({"convert", dir.file("in" + std::to_string(i) + ".ppm"), out, "--append"}));
        for (int pid : pids) EXPECT_EQ(waitTool(pid), 0);

        vxtest::LibtiffDiagnostics diagnostics;
        std::vector<std::vector<uint8_t>> pages = allPages(out);
        EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
        // The exact count, 23 or 20, works with the set comparison below: twenty new pages holding
        // twenty different colours leave no room for a duplicate. It also keeps the iterators
        // below in range.
        ASSERT_EQ(pages.size(), oldPages.size() + kRuns);
        EXPECT_EQ(std::vector<std::vector<uint8_t>>(pages.begin(), pages.begin() + oldPages.size()), oldPages);
        // Compared as a set, because the order in which the runs get their turn is not fixed.
        EXPECT_EQ(std::set<std::vector<uint8_t>>(pages.begin() + oldPages.size(), pages.end()), expected);
    }
}

}  // namespace
