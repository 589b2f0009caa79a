// Files: mode and permission mapping, seeking, bad handles.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "vxkernel.h"

namespace {

// kCreate is kUpdate with 0x0300 added. In the tests it creates a missing file and empties an
// existing one, while the other two modes need a file that is already there.
constexpr int32_t kRead = 0x8000, kUpdate = 0x8002, kCreate = 0x8302;
constexpr int32_t kReadable = 0x100, kWritable = 0x80;

// Asks the file system rather than the kernel, and returns -1 for a missing file so that it
// differs from an empty one.
int64_t fileSize(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The terminating zero is not written, so the expected counts are plain string lengths.
int32_t writeText(int32_t handle, const char* text) {
    return kernelWrite(handle, text, static_cast<uint32_t>(strlen(text)));
}

class KernelFiles : public ::testing::Test {
protected:
    vxtest::TempDir dir;
    vxtest::NoLeaks noLeaks;
};

TEST_F(KernelFiles, CreateTruncatesAndReadWriteKeepsContent) {
    const std::string path = dir.file("a.bin");
    int32_t h = kernelOpen(path.c_str(), kCreate, kWritable);
    ASSERT_GE(h, 0);
    EXPECT_EQ(writeText(h, "hello world"), 11);
    EXPECT_EQ(kernelClose(h), 0);
    EXPECT_EQ(fileSize(path), 11);

    // Read-write without create keeps the content and allows overwriting.
    h = kernelOpen(path.c_str(), kUpdate, kWritable);
    ASSERT_GE(h, 0);
    // The third argument picks the origin: 0 is the start of the file, 1 the current position and
    // 2 the end. Seeking by 0 from the end therefore returns the size.
    EXPECT_EQ(kernelSeek(h, 0, 2), 11);
    EXPECT_EQ(kernelSeek(h, 6, 0), 6);
    EXPECT_EQ(writeText(h, "W"), 1);
    EXPECT_EQ(kernelSeek(h, 0, 0), 0);
    // The zero fill ends the string for EXPECT_STREQ, as the read delivers 11 bytes and no
    // terminator.
    char text[16] = {};
    EXPECT_EQ(kernelRead(h, text, sizeof text), 11);
    EXPECT_STREQ(text, "hello World");
    EXPECT_EQ(kernelRead(h, text, sizeof text), 0);  // end of file
    EXPECT_EQ(kernelClose(h), 0);

    // Create with truncate empties an existing file.
    h = kernelOpen(path.c_str(), kCreate, kWritable);
    ASSERT_GE(h, 0);
    // An end position of 0 shows that the old 11 bytes are gone.
    EXPECT_EQ(kernelSeek(h, 0, 2), 0);
    EXPECT_EQ(kernelClose(h), 0);
}

TEST_F(KernelFiles, ReadOnlyRefusesWrites) {
    const std::string path = dir.file("r.bin");
    vxtest::writeFile(path, {1, 2, 3});
    int32_t h = kernelOpen(path.c_str(), kRead, kReadable);
    ASSERT_GE(h, 0);
    EXPECT_LT(writeText(h, "x"), 0);
    uint8_t bytes[3] = {};
    // Getting all three bytes also shows that the refused write did not move the position.
    EXPECT_EQ(kernelRead(h, bytes, 3), 3);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(kernelClose(h), 0);
    EXPECT_EQ(vxtest::readFile(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(KernelFiles, ModesWithoutCreateNeedAnExistingFile) {
    const std::string path = dir.file("missing.bin");
    EXPECT_LT(kernelOpen(path.c_str(), kRead, kReadable), 0);
    EXPECT_LT(kernelOpen(path.c_str(), kUpdate, kWritable), 0);
    // Neither failed open may leave an empty file behind.
    EXPECT_EQ(fileSize(path), -1);
    EXPECT_LT(kernelOpen(nullptr, kRead, kReadable), 0);
    EXPECT_LT(kernelOpen(path.c_str(), 0x8003, kWritable), 0);  // no such access mode
}

TEST_F(KernelFiles, ExclusiveAppendAndWriteOnly) {
    const std::string path = dir.file("x.bin");
    int32_t h = kernelOpen(path.c_str(), 0x8000 | 0x0400 | 0x0100 | 0x0001, kWritable);
    ASSERT_GE(h, 0);
    EXPECT_EQ(writeText(h, "ab"), 2);
    char back[4];
    EXPECT_LT(kernelRead(h, back, sizeof back), 0);  // write-only
    EXPECT_EQ(kernelClose(h), 0);
    // The file exists by now, so the exclusive create has to fail. The rest of the mode asks for
    // read-write access, as kUpdate does.
    EXPECT_LT(kernelOpen(path.c_str(), 0x8000 | 0x0400 | 0x0100 | 0x0002, kWritable), 0);

    h = kernelOpen(path.c_str(), 0x8000 | 0x0008 | 0x0002, kWritable);
    ASSERT_GE(h, 0);
    // The seek itself succeeds; it is the write that goes to the end regardless, giving abcd and
    // not cd.
    EXPECT_EQ(kernelSeek(h, 0, 0), 0);
    EXPECT_EQ(writeText(h, "cd"), 2);  // appended, whatever the position
    EXPECT_EQ(kernelClose(h), 0);
    std::vector<uint8_t> content = vxtest::readFile(path);
    EXPECT_EQ(std::string(content.begin(), content.end()), "abcd");
}

TEST_F(KernelFiles, PermissionDecidesWhetherANewFileIsWritable) {
    const std::string writable = dir.file("w.bin"), readOnly = dir.file("ro.bin");
    int32_t h = kernelOpen(writable.c_str(), kCreate, kWritable);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kernelClose(h), 0);
    h = kernelOpen(readOnly.c_str(), kCreate, kReadable);
    ASSERT_GE(h, 0);
    // The permission given at creation shapes the file's mode on disk, not the handle that created
    // it.
    EXPECT_EQ(writeText(h, "ok"), 2);  // the open itself may write
    EXPECT_EQ(kernelClose(h), 0);
    struct stat st;
    ASSERT_EQ(stat(writable.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    ASSERT_EQ(stat(readOnly.c_str(), &st), 0);
    // Write permission has to be absent for group and others too, not just for the owner.
    EXPECT_EQ(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    EXPECT_NE(st.st_mode & S_IRUSR, 0u);
}

TEST_F(KernelFiles, SeekSemantics) {
    const std::string path = dir.file("s.bin");
    int32_t h = kernelOpen(path.c_str(), kCreate, kWritable);
    ASSERT_GE(h, 0);
    EXPECT_EQ(writeText(h, "0123456789"), 10);
    EXPECT_EQ(kernelSeek(h, 0, 1), 10);
    EXPECT_EQ(kernelSeek(h, 0, 2), 10);
    // Offsets may be negative as long as the result is not: 10 - 4 = 6 here, and 6 + 2 = 8 in the
    // next call.
    EXPECT_EQ(kernelSeek(h, -4, 2), 6);
    EXPECT_EQ(kernelSeek(h, 2, 1), 8);
    // Failed seeks leave the position where it was.
    EXPECT_EQ(kernelSeek(h, -9, 1), -1);
    // From position 8, moving by -9 would land at -1, as this seek would from the start; 3 in the
    // next call is no known origin.
    EXPECT_EQ(kernelSeek(h, -1, 0), -1);
    EXPECT_EQ(kernelSeek(h, 0, 3), -1);
    EXPECT_EQ(kernelSeek(h, 0, 1), 8);

    // A write after a seek past the end extends the file with zeros.
    EXPECT_EQ(kernelSeek(h, 20, 0), 20);
    EXPECT_EQ(writeText(h, "Z"), 1);
    // The Z went to offset 20, so the size is 21 and offsets 10 to 19 form the gap. Reading 11
    // bytes from 10 returns ten zeros and the Z.
    EXPECT_EQ(kernelSeek(h, 0, 2), 21);
    EXPECT_EQ(kernelSeek(h, 10, 0), 10);
    uint8_t gap[11] = {};
    EXPECT_EQ(kernelRead(h, gap, sizeof gap), 11);
    EXPECT_EQ(std::vector<uint8_t>(gap, gap + 10), std::vector<uint8_t>(10, 0));
    EXPECT_EQ(gap[10], 'Z');

    // Positions are signed 32-bit: the largest one is fine, one more fails.
    EXPECT_EQ(kernelSeek(h, INT32_MAX, 0), INT32_MAX);
    // Nothing is written at this position, so the file does not grow; the test is about the
    // arithmetic alone.
    EXPECT_EQ(kernelSeek(h, 1, 1), -1);
    EXPECT_EQ(kernelSeek(h, 0, 1), INT32_MAX);
    // The end is at 21, so adding INT32_MAX passes the 32-bit limit as well.
    EXPECT_EQ(kernelSeek(h, INT32_MAX, 2), -1);
    EXPECT_EQ(kernelClose(h), 0);
}

TEST_F(KernelFiles, BadHandlesAreRefusedAndCounted) {
    const std::string path = dir.file("h.bin");
    // The counts are compared with this starting value, so handles that are already open do not
    // matter.
    const int32_t before = kernelTestOpenHandles();
    int32_t a = kernelOpen(path.c_str(), kCreate, kWritable);
    // A second open of the same file gets a handle of its own, and b must go on working after a is
    // closed.
    int32_t b = kernelOpen(path.c_str(), kUpdate, kWritable);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(kernelTestOpenHandles(), before + 2);
    EXPECT_EQ(kernelClose(a), 0);
    EXPECT_EQ(kernelTestOpenHandles(), before + 1);

    uint8_t byte = 0;
    // No open comes in between, so the number in a cannot have been given out again and has to be
    // refused.
    EXPECT_EQ(kernelClose(a), -1);  // already closed
    EXPECT_EQ(kernelRead(a, &byte, 1), -1);
    EXPECT_EQ(kernelWrite(a, &byte, 1), -1);
    EXPECT_EQ(kernelSeek(a, 0, 0), -1);
    for (int32_t bad : {-1, -1000, 1 << 20, INT32_MAX}) {
        EXPECT_EQ(kernelClose(bad), -1);
        EXPECT_EQ(kernelRead(bad, &byte, 1), -1);
        EXPECT_EQ(kernelSeek(bad, 0, 2), -1);
    }
    // Here the handle is good and the buffer is not. The refusal must leave b open, as the
    // successful close below shows.
    EXPECT_EQ(kernelWrite(b, nullptr, 1), -1);
    EXPECT_EQ(kernelRead(b, nullptr, 1), -1);
    EXPECT_EQ(kernelClose(b), 0);
    EXPECT_EQ(kernelTestOpenHandles(), before);
}

}  // namespace
