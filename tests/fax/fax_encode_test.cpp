// faxEncode through a host stand-in: the coded page is wrapped into a TIFF
// and read back by libtiff (with no error or warning) and by faxDecode.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <tuple>

#include <gtest/gtest.h>

#include "fax/fax_helpers.h"
#include "support/test_support.h"
#include "support/tiff_fixture.h"

using namespace faxtest;

namespace {

// Runs faxEncode against callbacks that hand out a known page and record what they are asked.
// encode() puts the callbacks into a SaveRequest, writes a prefix to a fresh file, calls faxEncode
// and reads back what follows the prefix. hostPrepare and hostRow find their Host through the
// first user parameter, hostRelease through releasingHost. The tests then check the Host's
// counters and the coded bytes, either bit for bit or by wrapping them in a TIFF that libtiff and
// faxDecode both read. Failures are injected through Host fields and the kernelTest switches. The
// counters start at zero and are not reset, so each encode needs a new Host.
constexpr VxHostParam kUserParam2 = 0xabcd;
// Differs from the 0x77 that encode() puts in the request, so hostRow can tell that it gets the
// flags passed to faxEncode and not the request's own.
constexpr uint32_t kRowFlags = 0x1234;

// The host side of a save: a 1-bit page handed out through the three
// callbacks, recording how it was asked.
struct Host {
    Bilevel page;                 // 1 = black
    bool indexZeroBlack = false;  // palette entry 0 black: black pixels are 0 bits
    int32_t prepareResult = 1;
    // Row numbers start at 0, so -1 means no row fails. On a match hostRow returns failResult
    // without touching the destination.
    int32_t failRow = -1, failResult = 0;
    // Two descriptors of the same size, kept apart so that the callbacks can tell by address when
    // one is passed for the other.
    BitmapDescriptor bitmap{}, converted{};
    std::vector<uint8_t> palette = std::vector<uint8_t>(1032, 0);
    // Row numbers in the order asked for, including a row that then fails.
    std::vector<int32_t> requested;
    int prepares = 0, releases = 0;
    // The callbacks only ever clear this, so one wrong call among hundreds still shows when the
    // test looks at the end.
    bool argumentsOk = true;
    // Points at a local of encode() and is valid only during that call; the callbacks compare the
    // flags address with it.
    SaveRequest* request = nullptr;

