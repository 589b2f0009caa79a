// fltLoad, fltGetTag and fltComment asked page after page of one file name
// go on from where the thread's last walk of that file stood, each call on a
// handle of its own. Every answer must be the one a walk from page 1 gives:
// on looping and damaged chains, when the file changes between calls, and
// for pages that take values of the page before.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "support/tiff_bytes.h"
#include "vxkernel.h"
#include "vxtiff/vxtiff.h"

using namespace vxtest;

namespace {

constexpr int32_t kFormatTif = 3;
constexpr uint32_t kArtist = 0;  // comment index of Artist

// What the three queries answer for one page.
struct PageAnswers {
    int32_t tagResult = 0;
    uint16_t width = 0;
    int32_t commentResult = 0;
    std::string artist;
    int32_t loadResult = 0;
    int32_t loadedWidth = 0;
    std::vector<uint8_t> firstColumn;  // the first pixel of every row
    std::vector<uint8_t> palette;      // blue, green, red, 0 per entry
};

int32_t VXAPI keepFirstPixels(VxHostParam param, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t, int32_t,
                              int32_t rowCount, VxHostParam) {
    auto* column = reinterpret_cast<std::vector<uint8_t>*>(param);
    for (int32_t r = 0; r < rowCount; ++r) column->push_back(rows[size_t(r) * bitmap->bytesPerLine]);
    return 1;
}

// The queries in the order a converting tool asks them of each page.
PageAnswers askPage(const std::string& path, int32_t page) {
    PageAnswers a;
    TagRequest tag{};
    tag.fileName = path.c_str();
    tag.tag = 256;
    uint16_t type = 0;
    uint32_t count = 0;
    tag.typeOut = &type;
    tag.countOut = &count;
    tag.data = &a.width;
    tag.options.pageNumber = page;
    tag.format = kFormatTif;
    a.tagResult = fltGetTag(&tag);

    char text[32] = {};
    CommentRequest comment{};
    comment.fileName = path.c_str();
    comment.commentIndex = kArtist;
    comment.buffer = text;
    comment.bufferSize = sizeof text - 1;
    comment.pageNumber = page;
    comment.format = kFormatTif;
    a.commentResult = fltComment(&comment);
    a.artist = text;

    BitmapDescriptor bitmap{};
    bitmap.bitsPerPixel = 8;
    LoadRequest load{};
    load.fileName = path.c_str();
    load.bitmap = &bitmap;
    load.rowCallback = keepFirstPixels;
    load.callbackParam = reinterpret_cast<VxHostParam>(&a.firstColumn);
    load.options.pageNumber = page;
    a.loadResult = fltLoad(&load);
    a.loadedWidth = bitmap.width;
    if (bitmap.paletteHandle) {
        a.palette.resize(256 * 4);
        a.palette.resize(size_t(kernelPaletteEntries(bitmap.paletteHandle, a.palette.data(), 256)) * 4);
    }
    kernelFreeBitmap(&bitmap);
    return a;
}

// The walk from page 1: on a thread of its own, whose memory is its own, so
// that the calling thread's remembered walks stay as they were.
PageAnswers plainAnswers(const std::string& path, int32_t page) {
    PageAnswers out;
    std::thread([&] { out = askPage(path, page); }).join();
    return out;
}

void expectSame(const PageAnswers& remembered, const PageAnswers& plain, int32_t page) {
    SCOPED_TRACE("page " + std::to_string(page));
    EXPECT_EQ(remembered.tagResult, plain.tagResult);
    EXPECT_EQ(remembered.width, plain.width);
    EXPECT_EQ(remembered.commentResult, plain.commentResult);
    EXPECT_EQ(remembered.artist, plain.artist);
    EXPECT_EQ(remembered.loadResult, plain.loadResult);
    EXPECT_EQ(remembered.loadedWidth, plain.loadedWidth);
    EXPECT_EQ(remembered.firstColumn, plain.firstColumn);
    EXPECT_EQ(remembered.palette, plain.palette);
}

// Page i (from 1) is i pixels wide and 2 rows high, of grey value 10 i, its
// Artist "page i". Only page 1 says BlackIsZero: the others take it from the
// page before, and get an inverted grey palette when a walk forgets it.
std::vector<uint32_t> addChain(TiffBytes& t, uint32_t pages) {
    std::vector<uint32_t> ifds;
    for (uint32_t i = 1; i <= pages; ++i) {
        const uint32_t strip = t.append(std::vector<uint8_t>(size_t(2 * i), uint8_t(10 * i)));
        std::vector<TiffEntry> entries = {t.shorts(256, {i}), t.shorts(257, {2}), t.shorts(258, {8}),
                                          t.longs(273, {strip}), t.shorts(278, {2}), t.longs(279, {2 * i}),
                                          t.ascii(315, "page " + std::to_string(i))};
        if (i == 1) entries.insert(entries.begin() + 3, t.shorts(262, {1}));
        ifds.push_back(t.addIfd(entries));
    }
    t.setFirstIfd(ifds[0]);
    for (uint32_t i = 0; i + 1 < pages; ++i) t.setNext(ifds[i], ifds[i + 1]);
    return ifds;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

using Damage = std::function<void(TiffBytes&, const std::vector<uint32_t>&)>;

}  // namespace

TEST(RememberedNamedWalk, AgreesWithTheWalkFromPageOneOnLoopedAndDamagedChains) {
    TempDir dir;
    struct Case {
        const char* name;
        Damage damage;
    };
    const Case cases[] = {
        {"whole chain", [](TiffBytes&, const std::vector<uint32_t>&) {}},
        {"last page loops to the first", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[5], i[0]); }},
        {"last page loops to the third", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[5], i[2]); }},
        {"a page points at itself", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[3], i[3]); }},
        {"a link past the end", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[2], 0x7ffffff0); }},
        {"a link to offset 8", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.setNext(i[2], 8); }},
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
        for (int32_t page = 1; page <= 12; ++page) expectSame(askPage(path, page), plainAnswers(path, page), page);
        // Going back, and asking the same page twice, answer as well.
        for (int32_t page : {5, 2, 2, 9, 1, 30}) expectSame(askPage(path, page), plainAnswers(path, page), page);
    }
}

