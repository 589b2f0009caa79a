// Saves that go wrong: host callbacks that fail, bad requests, outputs that
// cannot be made, writes that come back short and allocations that fail.
// Whatever happens, the result says so, the file is closed, the host's
// release runs exactly once when prepare ran, and nothing leaks.
#include <cstdio>

#include <gtest/gtest.h>

#include "frame/thread_state.h"
#include "save_checks.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"
#include "support/tiff_layout.h"

using namespace savetest;
using vxtest::Layout;
using vxtest::LayoutEntry;
using vxtest::LayoutIfd;
using vxtest::readLayout;

namespace {

// Runs each test with its own temporary directory and puts both fault switches back afterwards.
// The write limit and the allocation fault are set through global calls, not through the request,
// so one left armed would carry over into later saves.
class SaveFailure : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no save runs without a thread
    // state.
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
    void TearDown() override {
        // The two switches have different off values: -1 lifts the write limit, because 0 would
        // mean that the very first byte fails. Allocations are counted from 1, so 0 is free to
        // mean none.
        kernelTestFailWritesAfter(-1);
        kernelTestFailAllocation(0);
    }
    vxtest::TempDir dir;
};

// Tests existence by opening for reading, so a file that cannot be opened counts as absent.
bool fileExists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

// A scenario: one save, possibly appended to a file libtiff wrote first.
struct Scenario {
    const char* name;
    int32_t format, bits;
    PaletteKind kind;
    // Also moves the save to page 2, since the file prepared beforehand holds one page.
    bool appendToMotorola;
    // Brings in the extra tag as well as the comment table.
    bool withComments;
};

// Shared by the short-write and the allocation test. A new row is costly in the first of them,
// which repeats the save for each additional byte it is allowed to write.
const Scenario kScenarios[] = {
    {"uncompressed palette", 3, 8, PaletteKind::Colour, false, false},
    {"LZW RGB", 17, 24, PaletteKind::Colour, false, false},
    {"PackBits bilevel", 87, 1, PaletteKind::BlackFirst, false, false},
    {"CMYK 32", 85, 32, PaletteKind::Colour, false, false},
    {"PackBits YCbCr", 95, 24, PaletteKind::Colour, false, false},
    {"Modified Huffman", 25, 1, PaletteKind::WhiteFirst, false, false},
    {"Group 3 2D", 28, 1, PaletteKind::WhiteFirst, false, false},
    {"Group 4", 29, 1, PaletteKind::BlackFirst, false, false},
    {"EXIF with comments", 96, 24, PaletteKind::Colour, false, true},
    {"appended LZW palette", 17, 4, PaletteKind::Colour, true, true},
    {"appended PackBits", 87, 24, PaletteKind::Colour, true, false},
};

// What one save needs, kept together because the request may point at the comments and extra tag
// beside it. It is filled in place and must outlive fltSave; a copy would still point into the
// original.
struct Fixture {
    SaveHost host;
    CommentTable comments{};
    uint32_t extraValues[3] = {7, 8, 9};
    ExtraTag extra{33000, 4, 3, extraValues};
    SaveRequest request{};
};

// These values have static storage, so the pointers put in the comment table stay valid for the
// whole run.
const char kArtist[] = "someone";
const char kDate[] = "2024:01:02 03:04:05";
// A numerator and a denominator, 8 bytes together, standing for 1/60.
const int32_t kExposure[2] = {1, 60};
const char kLatitudeRef[] = "S";