    Host(const Bilevel& p, bool zeroBlack, int32_t viewPerspective = 0) : page(p), indexZeroBlack(zeroBlack) {
        kernelInitBitmap(&bitmap, p.width, p.height, 1);
        kernelInitBitmap(&converted, p.width, p.height, 1);
        // Set on the caller's bitmap alone; converted keeps what kernelInitBitmap gave it.
        bitmap.viewPerspective = viewPerspective;
        // With zeroBlack false, entry 0 is 255 and entry 1 is 0, so a 1 bit is black just as in
        // Bilevel. With zeroBlack true the entries swap, and hostRow inverts the pixels to match,
        // so the picture stays the same.
        const uint8_t first = zeroBlack ? 0 : 255, second = zeroBlack ? 255 : 0;
        for (int i = 0; i < 3; ++i) {
            // Entries are four bytes apart from offset 8: entry 0 fills bytes 8 to 10 and entry 1
            // bytes 12 to 14.
            palette[8 + i] = first;
            palette[12 + i] = second;
        }
    }
};

// release gets no user parameter: the host being saved.
thread_local Host* releasingHost = nullptr;

int32_t VXAPI hostPrepare(BitmapDescriptor* bitmap, BitmapDescriptor** converted, int32_t bits,
                          uint32_t* flags, uint8_t** rowBuffer, int32_t one, VxHostParam user1,
                          VxHostParam user2, uint8_t** paletteBlock) {
    // user1 is the Host address that encode() passed to faxEncode.
    Host& h = *reinterpret_cast<Host*>(user1);
    ++h.prepares;
    if (bitmap != &h.bitmap || bits != 1 || one != 1 || user2 != kUserParam2 ||
        flags != &h.request->flags)
        h.argumentsOk = false;
    *converted = &h.converted;
    *paletteBlock = h.palette.data();
    *rowBuffer = static_cast<uint8_t*>(kernelAlloc(h.converted.bytesPerLine));
    // Tested before prepareResult so that an injected allocation failure comes back as -1 and not
    // as success. The two other outputs are already set, as the checks in hostRelease expect.
    if (*rowBuffer == nullptr) return -1;
    // The row buffer is handed over even when this reports a failure, so it leaks unless release
    // follows a failed prepare too.
    return h.prepareResult;
}

int32_t VXAPI hostRow(BitmapDescriptor* bitmap, BitmapDescriptor* converted, uint8_t* destination,
                      int32_t row, int32_t one, uint32_t flags, VxHostParam user1, VxHostParam user2,
                      uint8_t* paletteBlock) {
    Host& h = *reinterpret_cast<Host*>(user1);
    if (bitmap != &h.bitmap || converted != &h.converted || one != 1 || flags != kRowFlags ||
        user2 != kUserParam2 || paletteBlock != h.palette.data() || row < 0 || row >= h.page.height)
        h.argumentsOk = false;
    // Recorded before the failure check: a failure at row 7 leaves 8 entries, which is what
    // rowsAsked counts.
    h.requested.push_back(row);
    if (row == h.failRow) return h.failResult;
    // Garbage in the padding must not matter.
    memset(destination, 0xA5, h.converted.bytesPerLine);
    // Copies just the bytes that hold pixels; the rest of the line up to bytesPerLine keeps the
    // 0xA5 fill.
    for (uint32_t i = 0; i < h.page.rowBytes(); ++i)
        destination[i] = h.indexZeroBlack ? uint8_t(~h.page.row(row)[i]) : h.page.row(row)[i];
    if (h.page.width % 8) {
        const uint32_t last = h.page.rowBytes() - 1;
        // For width 1729 one pixel is left over: 0xFF << 7 cut to a byte is 0x80, so the top bit
        // stays and the seven padding bits come from 0x5A. An encoder that read past the width
        // would find changes there.
        const uint8_t keep = uint8_t(0xFF << (8 - h.page.width % 8));
        destination[last] = uint8_t((destination[last] & keep) | (0x5A & ~keep));
    }
    return 1;
}

void VXAPI hostRelease(BitmapDescriptor* bitmap, BitmapDescriptor** converted, uint32_t* flags,
                       uint8_t** rowBuffer, uint8_t** paletteBlock) {
    // releasingHost is set per thread, so this has to run on the thread that called encode(),
    // before encode() clears the pointer.
    Host& h = *releasingHost;
    ++h.releases;
    if (bitmap != &h.bitmap) h.argumentsOk = false;
    if (*converted != &h.converted || *paletteBlock != h.palette.data() || flags != &h.request->flags)
        h.argumentsOk = false;
    // Ends the ownership that began with kernelAlloc in hostPrepare. After a failed allocation
    // there the pointer passed on here is null.
    kernelFree(*rowBuffer);
    *rowBuffer = nullptr;
}

struct Encoded {
    int32_t result = 0;
    std::vector<uint8_t> coded;  // what faxEncode wrote after the prefix
    // The count faxEncode reports, kept apart from coded.size() so that a test can compare the
    // two.
    uint32_t byteCount = 0;
    // Includes the prefix.
    int64_t fileSize = 0;
};

// Makes the coded data start at offset 10, so an encoder that rewound the file, or counted its
// bytes from the file's start, would be noticed.
constexpr uint8_t kPrefix[10] = {'p', 'r', 'e', 'f', 'i', 'x', 0, 1, 2, 3};

// Runs faxEncode on a fresh file that already holds kPrefix.
// writeLimit >= 0: writes after the prefix come back short beyond that many bytes.
Encoded encode(Host& host, const std::string& path, int32_t mode, int32_t lsbFirst,
               int64_t writeLimit = -1) {
    Encoded out;
    SaveRequest request{};
    request.bitmap = &host.bitmap;
    request.flags = 0x77;
    request.prepareCallback = hostPrepare;
    request.rowCallback = hostRow;
    request.releaseCallback = hostRelease;
    host.request = &request;
    releasingHost = &host;
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_RDWR | KERNEL_O_CREAT | KERNEL_O_TRUNC | KERNEL_O_BINARY,
                                    KERNEL_S_IREAD | KERNEL_S_IWRITE);
    // EXPECT and not ASSERT, because googletest's ASSERT macros return without a value and this
    // function returns an Encoded.
    EXPECT_GE(file, 0);
    EXPECT_EQ(kernelWrite(file, kPrefix, sizeof kPrefix), int32_t(sizeof kPrefix));
    // Armed after the prefix is written, so the limit counts coded bytes alone: with 0 the first
    // byte of output already fails, with -1 nothing does.
    kernelTestFailWritesAfter(writeLimit);
    out.result = faxEncode(&request, file, &host.bitmap, 1, mode, kRowFlags,
                           reinterpret_cast<VxHostParam>(&host), kUserParam2, &out.byteCount, lsbFirst,
                           0, 0);
    // Switched off at once, since the setting would otherwise outlive this call and reach later
    // writes.
    kernelTestFailWritesAfter(-1);
    kernelClose(file);
    // request dies when this function returns, so no pointer to it may stay in the Host.
    host.request = nullptr;
    releasingHost = nullptr;
    const std::vector<uint8_t> bytes = vxtest::readFile(path);
    out.fileSize = int64_t(bytes.size());
    // A shorter file leaves coded empty; taking the range from offset 10 would run past its end.
    if (bytes.size() >= sizeof kPrefix) {
        EXPECT_TRUE(std::equal(kPrefix, kPrefix + sizeof kPrefix, bytes.begin())) << "prefix overwritten";
        out.coded.assign(bytes.begin() + sizeof kPrefix, bytes.end());
    }
    return out;
}

