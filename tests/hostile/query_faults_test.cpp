// Failure injection on the queries. The tag and comment queries read what
// they need straight from the file, so no allocation of theirs can fail;
// the stamp query works through the host's describe and load callbacks,
// whose allocations fail in turn here. (fltInfo, fltLoad and fltSave have
// their own failure tests beside their other tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostile/hostile_files.h"
#include "kernel_bitmap.h"
#include "stamp_host.h"
#include "support/test_support.h"
#include "vxkernel.h"

namespace {

// Page 1 a small grey page; page 2 another, with a description and EXIF and
// GPS sub-directories.
struct QueryFile {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> secondPixels;  // 5 x 3 grey
};

QueryFile queryFile() {
    QueryFile f;
    vxtest::TiffBytes t;
    const uint32_t exifIfd = t.addIfd({t.rationals(33434, {{1, 125}}), t.shorts(37383, {5}),
                                       t.bytesOf(36864, 7, {'0', '2', '2', '0'})});
    const uint32_t gpsIfd = t.addIfd({t.bytesOf(1, 2, {'N', 0}), t.rationals(2, {{51, 1}, {30, 1}, {7, 1}})});
    const std::vector<uint8_t> first = hostile::noise(16, 81);
    f.secondPixels = hostile::noise(15, 82);
    const uint32_t firstData = t.append(first);
    const uint32_t secondData = t.append(f.secondPixels);
    const uint32_t page1 = t.addIfd({t.longs(256, {4}), t.longs(257, {4}), t.shorts(258, {8}), t.shorts(262, {1}),
                                     t.longs(273, {firstData}), t.longs(279, {16})});
    const uint32_t page2 = t.addIfd({t.longs(256, {5}), t.longs(257, {3}), t.shorts(258, {8}), t.shorts(262, {1}),
                                     t.ascii(270, "second"), t.longs(273, {secondData}), t.longs(279, {15}),
                                     t.longs(34665, {exifIfd}), t.longs(34853, {gpsIfd})});
    t.setFirstIfd(page1);
    t.setNext(page1, page2);
    t.padTo(t.bytes.size() + 100);
    f.bytes = t.bytes;
    return f;
}

struct QueryCase {
    const char* name;
    bool comment;       // fltComment, else fltGetTag
    uint32_t key;       // comment index or tag
    int32_t page;
    int32_t result;
    std::vector<uint8_t> value;  // what lands in the buffer (machine order)
};

std::vector<uint8_t> wordsOf(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        uint8_t b[4];
        std::memcpy(b, &w, 4);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

struct Answer {
    int32_t result;
    std::vector<uint8_t> buffer;
};

Answer ask(const std::string& path, const QueryCase& c) {
    Answer a;
    a.buffer.assign(32, 0xEE);
    if (c.comment) {
        CommentRequest request{};
        request.fileName = path.c_str();
        request.commentIndex = c.key;
        request.buffer = a.buffer.data();
        request.bufferSize = uint32_t(a.buffer.size());
        request.pageNumber = c.page;
        request.format = FMT_TIF;
        a.result = fltComment(&request);
    } else {
        uint16_t type = 0;
        uint32_t count = 0;
        TagRequest request{};
        request.fileName = path.c_str();
        request.tag = uint16_t(c.key);
        request.typeOut = &type;
        request.countOut = &count;
        request.data = a.buffer.data();
        request.options.pageNumber = c.page;
        request.format = FMT_TIF;
        a.result = fltGetTag(&request);
    }
    a.buffer.resize(c.value.size());
    return a;
}

TEST(QueryFaults, TagAndCommentQueriesTakeNoAllocation) {
    vxtest::TempDir dir;
    const std::string path = dir.file("query.tif");
    const QueryFile f = queryFile();
    vxtest::writeFile(path, f.bytes);
    const std::string second = "second";
    const QueryCase cases[] = {
        {"description tag", false, 270, 2, 1, std::vector<uint8_t>(second.begin(), second.end())},
        {"byte counts tag of page 1", false, 279, 1, 1, wordsOf({16})},
        {"missing tag", false, 305, 2, 0, {}},
        {"description comment", true, 3, 2, 7, std::vector<uint8_t>(second.begin(), second.end())},
        {"EXIF version", true, 21, 2, 4, {'0', '2', '2', '0'}},
        {"exposure time", true, 34, 2, 8, wordsOf({1, 125})},
        {"metering mode", true, 30, 2, 2, {5, 0}},
        {"GPS latitude", true, 43, 2, 24, wordsOf({51, 1, 30, 1, 7, 1})},
        {"GPS latitude reference", true, 42, 2, 2, {'N', 0}},
        {"EXIF comment of a page without EXIF", true, 34, 1, 0, {}},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        vxtest::NoLeaks noLeaks;
        const int64_t before = kernelTestAllocationCount();
        const Answer plain = ask(path, c);
        EXPECT_EQ(kernelTestAllocationCount(), before);
        EXPECT_EQ(plain.result, c.result);
        if (c.result > 0) {
            EXPECT_EQ(plain.buffer, c.value);
        }
        // With the next allocation set to fail the answer is the same.
        kernelTestFailAllocation(1);
        const Answer armed = ask(path, c);
        kernelTestFailAllocation(0);
        EXPECT_EQ(armed.result, plain.result);
        EXPECT_EQ(armed.buffer, plain.buffer);
    }
}

// The stamp through the reference host's callbacks (fltInfo, then fltLoad):
// each allocation failing in turn ends with -1 from the callback that met
// it, nothing is left open or allocated, the options get their page number
// back, and once nothing fails the second page arrives whole.
TEST(QueryFaults, StampWithEveryAllocationFailingInTurn) {
    vxtest::TempDir dir;
    const std::string path = dir.file("stamp.tif");
    const QueryFile f = queryFile();
    vxtest::writeFile(path, f.bytes);
    bool loaded = false;
    int32_t failures = 0;
    for (int32_t n = 1; n < 100 && !loaded; ++n) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
        vxtest::NoLeaks noLeaks;
        vxhost::OwnedBitmap bitmap;
        FileOptions options{};
        options.pageNumber = 9;
        vxhost::StampHost host;
        host.path = path;
        host.options = &options;
        host.bitmap = &bitmap;
        host.bits = 8;
        host.loadResult = VX_NO;
        StampRequest request{};
        request.firstParam = reinterpret_cast<VxHostParam>(&host);
        request.infoCallback = vxhost::describeStampPage;
        request.options = &options;
        request.loadCallback = vxhost::loadStampPage;
        kernelTestFailAllocation(n);
        const int32_t result = fltGetStamp(&request);
        kernelTestFailAllocation(0);
        EXPECT_EQ(options.pageNumber, 9);
        if (result == VX_ERR_NO_STAMP) {
            EXPECT_EQ(host.infoResult, VX_ERR_NO_MEMORY);
            ++failures;
            continue;
        }
        ASSERT_EQ(result, 1);
        EXPECT_EQ(host.infoResult, 1);
        if (host.loadResult != 1) {
            EXPECT_EQ(host.loadResult, VX_ERR_NO_MEMORY);
            ++failures;
            continue;
        }
        loaded = true;
        ASSERT_EQ(bitmap.d.width, 5);
        ASSERT_EQ(bitmap.d.height, 3);
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::vector<uint8_t>(bitmap.d.pixels + y * bitmap.d.bytesPerLine,
                                           bitmap.d.pixels + y * bitmap.d.bytesPerLine + 5),
                      std::vector<uint8_t>(f.secondPixels.begin() + y * 5, f.secondPixels.begin() + y * 5 + 5))
                << "row " << y;
    }
    EXPECT_TRUE(loaded);
    EXPECT_GE(failures, 3) << "the describe walk and the load allocate";
}

}  // namespace