// Brings both the file and the fixture to their starting state, so it runs again before each
// attempt. It returns void because ASSERT_TRUE needs that; a failure there leaves this helper but
// does not by itself stop the caller.
void prepareScenario(const Scenario& s, const std::string& path, Fixture& f) {
    if (s.appendToMotorola) {
        vxtest::TiffPage page;
        page.width = 9;
        page.height = 4;
        // 9 x 4 pixels at one byte each make the 36 bytes.
        page.data = vxtest::randomBytes(36, 1);
        ASSERT_TRUE(vxtest::writeTiff(path, {page}, true));
    } else {
        // Clears away what the attempt before left, such as a file cut short by a failed write.
        std::remove(path.c_str());
    }
    f.host.paletteKind = s.kind;
    // The odd width makes rows end inside a byte at low depths: 13 pixels take 2 bytes at 1 bit
    // and 7 bytes at 4 bits. expectCompletePage repeats the 13 and 9, so change them together.
    f.host.setPicture(makePicture(13, 9, 3, true));
    f.request = makeRequest(f.host, path, s.format, s.bits);
    if (s.appendToMotorola) f.request.options.pageNumber = 2;
    if (s.withComments) {
        f.comments.values[0] = kArtist;
        // sizeof an array counts the closing NUL, so this text is 8 bytes long, not 7.
        f.comments.lengths[0] = sizeof kArtist;
        f.comments.values[22] = kDate;
        f.comments.lengths[22] = sizeof kDate;
        f.comments.values[34] = kExposure;
        f.comments.lengths[34] = sizeof kExposure;
        f.comments.values[42] = kLatitudeRef;
        f.comments.lengths[42] = sizeof kLatitudeRef;
        f.request.comments = &f.comments;
        f.request.extraTag = &f.extra;
    }
}

// The written page is whole: libtiff reads it without error and finds the
// host's samples.
void expectCompletePage(const Scenario& s, const std::string& path, const Fixture& f) {
    const int page = s.appendToMotorola ? 2 : 1;
    const PageFacts facts = readFacts(path, page);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.errors, 0) << facts.lastDiagnostic;
    // Created after readFacts, which reports its own errors in facts, so this count is about
    // reading the samples.
    vxtest::LibtiffDiagnostics diagnostics;
    EXPECT_EQ(vxtest::readScanlines(path, page),
              expectedScanlines(f.host.converted, 13, 9, s.format, s.kind));
    EXPECT_EQ(diagnostics.errors(), 0) << diagnostics.last();
}

void expectHostHandledCleanly(const Scenario& s, const SaveHost& host) {
    // Together with the next line this allows two outcomes: neither callback ran, as when the save
    // failed before prepare, or each ran once.
    EXPECT_EQ(host.releaseCalls, host.prepareCalls);
    EXPECT_LE(host.prepareCalls, 1);
    // Formats 27 to 29 are left out because there the fax library calls the host itself.
    if (host.releaseCalls > 0 && (s.format < 27 || s.format > 29)) {
        EXPECT_FALSE(host.fileOpenAtRelease) << "the file must be closed before release";
    }
}

// Raises the number of bytes that may be written by one until the save succeeds. If a page needs
// 500, the limits 0 to 499 must each give VX_ERR_WRITE and 500 must give a whole page, so failures
// ends at 500.
TEST_F(SaveFailure, EveryShortWriteIsReportedNeverPassedForSuccess) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        const std::string path = dir.file("short.tif");
        bool completed = false;
        int64_t failures = 0;
        // The upper bound only ends the loop when a save keeps failing; completed then stays false
        // and is reported below.
        for (int64_t n = 0; n < 100000 && !completed; ++n) {
            SCOPED_TRACE(testing::Message() << "writes fail after " << n << " bytes");
            Fixture f;
            prepareScenario(s, path, f);
            int32_t result;
            {
                // The block holds just the save, so the fixture built before it and the reading
                // back after it stay out of the leak check.
                vxtest::NoLeaks leaks;
                kernelTestFailWritesAfter(n);
                result = fltSave(&f.request);
                kernelTestFailWritesAfter(-1);
            }
            expectHostHandledCleanly(s, f.host);
            if (result == 1) {
                completed = true;
                expectCompletePage(s, path, f);
            } else {
                // Being fatal, this ends the test at the first wrong result instead of repeating
                // it for thousands of limits.
                ASSERT_EQ(result, VX_ERR_WRITE);
                ++failures;
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GT(failures, 200) << "every byte of the header and directory at least";
    }
}