// Wraps coded data into a one-strip TIFF with the tags the save path writes.
bool wrapInTiff(const std::string& path, const std::vector<uint8_t>& coded, int32_t width,
                int32_t height, int32_t mode, bool lsbFirst) {
    vxtest::LibtiffDiagnostics diag;
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif) return false;
    // TIFFSetField is variadic, so the argument must already have the type libtiff reads for the
    // tag; hence the casts.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // The raw strip is stored as it comes, so this tag has to state the bit order faxEncode was
    // asked for, or readers would take each byte the wrong way round.
    TIFFSetField(tif, TIFFTAG_FILLORDER, lsbFirst ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    // All rows in one strip, since faxEncode codes the whole page as one run of data.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    if (mode == FAX_G4) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_GROUP4OPTIONS, 0);
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, mode == FAX_G3_2D ? GROUP3OPT_2DENCODING : 0);
    }
    // The raw call bypasses libtiff's own encoder, so a later read tests faxEncode's output. The
    // cast is needed because the function takes a non-const pointer.
    const bool ok = TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(coded.data()), tmsize_t(coded.size())) >= 0;
    TIFFClose(tif);
    // Checked after TIFFClose, which writes the directory and can itself report errors.
    EXPECT_EQ(diag.errors() + diag.warnings(), 0) << diag.last();
    return ok;
}

// The page as the file should show it, top row first.
std::vector<uint8_t> filePicture(const Bilevel& page, bool bottomUp) {
    std::vector<uint8_t> rows;
    for (int32_t n = 0; n < page.height; ++n) {
        // Bottom-up with 13 rows, n = 0 takes row 12 and n = 12 takes row 0.
        const uint8_t* r = page.row(bottomUp ? page.height - 1 - n : n);
        rows.insert(rows.end(), r, r + page.rowBytes());
    }
    // Bits past the width are cleared so that comparing vectors compares pixels alone.
    return clearPadding(rows, page.width);
}

