// An append never costs a file what it held: the new page is linked into the
// chain last, only once all of it is written, and only through a next field
// that no directory, value or image data of the file occupies.
#include <cstring>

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

class AppendSafety : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(currentThreadState(), nullptr); }
    void TearDown() override { kernelTestFailWritesAfter(-1); }

    // Grey pages of three strips each, written by libtiff.
    static std::vector<vxtest::TiffPage> libtiffPages(int count) {
        std::vector<vxtest::TiffPage> pages;
        for (int i = 0; i < count; ++i) {
            vxtest::TiffPage p;
            p.width = 23;
            p.height = 11;
            p.rowsPerStrip = 4;
            p.data = vxtest::randomBytes(23 * 11, uint32_t(10 + i));
            pages.push_back(p);
        }
        return pages;
    }
    vxtest::TempDir dir;
};

// The pages libtiff decodes, in chain order, up to the first it cannot.
std::vector<std::vector<uint8_t>> readablePages(const std::string& path) {
    vxtest::LibtiffDiagnostics quiet;
    std::vector<std::vector<uint8_t>> pages;
    const int count = libtiffPageCount(path);
    for (int p = 1; p <= count; ++p) {
        std::vector<uint8_t> rows = vxtest::readScanlines(path, p);
        if (rows.empty()) break;
        pages.push_back(rows);
    }
    return pages;
}

void putU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value, bool motorola) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(motorola ? value >> (24 - 8 * i) : value >> (8 * i));
}

void putU16(std::vector<uint8_t>& bytes, uint32_t at, uint16_t value, bool motorola) {
    bytes[at] = uint8_t(motorola ? value >> 8 : value);
    bytes[at + 1] = uint8_t(motorola ? value : value >> 8);
}

uint32_t nextFieldOf(const LayoutIfd& ifd) { return ifd.offset + 2 + 12 * uint32_t(ifd.entries.size()); }

struct PathCase {
    const char* name;
    int32_t format, bits;
    PaletteKind kind;
};

// Writes that fail at every byte of an append, on every save path and in
// both byte orders: until the save succeeds, the bytes the file held are
// untouched and libtiff reads exactly the old pages.
TEST_F(AppendSafety, AFailedAppendLeavesTheOldFileAsItWas) {
    const PathCase paths[] = {
        {"uncompressed palette", 3, 8, PaletteKind::Colour}, {"LZW RGB", 17, 24, PaletteKind::Colour},
        {"PackBits bilevel", 87, 1, PaletteKind::BlackFirst}, {"PackBits YCbCr", 95, 24, PaletteKind::Colour},
        {"Modified Huffman", 25, 1, PaletteKind::WhiteFirst}, {"Group 3", 27, 1, PaletteKind::WhiteFirst},
        {"Group 4", 29, 1, PaletteKind::BlackFirst},
    };
    for (bool motorola : {false, true})
        for (const PathCase& c : paths) {
            SCOPED_TRACE(testing::Message() << c.name << (motorola ? ", Motorola" : ", Intel"));
            const std::string path = dir.file("old.tif");
            ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(2), motorola));
            const std::vector<uint8_t> original = vxtest::readFile(path);
            const std::vector<std::vector<uint8_t>> before = readablePages(path);
            ASSERT_EQ(before.size(), 2u);
            const uint32_t linkAt = nextFieldOf(readLayout(path).pages.back());
            std::vector<uint8_t> complete;  // the file after a save that succeeds
            {
                SaveHost host;
                host.paletteKind = c.kind;
                host.setPicture(makePicture(13, 9, 3, true));
                SaveOptions o;
                o.pageNumber = 2;
                ASSERT_EQ(runSave(host, path, c.format, c.bits, o), 1);
                complete = vxtest::readFile(path);
                for (size_t i = 0; i < original.size(); ++i) {
                    if (i < linkAt || i >= linkAt + 4) {
                        ASSERT_EQ(complete[i], original[i]) << "byte " << i;
                    }
                }
            }

            bool completed = false;
            for (int64_t n = 0; n < 100000 && !completed; ++n) {
                SCOPED_TRACE(testing::Message() << "writes fail after " << n << " bytes");
                vxtest::writeFile(path, original);
                SaveHost host;
                host.paletteKind = c.kind;
                host.setPicture(makePicture(13, 9, 3, true));
                SaveOptions o;
                o.pageNumber = 2;
                int32_t result;
                {
                    vxtest::NoLeaks leaks;
                    kernelTestFailWritesAfter(n);
                    result = runSave(host, path, c.format, c.bits, o);
                    kernelTestFailWritesAfter(-1);
                }
                const std::vector<uint8_t> now = vxtest::readFile(path);
                ASSERT_GE(now.size(), original.size());
                if (result == 1) {
                    completed = true;
                    const std::vector<std::vector<uint8_t>> after = readablePages(path);
                    ASSERT_EQ(after.size(), 3u);
                    EXPECT_EQ(after[0], before[0]);
                    EXPECT_EQ(after[1], before[1]);
                    EXPECT_EQ(after[2], expectedScanlines(host.converted, 13, 9, c.format, c.kind));
                    break;
                }
                ASSERT_EQ(result, VX_ERR_WRITE);
                if (!std::equal(original.begin(), original.end(), now.begin())) {
                    // Only the link itself, the save's last write, may be cut
                    // inside its four bytes, and only with the whole page
                    // written. (It overwrites bytes the file already has,
                    // which a full disk cannot refuse; the kernel's test
                    // budget can.)
                    ASSERT_EQ(now.size(), complete.size()) << "linked before the page was whole";
                    for (size_t i = 0; i < now.size(); ++i) {
                        if (i < linkAt || i >= linkAt + 4) {
                            ASSERT_EQ(now[i], complete[i]) << "byte " << i;
                        }
                    }
                    continue;
                }
                // Sampled: the old bytes being unchanged already implies it.
                if (n % 97 == 0) {
                    ASSERT_EQ(readablePages(path), before);
                }
            }
            EXPECT_TRUE(completed);
        }
}