// Modified Huffman rows, uncompressed rows and PackBits strips are gathered
// and written many at a time: on a page of many such writes, a write that
// comes back short at any point (inside a gathered piece, at its first or
// last byte, in the last piece) fails the save, and the page written whole
// reads back as the host gave it.
struct PiecesCase {
    // Only name, format, bits and kind are used here; the append and comment flags have no effect
    // in this test.
    Scenario scenario;
    int32_t width, height;
};

// The sizes must give files above the 131072 bytes asserted below. At 8 bits, 700 x 400 is 280000
// bytes before any compression.
const PiecesCase kPiecesCases[] = {
    {{"Modified Huffman, many pieces", 25, 1, PaletteKind::WhiteFirst, false, false}, 1500, 4000},
    {{"uncompressed rows, many pieces", 3, 8, PaletteKind::Colour, false, false}, 700, 400},
    {{"PackBits strips, many pieces", 87, 8, PaletteKind::Colour, false, false}, 700, 400},
};

// Trying each byte, as the test above does, would take hundreds of thousands of saves on pages
// this large, so chosen limits are tried instead.
TEST_F(SaveFailure, RowsWrittenInPiecesFailAtAnyShortWrite) {
    for (const PiecesCase& c : kPiecesCases) {
        const Scenario& s = c.scenario;
        SCOPED_TRACE(s.name);
        const std::string path = dir.file("pieces.tif");
        // The host comes from the caller so that its call counts and converted picture can be
        // examined after the save.
        auto save = [&](int64_t failAfter, SaveHost& host) {
            std::remove(path.c_str());
            host.paletteKind = s.kind;
            host.setPicture(makePicture(c.width, c.height, 5));
            SaveRequest request = makeRequest(host, path, s.format, s.bits);
            vxtest::NoLeaks leaks;
            kernelTestFailWritesAfter(failAfter);
            const int32_t result = fltSave(&request);
            kernelTestFailWritesAfter(-1);
            return result;
        };
        SaveHost whole;
        // The unlimited save comes first because its file supplies the size from which the limits
        // are worked out; the saves in the loop replace that file.
        ASSERT_EQ(save(-1, whole), 1);
        const PageFacts facts = readFacts(path);
        ASSERT_TRUE(facts.opened);
        EXPECT_EQ(facts.errors, 0) << facts.lastDiagnostic;
        EXPECT_EQ(vxtest::readScanlines(path),
                  expectedScanlines(whole.converted, c.width, c.height, s.format, s.kind));
        const int64_t size = int64_t(vxtest::readFile(path).size());
        ASSERT_GT(size, 2 * (64 << 10)) << "the page must take several pieces";
        // With size above 131072, all of these limits are below the file's length, down to the one
        // that lacks a single byte.
        for (int64_t n : {int64_t(1000), int64_t(64 << 10), int64_t(65 << 10), size / 3, size / 2, size - 5000,
                          size - 1}) {
            SCOPED_TRACE(testing::Message() << "writes fail after " << n << " bytes");
            SaveHost host;
            EXPECT_EQ(save(n, host), VX_ERR_WRITE);
            expectHostHandledCleanly(s, host);
        }
    }
}

