// Header check, chain steps and the per-type byte swap.
#include <cstring>

#include <gtest/gtest.h>

#include "directory_helpers.h"
#include "frame/kernel_guard.h"

using namespace vxtest;

namespace {

// Writes the bytes to a file in a directory of its own and opens that file through the kernel
// layer. Members are destroyed in reverse order of declaration, so file goes first and dir, where
// the path lies, goes last.
struct OpenBytes {
    explicit OpenBytes(const std::vector<uint8_t>& bytes) {
        // Shared by all instances, so each one gets another name: ifd0.bin, ifd1.bin and so on.
        static int serial = 0;
        path = dir.file("ifd" + std::to_string(serial++) + ".bin");
        writeFile(path, bytes);
        file.reset(kernelOpen(path.c_str(), 0x8000, 0x100));
        EXPECT_TRUE(file.isOpen());
    }
    TempDir dir;
    std::string path;
    KernelFile file;
};

// Gives the eight header bytes alone. The marks are stored as passed, while motorola only decides
// how the two numbers are encoded, so mixed marks such as "IM" can be built.
std::vector<uint8_t> header(const char* order, uint16_t magic, uint32_t ifd, bool motorola) {
    TiffBytes t(motorola);
    t.bytes[0] = uint8_t(order[0]);
    t.bytes[1] = uint8_t(order[1]);
    t.put16(2, magic);
    t.put32(4, ifd);
    return t.bytes;
}

TEST(ReadHeader, AcceptsOnlyMatchingOrderMarksAndTheNumber42) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    // Puts the entry count behind the given bytes. After an eight-byte header that is offset 8,
    // just where an IFD offset of 8 points.
    auto withCount = [](std::vector<uint8_t> b, uint32_t count, bool motorola) {
        TiffBytes t(motorola);
        t.bytes = b;
        t.put16(b.size(), count);
        return t.bytes;
    };
    // 0x2A00 stored in Intel order gives the bytes 00 2A, which is how Motorola order writes 42,
    // so it must not pass behind the mark II. Two cases stop one byte early: seven of the eight
    // header bytes, and one of the two count bytes.
    const Case cases[] = {
        {"intel", withCount(header("II", 42, 8, false), 3, false), 1},
        {"motorola", withCount(header("MM", 42, 8, true), 3, true), 1},
        {"mixed IM", withCount(header("IM", 42, 8, false), 3, false), 0},
        {"mixed MI", withCount(header("MI", 42, 8, true), 3, true), 0},
        {"magic 43", withCount(header("II", 43, 8, false), 3, false), 0},
        {"big-endian 42 read as Intel", withCount(header("II", 0x2A00, 8, false), 3, false), 0},
        {"seven bytes", std::vector<uint8_t>{'I', 'I', 42, 0, 8, 0, 0}, 0},
        {"IFD offset past the end", header("II", 42, 4000, false), 0},
        {"IFD offset above 2^31", header("II", 42, 0x80000008u, false), 0},
        {"entry count cut off", [] { auto b = header("II", 42, 8, false); b.push_back(1); return b; }(), 0},
        {"empty file", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before f, so it is destroyed after f.
        NoLeaks leaks;
        OpenBytes f(c.bytes);
        IfdCursor cursor{};
        EXPECT_EQ(readHeader(f.file.get(), &cursor), c.expected);
        if (c.expected == 1) {
            // Unary plus hands the macro a temporary value instead of a reference to the field in
            // the record.
            EXPECT_EQ(+cursor.ifdOffset, 8u);
            EXPECT_EQ(+cursor.entryCount, 3);
            EXPECT_EQ(+cursor.magic, 42);
            // Seeking by 0 from the current position returns that position: 8 header bytes plus 2
            // count bytes make 10.
            EXPECT_EQ(kernelSeek(f.file.get(), 0, 1), 10) << "file stands at the first entry";
        }
    }
}

TEST(ReadHeader, MotorolaEntryCountIsAssembledMostSignificantFirst) {
    auto b = header("MM", 42, 8, true);
    // 00 0C is 12 with the high byte first; read the other way round it would be 0x0C00, or 3072.
    b.push_back(0x00);
    b.push_back(0x0C);
    OpenBytes f(b);
    IfdCursor cursor{};
    ASSERT_EQ(readHeader(f.file.get(), &cursor), 1);
    EXPECT_EQ(+cursor.byteOrder, 'M');
    EXPECT_EQ(+cursor.entryCount, 12);
}

// A file of `size` bytes whose first IFD (no entries) points at `next`, and
// with a second empty IFD wherever next lands inside the file.
std::vector<uint8_t> chainTo(uint32_t next, size_t size, bool motorola) {
    TiffBytes t(motorola);
    t.setFirstIfd(8);
    t.put16(8, 0);
    t.put32(10, next);
    t.padTo(size);
    // The count is written only if next lies behind the first IFD, which fills bytes 8 to 13, and
    // six more bytes fit there. With next 8 the first IFD points at itself and its count stays 0.
    if (next >= 14 && next + 6 <= size) {
        t.put16(next, 5);  // entry count of the second IFD
    }
    return t.bytes;
}

TEST(NextDirectory, OffsetBoundsFollowTheSixtyFourByteMargin) {
    const size_t size = 400;
    struct Case {
        uint32_t next;
        int32_t expected;
    };
    // With 400 bytes an offset must be at least 8 and below 400 - 64 = 336, so 335 is accepted and
    // 336 is refused.
    const Case cases[] = {
        {0, 0}, {7, 0}, {8, 1}, {uint32_t(size - 64), 0}, {uint32_t(size - 65), 1},
        {uint32_t(size + 100), 0}, {0xFFFFFFF0u, 0},
    };
    for (bool motorola : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "next " << c.next << (motorola ? " MM" : " II"));
            OpenBytes f(chainTo(c.next, size, motorola));
            IfdCursor cursor{};
            // This has to come first: it fills the cursor and leaves the file at byte 10, where
            // the next offset is stored.
            ASSERT_EQ(readHeader(f.file.get(), &cursor), 1);
            // An empty IFD: the next-offset field follows the count directly.
            EXPECT_EQ(nextDirectory(f.file.get(), &cursor, int32_t(size)), c.expected);
            if (c.expected == 1) {
                EXPECT_EQ(+cursor.ifdOffset, c.next);
                EXPECT_EQ(+cursor.entryCount, c.next == 8 ? 0 : 5);
                EXPECT_EQ(kernelSeek(f.file.get(), 0, 1), int32_t(c.next + 2));
            }
        }
}

