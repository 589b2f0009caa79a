// fltInfo asked page after page on one handle goes on from where its last
// walk stood. Every answer must be the one a walk from page 1 gives: on
// looping and damaged chains, and when the file changes between calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "info_helpers.h"
#include "support/tiff_bytes.h"

using namespace vxtest;

namespace {

std::vector<TiffEntry> pageOfWidth(const TiffBytes& t, uint32_t width) {
    return {t.shorts(256, {width}), t.shorts(257, {2}), t.shorts(258, {8})};
}

// A chain of pages whose widths are 1, 2, 3, ...; offsets of their IFDs.
std::vector<uint32_t> addChain(TiffBytes& t, uint32_t pages) {
    std::vector<uint32_t> ifds;
    for (uint32_t i = 0; i < pages; ++i) ifds.push_back(t.addIfd(pageOfWidth(t, i + 1)));
    t.setFirstIfd(ifds[0]);
    for (uint32_t i = 0; i + 1 < pages; ++i) t.setNext(ifds[i], ifds[i + 1]);
    return ifds;
}

// One kernel handle kept open, as the host's describe-every-page loop does.
struct OpenFile {
    int32_t handle;
    explicit OpenFile(const std::string& path) : handle(kernelOpen(path.c_str(), 0x8000, 0x100)) {}
    ~OpenFile() { kernelClose(handle); }
    InfoOutcome info(int32_t page) const {
        InfoOutcome out;
        InfoRequest request{};
        request.fileHandle = handle;
        request.info = &out.info;
        request.options.pageNumber = page;
        out.result = fltInfo(&request);
        return out;
    }
};

// The walk from page 1: on a thread of its own, whose memory is its own, so
// that the calling thread's remembered walk stays as it was.
InfoOutcome plainInfo(const std::string& path, int32_t page) {
    InfoOutcome out;
    std::thread([&] { out = infoOf(path, page); }).join();
    return out;
}

void expectSame(const InfoOutcome& remembered, const InfoOutcome& plain, int32_t page) {
    SCOPED_TRACE(page);
    ASSERT_EQ(remembered.result, plain.result);
    if (plain.result != 1) return;
    EXPECT_EQ(+remembered.info.pageNumber, +plain.info.pageNumber);
    EXPECT_EQ(+remembered.info.width, +plain.info.width);
    EXPECT_EQ(+remembered.info.format, +plain.info.format);
}

// Pages 1 to last in order on one handle, each against a fresh handle's walk.
void expectWalksAgree(const std::string& path, int32_t last) {
    OpenFile file(path);
    ASSERT_GE(file.handle, 0);
    for (int32_t page = 1; page <= last; ++page) expectSame(file.info(page), plainInfo(path, page), page);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

TEST(RememberedWalk, AgreesWithTheWalkFromPageOneOnLoopedAndDamagedChains) {
    TempDir dir;
    struct Case {
        const char* name;
        std::function<void(TiffBytes&, const std::vector<uint32_t>&)> damage;
    };
    const Case cases[] = {
        {"whole chain", [](TiffBytes&, const std::vector<uint32_t>&) {}},
        {"last page loops to the first", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[5], i[0]); }},
        {"last page loops to the third", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[5], i[2]); }},
        {"a page points at itself", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[3], i[3]); }},
        {"a link past the end", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[2], 0x7ffffff0); }},
        {"a page without a height", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.put16(i[3] + 2 + 12, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBytes t;
        const std::vector<uint32_t> ifds = addChain(t, 6);
        c.damage(t, ifds);
        t.padTo(t.bytes.size() + 100);
        const std::string path = dir.file("chain.tif");
        writeBytes(path, t.bytes);
        NoLeaks leaks;
        expectWalksAgree(path, 20);
        // Going back, and asking the same page twice, answer as well.
        OpenFile file(path);
        for (int32_t page : {5, 2, 2, 9, 1, 30}) expectSame(file.info(page), plainInfo(path, page), page);
    }
}

TEST(RememberedWalk, NoticesAChainThatChangesBetweenCalls) {
    TempDir dir;
    const std::string path = dir.file("changing.tif");
    struct Change {
        const char* name;
        std::function<void(TiffBytes&, const std::vector<uint32_t>&)> apply;
    };
    const Change changes[] = {
        // The file grows by a page linked behind the last (an appending save).
        {"a page appended", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             t.setNext(i[5], t.addIfd(pageOfWidth(t, 40)));
         }},
        // The same size, the chain cut right before the page the walk reached.
        {"the link into the reached page cut", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             t.setNext(i[2], 0);
         }},
        // The same size, the page reached no longer the directory it was.
        {"the reached page rewritten", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             t.put16(i[3], 2);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TiffBytes t;
        const std::vector<uint32_t> ifds = addChain(t, 6);
        t.padTo(t.bytes.size() + 400);
        writeBytes(path, t.bytes);
        OpenFile file(path);
        ASSERT_EQ(file.info(4).result, 1);  // the walk now stands on page 4
        TiffBytes changed = t;
        const size_t size = changed.bytes.size();
        change.apply(changed, ifds);
        if (changed.bytes.size() < size) changed.padTo(size);
        writeBytes(path, changed.bytes);
        for (int32_t page : {5, 6, 7}) expectSame(file.info(page), plainInfo(path, page), page);
    }
}

TEST(RememberedWalk, AnotherFileOnAReusedHandleIsWalkedFromItsStart) {
    // Two files of one size and layout whose chains differ after page 2: the
    // second, opened after the first is closed, often gets the same handle.
    TempDir dir;
    TiffBytes a, b;
    const std::vector<uint32_t> ia = addChain(a, 5), ib = addChain(b, 5);
    b.setNext(ib[1], 0);
    a.padTo(a.bytes.size() + 100);
    b.padTo(b.bytes.size() + 100);
    const std::string pa = dir.file("a.tif"), pb = dir.file("b.tif");
    writeBytes(pa, a.bytes);
    writeBytes(pb, b.bytes);
    {
        OpenFile file(pa);
        ASSERT_EQ(file.info(3).result, 1);
    }
    OpenFile file(pb);
    InfoOutcome out = file.info(4);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(+out.info.pageNumber, 2) << "b's chain ends at page 2";
}

TEST(RememberedWalk, PagesTakeTheValuesOfThePageBefore) {
    // Group 3 pages of which only the first says T4Options (two-dimensional):
    // the later ones are two-dimensional too, as a walk from page 1 parses them.
    TempDir dir;
    TiffBytes t;
    std::vector<uint32_t> ifds;
    for (uint32_t i = 1; i <= 4; ++i) {
        std::vector<TiffEntry> entries = {t.shorts(256, {i}), t.shorts(257, {2}), t.shorts(259, {3})};
        if (i == 1) entries.push_back(t.longs(292, {1}));
        ifds.push_back(t.addIfd(entries));
    }
    t.setFirstIfd(ifds[0]);
    for (size_t i = 0; i + 1 < ifds.size(); ++i) t.setNext(ifds[i], ifds[i + 1]);
    t.padTo(t.bytes.size() + 100);
    const std::string path = dir.file("g3.tif");
    writeBytes(path, t.bytes);
    expectWalksAgree(path, 5);
}