// Counts the allocations of one good save, then repeats the save with the first, second and so on
// failing. This relies on the same scenario allocating in the same order each time.
TEST_F(SaveFailure, EveryFailedAllocationIsReportedAndCleanedUp) {
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        const std::string path = dir.file("memory.tif");
        // Allocations a save makes when none fails: each of them fails in
        // turn, including those after a failure the module absorbs (a
        // smaller output buffer), which still give a whole page.
        int64_t allocations = 0;
        {
            Fixture f;
            prepareScenario(s, path, f);
            // Read after the setup, so the difference covers fltSave alone.
            const int64_t before = kernelTestAllocationCount();
            ASSERT_EQ(fltSave(&f.request), 1);
            allocations = kernelTestAllocationCount() - before;
        }
        int32_t failures = 0;
        for (int32_t n = 1; n <= allocations; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            Fixture f;
            prepareScenario(s, path, f);
            int32_t result;
            {
                vxtest::NoLeaks leaks;
                kernelTestFailAllocation(n);
                result = fltSave(&f.request);
                kernelTestFailAllocation(0);
            }
            expectHostHandledCleanly(s, f.host);
            if (result == 1) {
                expectCompletePage(s, path, f);
            } else if (s.appendToMotorola && result == VX_ERR_READ) {
                // The existing file's first directory could not be parsed
                // for want of memory: nothing was written to it.
                EXPECT_EQ(readLayout(path).pages.size(), 1u);
            } else {
                ASSERT_EQ(result, VX_ERR_NO_MEMORY);
            }
            // Adds 1 for any result other than success, VX_ERR_READ included.
            failures += result != 1;
        }
        EXPECT_GE(failures, 3) << "work block, host blocks and entry array at least";
    }
}

// Whatever a failing callback returns must come back from fltSave unchanged. The value 2 shows the
// difference between the two callbacks: it ends the save when a row returns it, but counts as
// success from prepare.
TEST_F(SaveFailure, HostCallbackResultsEndTheSave) {
    struct Case {
        int32_t format, bits;
        PaletteKind kind;
    };
    const Case cases[] = {{3, 24, PaletteKind::Colour},     {17, 8, PaletteKind::Colour},
                          {87, 32, PaletteKind::Colour},    {85, 24, PaletteKind::Colour},
                          {93, 24, PaletteKind::Colour},    {25, 1, PaletteKind::WhiteFirst},
                          {27, 1, PaletteKind::WhiteFirst}, {29, 1, PaletteKind::BlackFirst}};
    for (const Case& c : cases)
        for (int32_t failure : {0, -3, 2}) {
            SCOPED_TRACE(testing::Message() << "format " << c.format << " result " << failure);
            const std::string path = dir.file("callback.tif");
            // A row callback that fails on its fourth row.
            {
                vxtest::NoLeaks leaks;
                SaveHost host;
                host.paletteKind = c.kind;
                host.setPicture(makePicture(11, 8, 2));
                // Counted from 0, so 3 is the fourth row. The picture has eight, and rowCalls of 4
                // shows that no further row was asked for.
                host.failRowAt = 3;
                host.failRowResult = failure;
                EXPECT_EQ(runSave(host, path, c.format, c.bits), failure);
                EXPECT_EQ(host.rowCalls, 4);
                EXPECT_EQ(host.prepareCalls, 1);
                EXPECT_EQ(host.releaseCalls, 1);
                if (c.format < 27) {
                    EXPECT_FALSE(host.fileOpenAtRelease);
                }
            }
            // A prepare that fails (a positive result is success there).
            if (failure <= 0) {
                vxtest::NoLeaks leaks;
                SaveHost host;
                host.paletteKind = c.kind;
                host.setPicture(makePicture(11, 8, 2));
                host.prepareResult = failure;
                EXPECT_EQ(runSave(host, path, c.format, c.bits), failure);
                EXPECT_EQ(host.rowCalls, 0);
                EXPECT_EQ(host.prepareCalls, 1);
                // Release is owed once prepare has been called, even when prepare itself failed.
                EXPECT_EQ(host.releaseCalls, 1);
                if (c.format < 27) {
                    EXPECT_FALSE(host.fileOpenAtRelease);
                }
            }
        }
    // A prepare that hands out no row buffer, where one is needed.
    vxtest::NoLeaks leaks;
    SaveHost host;
    host.setPicture(makePicture(11, 8, 2));
    host.nullRowBuffer = true;
    EXPECT_EQ(runSave(host, dir.file("norow.tif"), 3, 24), VX_ERR_PARAMETER);
    EXPECT_EQ(host.releaseCalls, 1);
    // The Modified Huffman path reads rows into its own buffer.
    host.paletteKind = PaletteKind::WhiteFirst;
    // The host still hands out no row buffer here, yet the save succeeds.
    EXPECT_EQ(runSave(host, dir.file("norow.tif"), 25, 1), 1);
}