const char* modeName(int32_t mode) {
    return mode == FAX_G3_1D ? "g3_1d" : mode == FAX_G3_2D ? "g3_2d" : "g4";
}

using EncodeParam = std::tuple<int32_t, int32_t>;  // mode, lsbFirst

class EncodeRoundTrip : public ::testing::TestWithParam<EncodeParam> {};

TEST_P(EncodeRoundTrip, LibtiffAndFaxDecodeReadThePageBack) {
    const int32_t mode = std::get<0>(GetParam());
    const int32_t lsbFirst = std::get<1>(GetParam());
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        Bilevel page;
        bool indexZeroBlack;
        int32_t viewPerspective;
    };
    // Widths 1729, 7, 333, 1 and 100 leave unused bits in the last byte, which hostRow fills with
    // garbage; 1728, 5000 and 64 end on a byte boundary.
    const Case cases[] = {
        {"document 1729x40", documentPage(1729, 40, 21), false, 0},
        {"document 1728x30, index 0 black", documentPage(1728, 30, 22), true, 0},
        {"document 5000x9, bottom-up", documentPage(5000, 9, 23), false, 2},
        {"dithered 7x13", ditheredPage(7, 13, 24), false, 0},
        {"dithered 333x17, index 0 black, bottom-up", ditheredPage(333, 17, 25), true, 2},
        {"white 1x5", whitePage(1, 5), false, 0},
        {"black 100x6", blackPage(100, 6), true, 0},
        {"one row", documentPage(64, 1, 26), false, 0},
        // Coded rows fill the 64 KB output buffer many times, at every offset.
        {"dithered 1728x400", ditheredPage(1728, 400, 27), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host(c.page, c.indexZeroBlack, c.viewPerspective);
        Encoded encoded;
        {
            // The inner scope limits the leak check to the encode itself, leaving out the TIFF
            // work below.
            vxtest::NoLeaks noLeaks;
            encoded = encode(host, dir.file("coded.bin"), mode, lsbFirst);
        }
        ASSERT_EQ(encoded.result, 1);
        EXPECT_TRUE(host.argumentsOk);
        EXPECT_EQ(host.prepares, 1);
        EXPECT_EQ(host.releases, 1);
        EXPECT_EQ(encoded.byteCount, encoded.coded.size());
        EXPECT_EQ(encoded.fileSize, int64_t(sizeof kPrefix + encoded.byteCount));
        std::vector<int32_t> order;
        for (int32_t n = 0; n < c.page.height; ++n)
            order.push_back(c.viewPerspective == 2 ? c.page.height - 1 - n : n);
        // Rows must be asked for once each and in the order the file shows them: bottom-up with 9
        // rows that is 8, 7, down to 0.
        EXPECT_EQ(host.requested, order);

        const std::string tiff = dir.file("page.tif");
        ASSERT_TRUE(wrapInTiff(tiff, encoded.coded, c.page.width, c.page.height, mode, lsbFirst));
        // Holds for both palettes: the TIFF is tagged min-is-white, so a black pixel must be coded
        // as black whichever index the host gave it.
        const std::vector<uint8_t> expected = filePicture(c.page, c.viewPerspective == 2);
        {
            vxtest::LibtiffDiagnostics diag;
            EXPECT_EQ(clearPadding(vxtest::readScanlines(tiff), c.page.width), expected);
            EXPECT_EQ(diag.errors() + diag.warnings(), 0) << diag.last();
        }
        FaxLayout layout;
        ASSERT_TRUE(layoutFromTiff(tiff, 0, &layout));
        vxtest::NoLeaks noLeaks;
        const DecodeRun decoded = decodeFile(tiff, layout);
        ASSERT_EQ(decoded.result, 1);
        EXPECT_EQ(packRows(decoded.log, c.page.width), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Fax, EncodeRoundTrip,
                         ::testing::Combine(::testing::Values(FAX_G3_1D, FAX_G3_2D, FAX_G4),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<EncodeParam>& info) {
                             // googletest allows only letters, digits and underscores in these
                             // names and wants them unique; FAX_G4 with 1 gives g4_lsb_first.
                             return std::string(modeName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_lsb_first" : "_msb_first");
                         });

// Two-dimensional Group 3 codes every fourth row one-dimensionally: the tag
// bits after the EOLs say 1, 0, 0, 0, 1, ...; and Group 4 ends with EOFB.
TEST(FaxEncode, FramesRowsAsDocumented) {
    vxtest::TempDir dir;
    // Nine rows let the one-dimensional row come round twice after the first, at rows 4 and 8.
    const Bilevel page = whitePage(8, 9);
    // A white row of 8 is the white run code 10011 in one dimension and V0
    // (1) in two dimensions.
    struct Case {
        int32_t mode;
        std::string bits;
    };
    std::string g3_1d, g3_2d, g4;
    for (int32_t y = 0; y < 9; ++y) {
        g3_1d += "000000000001" "10011";
        // A one-dimensional row is EOL, tag 1 and 10011, 18 bits in all; the others are EOL, tag 0
        // and V0, 14 bits.
        g3_2d += std::string("000000000001") + (y % 4 == 0 ? "1" "10011" : "0" "1");
        // Row 0 is V0 as well, because Group 4 takes an imaginary white row as the first
        // reference.
        g4 += "1";
    }
    // Six EOLs end a Group 3 page; in the two-dimensional mode each carries a tag bit of 1.
    for (int i = 0; i < 6; ++i) {
        g3_1d += "000000000001";
        g3_2d += "0000000000011";
    }
    g4 += "000000000001000000000001";
    for (const Case& c : {Case{FAX_G3_1D, g3_1d}, Case{FAX_G3_2D, g3_2d}, Case{FAX_G4, g4}}) {
        SCOPED_TRACE(modeName(c.mode));
        Host host(page, false);
        const Encoded encoded = encode(host, dir.file("coded.bin"), c.mode, 0);
        ASSERT_EQ(encoded.result, 1);
        std::string bits;
        // Unpacks from the top bit down, which matches the lsbFirst of 0 passed to encode().
        for (uint8_t b : encoded.coded)
            for (int i = 7; i >= 0; --i) bits += char('0' + ((b >> i) & 1));
        // The last byte is filled up with zeros: Group 4 has 9 + 24 = 33 bits and so takes 40,
        // while the two-dimensional page has 138 + 78 = 216 and needs none.
        std::string expected = c.bits;
        while (expected.size() % 8) expected += '0';
        EXPECT_EQ(bits, expected);
    }
}

// Failures reach the caller; release is called exactly once whenever
// prepare was, and nothing leaks.
TEST(FaxEncode, PassesFailuresBackAndAlwaysReleases) {
    vxtest::TempDir dir;
    // The page has to code to more than 100 bytes in every mode, or the short write case would not
    // reach its limit.
    const Bilevel page = documentPage(1728, 50, 31);
    struct Case {
        const char* name;
        int32_t prepareResult, failRow, failResult;
        int64_t writeLimit;
        int32_t expected;
        // -1 leaves the count unchecked: how many rows are read before a write fails depends on
        // when the encoder writes out its buffer.
        int32_t rowsAsked;
    };
    const Case cases[] = {
        {"prepare answers 0", 0, -1, 0, -1, 0, 0},
        {"prepare answers -3", -3, -1, 0, -1, -3, 0},
        {"row 7 answers 0", 1, 7, 0, -1, 0, 8},
        {"row 0 answers -20", 1, 0, -20, -1, -20, 1},
        {"short write", 1, -1, 0, 100, VX_ERR_WRITE, -1},
        {"nothing can be written", 1, -1, 0, 0, VX_ERR_WRITE, -1},
    };
    for (int32_t mode : {FAX_G3_1D, FAX_G3_2D, FAX_G4})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(modeName(mode)) + ": " + c.name);
            Host host(page, false);
            host.prepareResult = c.prepareResult;
            host.failRow = c.failRow;
            host.failResult = c.failResult;
            vxtest::NoLeaks noLeaks;
            const Encoded encoded = encode(host, dir.file("coded.bin"), mode, 0, c.writeLimit);
            EXPECT_EQ(encoded.result, c.expected);
            EXPECT_EQ(host.prepares, 1);
            EXPECT_EQ(host.releases, 1);
            if (c.rowsAsked >= 0) {
                EXPECT_EQ(int32_t(host.requested.size()), c.rowsAsked);
            }
        }
}

TEST(FaxEncode, AllocationFailuresGiveMinusOne) {
    vxtest::TempDir dir;
    const Bilevel page = documentPage(900, 20, 41);
    for (int32_t mode : {FAX_G3_1D, FAX_G3_2D, FAX_G4}) {
        SCOPED_TRACE(modeName(mode));
        int32_t result = 0;
        // Fails the first allocation, then the second, and so on, until an encode gets through
        // because it makes fewer than n. The bound of 20 ends the loop if that does not happen,
        // and the check after it then fails.
        for (int32_t n = 1; n < 20 && result != 1; ++n) {
            Host host(page, false);
            vxtest::NoLeaks noLeaks;
            // Armed after the Host is built, so that its own setup is not counted.
            kernelTestFailAllocation(n);
            result = encode(host, dir.file("coded.bin"), mode, 0).result;
            kernelTestFailAllocation(0);
            EXPECT_TRUE(result == 1 || result == VX_ERR_NO_MEMORY) << "allocation " << n << ": " << result;
            // Holds for n = 1 too, so faxEncode may not fail on an allocation of its own before it
            // has called prepare.
            EXPECT_EQ(host.releases, 1);
        }
        EXPECT_EQ(result, 1);
    }
}

TEST(FaxEncode, RefusesBadArgumentsBeforeAskingTheHost) {
    vxtest::TempDir dir;
    struct Case {
        const char* name;
        int32_t width, height, mode;
        int32_t expected;
    };
    // Each case has one bad argument and the rest valid, so the expected code can come from that
    // argument alone.
    for (const Case& c : {Case{"mode 65", 10, 10, 65, VX_ERR_PARAMETER},
                          Case{"mode 69", 10, 10, 69, VX_ERR_PARAMETER},
                          Case{"width 0", 0, 10, FAX_G4, VX_ERR_LAYOUT},
                          Case{"width above the limit", FAX_MAX_WIDTH + 1, 1, FAX_G4, VX_ERR_LAYOUT}}) {
        SCOPED_TRACE(c.name);
        Host host(whitePage(8, 2), false);
        // Overwrites the descriptor of a small page, so no page of the refused size has to be
        // built.
        host.bitmap.width = c.width;
        host.bitmap.height = c.height;
        vxtest::NoLeaks noLeaks;
        EXPECT_EQ(encode(host, dir.file("coded.bin"), c.mode, 0).result, c.expected);
        EXPECT_EQ(host.prepares, 0);
        // Release pairs with prepare: where prepare was not called, release must not be either.
        EXPECT_EQ(host.releases, 0);
    }
    // A converted bitmap of another size than the caller's is refused, after
    // prepare, with release.
    Host host(whitePage(16, 4), false);
    // The caller's bitmap stays 16 wide. The mismatch can be seen only once prepare has handed out
    // the converted bitmap, so release is due here.
    host.converted.width = 8;
    vxtest::NoLeaks noLeaks;
    EXPECT_EQ(encode(host, dir.file("coded.bin"), FAX_G4, 0).result, VX_ERR_LAYOUT);
    EXPECT_EQ(host.prepares, 1);
    EXPECT_EQ(host.releases, 1);
}

}  // namespace