// The second page of an EXIF save is an append too: when it fails, the file
// holds the whole first page and nothing that passes for a second.
TEST_F(AppendSafety, AFailedExifSecondPageLeavesTheFirstWhole) {
    const std::string path = dir.file("exif.tif");
    const auto save = [&](int64_t failAfter) {
        std::remove(path.c_str());
        SaveHost host;
        host.setPicture(makePicture(20, 10, 1, true));
        host.setSecondPicture(makePicture(6, 4, 2, true));
        SaveOptions o;
        o.secondBitmap = &host.secondBitmap;
        kernelTestFailWritesAfter(failAfter);
        const int32_t result = runSave(host, path, 96, 24, o);
        kernelTestFailWritesAfter(-1);
        return result;
    };
    ASSERT_EQ(save(-1), 1);
    const size_t completeSize = vxtest::readFile(path).size();
    bool completed = false, sawFirstAlone = false;
    for (int64_t n = 0; n < 100000 && !completed; ++n) {
        SCOPED_TRACE(testing::Message() << "writes fail after " << n << " bytes");
        const int32_t result = save(n);
        const std::vector<std::vector<uint8_t>> pages = readablePages(path);
        if (result == 1) {
            completed = true;
            EXPECT_EQ(pages.size(), 2u);
            break;
        }
        ASSERT_EQ(result, VX_ERR_WRITE);
        // The link cut inside its four bytes: the whole second page is there.
        if (vxtest::readFile(path).size() == completeSize) continue;
        // A cut first page is no TIFF at all; a cut second page is not linked.
        ASSERT_LE(pages.size(), 1u);
        ASSERT_LE(libtiffPageCount(path), 1);
        sawFirstAlone |= pages.size() == 1;
    }
    EXPECT_TRUE(completed);
    EXPECT_TRUE(sawFirstAlone);
}