TEST_F(SaveFailure, BadRequestsAreRefusedBeforeAnythingIsWritten) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("bad.tif");
    SaveHost host;
    host.setPicture(makePicture(5, 5, 1));
    for (int32_t bits : {0, -1, 9, 12, 15, 17, 31, 33, 64})
        for (int32_t format : {3, 17, 25, 28, 85, 93, 96}) {
            EXPECT_EQ(runSave(host, path, format, bits), VX_ERR_BITS) << format << " " << bits;
        }
    // One host serves all the refused saves, so its count covers every combination above.
    EXPECT_EQ(host.prepareCalls, 0);
    EXPECT_FALSE(fileExists(path));

    EXPECT_EQ(fltSave(nullptr), VX_ERR_PARAMETER);
    SaveRequest r = makeRequest(host, path, 3, 24);
    r.bitmap = nullptr;
    EXPECT_EQ(fltSave(&r), VX_ERR_PARAMETER);
    // A missing host callback is refused before the file is touched, on every
    // path (the fax library calls the host itself).
    for (int32_t format : {3, 25, 27, 28, 29})
        for (int missing = 0; missing < 3; ++missing) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", callback " << missing);
            // Built afresh each time, which restores the callback cleared in the round before. The
            // depth must suit the format, or the save could end with VX_ERR_BITS instead.
            r = makeRequest(host, path, format, format == 3 ? 24 : 1);
            if (missing == 0) r.prepareCallback = nullptr;
            if (missing == 1) r.rowCallback = nullptr;
            if (missing == 2) r.releaseCallback = nullptr;
            EXPECT_EQ(fltSave(&r), VX_ERR_PARAMETER);
        }
    EXPECT_FALSE(fileExists(path));

    // An output that cannot be created.
    EXPECT_EQ(runSave(host, dir.file("no/such/dir.tif"), 3, 24), VX_ERR_CREATE);
    SaveOptions append;
    // Asking for page 2 of a file that does not exist must also end as a failure to create, not to
    // read.
    append.pageNumber = 2;
    EXPECT_EQ(runSave(host, dir.file("no/such/dir.tif"), 25, 1, append), VX_ERR_CREATE);
    EXPECT_EQ(runSave(host, dir.file("no/such/dir.tif"), 27, 1), VX_ERR_CREATE);
    SaveRequest unnamed = makeRequest(host, path, 3, 24);
    unnamed.fileName = nullptr;
    // A missing name is reported as an output that cannot be created, unlike a missing bitmap,
    // which is a bad parameter.
    EXPECT_EQ(fltSave(&unnamed), VX_ERR_CREATE);
    // Compares the counts instead of expecting zero, so prepare may have run before the output
    // failed.
    EXPECT_EQ(host.releaseCalls, host.prepareCalls);
}

TEST_F(SaveFailure, AnUnlistedFormatIsWrittenAsPackBits) {
    vxtest::NoLeaks leaks;
    for (int32_t format : {0, 4, 30, 1000, -5}) {
        SaveHost host;
        host.setPicture(makePicture(9, 6, 1));
        const std::string path = dir.file("unlisted.tif");
        ASSERT_EQ(runSave(host, path, format, 24), 1) << format;
        const PageFacts facts = readFacts(path);
        // 32773 is TIFF's code for PackBits.
        EXPECT_EQ(facts.compression, 32773);
        EXPECT_EQ(facts.errors + facts.warnings, 0) << facts.lastDiagnostic;
        // Compared with the host's rows directly, so the samples must have been stored without
        // colour conversion.
        EXPECT_EQ(vxtest::readScanlines(path), host.converted.rows);
    }
}

}  // namespace