TEST(NextDirectory, ShortReadOfTheOffsetFails) {
    TiffBytes t;
    t.setFirstIfd(8);
    t.put16(8, 0);
    t.bytes.push_back(0x20);  // two of the four offset bytes
    t.bytes.push_back(0);
    OpenBytes f(t.bytes);
    IfdCursor cursor{};
    ASSERT_EQ(readHeader(f.file.get(), &cursor), 1);
    // The two bytes present would make 32, which is within bounds for the size of 1000 passed
    // here, so only the missing bytes can cause the failure.
    EXPECT_EQ(nextDirectory(f.file.get(), &cursor, 1000), 0);
}

TEST(SwapValueBytes, ConvertsEachTypeByItsUnit) {
    const uint8_t original[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        uint32_t type;
        uint32_t count;
        std::vector<uint8_t> expected;  // first bytes after one swap
    };
    // Most lists for swapped types end with one byte behind the value, which must stay as it was:
    // two SHORTs change four bytes and the fifth is still 5. A RATIONAL is swapped as two 4-byte
    // units, not as one of 8. TYPE_IFD and the unknown type 99 are left alone.
    const Case cases[] = {
        {TYPE_SHORT, 2, {2, 1, 4, 3, 5}},
        {TYPE_SSHORT, 1, {2, 1, 3}},
        {TYPE_LONG, 2, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
        {TYPE_SLONG, 1, {4, 3, 2, 1, 5}},
        {TYPE_FLOAT, 1, {4, 3, 2, 1, 5}},
        {TYPE_RATIONAL, 1, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
        {TYPE_SRATIONAL, 2, {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
        {TYPE_DOUBLE, 1, {8, 7, 6, 5, 4, 3, 2, 1, 9}},
        {TYPE_BYTE, 4, {1, 2, 3, 4}},
        {TYPE_ASCII, 4, {1, 2, 3, 4}},
        {TYPE_UNDEFINED, 4, {1, 2, 3, 4}},
        {TYPE_IFD, 1, {1, 2, 3, 4}},
        {99, 4, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        uint8_t buffer[16];
        std::memcpy(buffer, original, 16);
        swapValueBytes(buffer, c.type, c.count);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.expected.size()), c.expected);
        // Swapping is its own inverse, so the same call must bring back all 16 bytes.
        swapValueBytes(buffer, c.type, c.count);
        EXPECT_EQ(std::memcmp(buffer, original, 16), 0) << "a second swap restores";
    }
}

TEST(SwapValueBytes, MotorolaDoubleOneBecomesTheMachinesOne) {
    // This is 1.0 as an IEEE 754 double with the most significant byte first.
    uint8_t stored[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    swapValueBytes(stored, TYPE_DOUBLE, 1);
    double value;
    std::memcpy(&value, stored, 8);
    EXPECT_EQ(value, 1.0);
}

}  // namespace