// Chains that end in a pointer to somewhere already seen: the link goes
// into the next field of the last distinct directory, so every page libtiff
// read before reads the same afterwards and the new page follows them.
TEST_F(AppendSafety, DamagedChainsKeepEveryPageLibtiffRead) {
    enum class Damage { IntoOwnDirectory, IntoFirstDirectory, IntoOwnValues, PhantomOverDirectories,
                        IntoPixels, LoopToFirst, LoopToSecond };
    struct Case {
        const char* name;
        int pages;
        Damage damage;
    };
    const Case cases[] = {
        {"last next offset one byte into its own directory", 3, Damage::IntoOwnDirectory},
        {"last next offset into the middle of the first directory", 3, Damage::IntoFirstDirectory},
        {"last next offset into its own strip offsets", 3, Damage::IntoOwnValues},
        {"a phantom directory whose entries reach over real ones", 3, Damage::PhantomOverDirectories},
        {"last next offset into a page's pixels", 3, Damage::IntoPixels},
        {"page 3 back to page 1", 3, Damage::LoopToFirst},
        {"page 6 back to page 2", 6, Damage::LoopToSecond},
    };
    for (bool motorola : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (motorola ? ", Motorola" : ", Intel"));
            vxtest::NoLeaks leaks;
            const std::string path = dir.file("damaged.tif");
            ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(c.pages), motorola));
            const Layout layout = readLayout(path);
            ASSERT_EQ(layout.pages.size(), size_t(c.pages));
            std::vector<uint8_t> bytes = layout.bytes;
            const LayoutIfd& last = layout.pages.back();
            const LayoutEntry* offsets = last.find(273);
            const LayoutEntry* firstOffsets = layout.pages[0].find(273);
            ASSERT_TRUE(offsets && firstOffsets);
            uint32_t target = 0;
            switch (c.damage) {
                case Damage::IntoOwnDirectory: target = last.offset + 1; break;
                case Damage::IntoFirstDirectory: target = layout.pages[0].offset + 2 + 12 * 3; break;
                case Damage::IntoOwnValues: target = offsets->field; break;
                case Damage::IntoPixels: target = layout.values(*firstOffsets)[1] + 8; break;
                case Damage::PhantomOverDirectories: {
                    // A count in the first page's pixels, large enough to
                    // reach over a directory behind it.
                    target = layout.values(*firstOffsets)[0];
                    uint32_t reach = 0;
                    for (const LayoutIfd& ifd : layout.pages)
                        if (ifd.offset > target) reach = ifd.offset - target;
                    ASSERT_GT(reach, 0u);
                    putU16(bytes, target, uint16_t(reach / 12 + 1), motorola);
                    break;
                }
                case Damage::LoopToFirst: target = layout.pages[0].offset; break;
                case Damage::LoopToSecond: target = layout.pages[1].offset; break;
            }
            putU32(bytes, nextFieldOf(last), target, motorola);
            vxtest::writeFile(path, bytes);
            const std::vector<std::vector<uint8_t>> before = readablePages(path);
            ASSERT_EQ(before.size(), size_t(c.pages));

            SaveHost host;
            host.setPicture(makePicture(6, 5, 2));
            SaveOptions o;
            o.pageNumber = 2;
            ASSERT_EQ(runSave(host, path, 3, 8, o), 1);
            const std::vector<std::vector<uint8_t>> after = readablePages(path);
            ASSERT_EQ(after.size(), before.size() + 1);
            for (size_t p = 0; p < before.size(); ++p) EXPECT_EQ(after[p], before[p]) << "page " << p + 1;
            EXPECT_EQ(after.back(), host.converted.rows);
            EXPECT_EQ(readLayout(path).pages[size_t(c.pages) - 1].next, bytes.size());
        }
}

// Where the last directory's next field lies inside one of its own values,
// no write is safe: the append is refused and the file stays as it was.
TEST_F(AppendSafety, NoSafeLinkFieldRefusesTheAppend) {
    vxtest::NoLeaks leaks;
    const std::string path = dir.file("covered.tif");
    ASSERT_TRUE(vxtest::writeTiff(path, libtiffPages(2), false));
    const Layout layout = readLayout(path);
    std::vector<uint8_t> bytes = layout.bytes;
    const LayoutEntry* counts = layout.pages.back().find(279);
    ASSERT_NE(counts, nullptr);
    // The last page's strip byte counts now claim the bytes of its next field.
    putU32(bytes, counts->at + 8, nextFieldOf(layout.pages.back()) - 4, false);
    vxtest::writeFile(path, bytes);

    SaveHost host;
    host.setPicture(makePicture(6, 5, 2));
    SaveOptions o;
    o.pageNumber = 2;
    EXPECT_EQ(runSave(host, path, 3, 8, o), VX_ERR_READ);
    EXPECT_EQ(host.releaseCalls, host.prepareCalls);
    EXPECT_EQ(vxtest::readFile(path), bytes);
}

// An EXIF save starts a new file, so an append of one would drop every page
// there: refused before any file is opened or created.
TEST_F(AppendSafety, AnExifAppendIsRefusedBeforeAnyFileIsTouched) {
    vxtest::NoLeaks leaks;
    const std::string existing = dir.file("pages.tif");
    ASSERT_TRUE(vxtest::writeTiff(existing, libtiffPages(3), true));
    const std::vector<uint8_t> bytes = vxtest::readFile(existing);
    const std::string missing = dir.file("missing.tif");
    for (int32_t format : {96, 97})
        for (const std::string& path : {existing, missing}) {
            SCOPED_TRACE(testing::Message() << "format " << format << ", " << path);
            SaveHost host;
            host.setPicture(makePicture(8, 6, 1, true));
            SaveOptions o;
            o.flags = SAVE_FLAG_APPEND;
            EXPECT_EQ(runSave(host, path, format, 24, o), VX_ERR_PARAMETER);
            EXPECT_EQ(host.prepareCalls, 0);
        }
    EXPECT_EQ(vxtest::readFile(existing), bytes);
    EXPECT_TRUE(vxtest::readFile(missing).empty());
}

}  // namespace
