// fltGetStamp: the second page, through the host's describe and load callbacks.
#include <gtest/gtest.h>

#include "directory_helpers.h"
#include "info_helpers.h"
#include "support/tiff_fixture.h"

using namespace vxtest;

namespace {

// What the host's callbacks saw; firstParam points at it.
struct HostRecorder {
    FileOptions* options = nullptr;
    std::string path;            // when set, the describe callback runs fltInfo on it
    int32_t pageToReport = 0;    // otherwise it reports this page number
    int infoCalls = 0, loadCalls = 0;
    // -1 marks a callback that has not run. 0 would not do, since it is the value expected in
    // recordPageAtEntry.
    int32_t pageDuringInfo = -1, pageDuringLoad = -1, recordPageAtEntry = -1;
    VxHostParam loadFirst = 0, loadSecond = 0;
    int32_t loadZero = -1, loadOne = -1;
};

// Notes the page in the options and in the record first, because the answer overwrites
// info->pageNumber. Without a path it reports the page the test chose, with one it queries the
// real file.
int32_t VXAPI describeCallback(VxHostParam firstParam, FileInfoRecord* info) {
    auto* host = reinterpret_cast<HostRecorder*>(firstParam);
    host->infoCalls++;
    host->pageDuringInfo = host->options->pageNumber;
    host->recordPageAtEntry = info->pageNumber;
    if (host->path.empty()) {
        info->pageNumber = host->pageToReport;
        return 1;
    }
    const int32_t file = kernelOpen(host->path.c_str(), 0x8000, 0x100);
    InfoRequest request{};
    request.fileHandle = file;
    request.info = info;
    // The options are copied as they stand during the callback, so fltInfo is asked for page 2,
    // which fltGetStamp has put there, and not for the caller's own page.
    request.options = *host->options;
    const int32_t result = fltInfo(&request);
    kernelClose(file);
    return result;
}

int32_t VXAPI loadCallback(VxHostParam firstParam, VxHostParam secondParam, int32_t zero, int32_t one) {
    auto* host = reinterpret_cast<HostRecorder*>(firstParam);
    host->loadCalls++;
    host->pageDuringLoad = host->options->pageNumber;
    host->loadFirst = firstParam;
    host->loadSecond = secondParam;
    host->loadZero = zero;
    host->loadOne = one;
    return -99;  // not examined
}

int32_t stamp(HostRecorder& host, FileOptions& options) {
    // The callbacks read host.options, so it must be set before fltGetStamp runs and be the same
    // object the request points at. Otherwise the recorded pages would miss the temporary change.
    host.options = &options;
    StampRequest request{};
    request.firstParam = reinterpret_cast<VxHostParam>(&host);
    request.secondParam = 0x5EC0;
    request.infoCallback = describeCallback;
    request.options = &options;
    request.loadCallback = loadCallback;
    return fltGetStamp(&request);
}

TEST(GetStamp, SecondPageIsDescribedThenLoaded) {
    HostRecorder host;
    host.pageToReport = 2;
    FileOptions options{};
    options.pageNumber = 7;
    // The result is 1 although loadCallback answers -99: it says that a second page was found and
    // handed on, not how the loading went.
    EXPECT_EQ(stamp(host, options), 1);
    EXPECT_EQ(host.infoCalls, 1);
    EXPECT_EQ(host.pageDuringInfo, 2);
    EXPECT_EQ(host.recordPageAtEntry, 0) << "the scratch record starts at page 0";
    EXPECT_EQ(host.loadCalls, 1);
    EXPECT_EQ(host.pageDuringLoad, 2);
    EXPECT_EQ(host.loadFirst, reinterpret_cast<VxHostParam>(&host));
    EXPECT_EQ(host.loadSecond, VxHostParam(0x5EC0));
    EXPECT_EQ(host.loadZero, 0);
    EXPECT_EQ(host.loadOne, 1);
    EXPECT_EQ(options.pageNumber, 7) << "restored";
}

TEST(GetStamp, NoSecondPage) {
    // Just a reported page of exactly 2 counts as a stamp. 3 is refused as well, although it is
    // greater.
    for (int32_t reported : {0, 1, 3}) {
        HostRecorder host;
        host.pageToReport = reported;
        FileOptions options{};
        options.pageNumber = -5;
        EXPECT_EQ(stamp(host, options), VX_ERR_NO_STAMP) << reported;
        EXPECT_EQ(host.loadCalls, 0);
        EXPECT_EQ(options.pageNumber, -5);
    }
}

TEST(GetStamp, ThroughTheFileQuery) {
    TempDir dir;
    TiffPage p;
    p.width = 3;
    p.height = 2;
    p.data = randomBytes(6, 1);
    const std::string one = dir.file("one.tif"), three = dir.file("three.tif");
    ASSERT_TRUE(writeTiff(one, {p}));
    ASSERT_TRUE(writeTiff(three, {p, p, p}, true));
    NoLeaks leaks;
    HostRecorder single;
    single.path = one;
    FileOptions options{};
    options.pageNumber = 1;
    // Asked for page 2, the one-page file answers with its last page, 1, and that is taken as no
    // stamp. The three-page file reports 2.
    EXPECT_EQ(stamp(single, options), VX_ERR_NO_STAMP);
    EXPECT_EQ(options.pageNumber, 1);
    HostRecorder multi;
    multi.path = three;
    EXPECT_EQ(stamp(multi, options), 1);
    EXPECT_EQ(multi.loadCalls, 1);
    EXPECT_EQ(multi.pageDuringLoad, 2);
    EXPECT_EQ(options.pageNumber, 1);
}

TEST(GetStamp, RequestWithoutCallbacks) {
    FileOptions options{};
    options.pageNumber = 4;
    // Both callbacks stay null through the value initialisation. options is set so that the test
    // can see that a refused request leaves its page number at 4.
    StampRequest request{};
    request.options = &options;
    EXPECT_EQ(fltGetStamp(&request), VX_ERR_PARAMETER);
    EXPECT_EQ(fltGetStamp(nullptr), VX_ERR_PARAMETER);
    EXPECT_EQ(options.pageNumber, 4);
}

}  // namespace