TEST(RememberedNamedWalk, NoticesAChainThatChangesBetweenCalls) {
    TempDir dir;
    const std::string path = dir.file("changing.tif");
    struct Change {
        const char* name;
        Damage apply;
    };
    const Change changes[] = {
        // The file grows by a page linked behind the last (an appending save).
        {"a page appended", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             const uint32_t strip = t.append({200, 200, 200, 200});
             t.setNext(i[5], t.addIfd({t.shorts(256, {2}), t.shorts(257, {2}), t.shorts(258, {8}),
                                       t.longs(273, {strip}), t.shorts(278, {2}), t.longs(279, {4}),
                                       t.ascii(315, "appended")}));
         }},
        // The same size, the chain cut right before the page the walk reached.
        {"the link into the reached page cut", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             t.setNext(i[2], 0);
         }},
        // The same size, the page reached no longer the directory it was.
        {"the reached page rewritten", [](TiffBytes& t, const std::vector<uint32_t>& i) { t.put16(i[3], 2); }},
        // The same size, the chain ending at the page reached.
        {"the reached page made the last", [](TiffBytes& t, const std::vector<uint32_t>& i) {
             t.setNext(i[3], 0);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        TiffBytes t;
        const std::vector<uint32_t> ifds = addChain(t, 6);
        t.padTo(t.bytes.size() + 400);
        writeBytes(path, t.bytes);
        for (int32_t page = 1; page <= 4; ++page) ASSERT_EQ(askPage(path, page).loadResult, 1);
        TiffBytes changed = t;
        const size_t size = changed.bytes.size();
        change.apply(changed, ifds);
        if (changed.bytes.size() < size) changed.padTo(size);
        writeBytes(path, changed.bytes);
        for (int32_t page : {4, 5, 6, 7}) expectSame(askPage(path, page), plainAnswers(path, page), page);
    }
}

TEST(RememberedNamedWalk, AnotherFileIsWalkedFromItsStart) {
    // Two files of one size and layout whose chains differ after page 2.
    TempDir dir;
    TiffBytes a, b;
    const std::vector<uint32_t> ia = addChain(a, 5), ib = addChain(b, 5);
    b.setNext(ib[1], 0);
    const std::string pa = dir.file("a.tif"), pb = dir.file("b.tif");
    writeBytes(pa, a.bytes);
    writeBytes(pb, b.bytes);
    ASSERT_EQ(askPage(pa, 3).loadResult, 1);
    const PageAnswers fromB = askPage(pb, 4);
    EXPECT_EQ(fromB.artist, "page 2") << "b's chain ends at page 2";
    expectSame(fromB, plainAnswers(pb, 4), 4);
}
