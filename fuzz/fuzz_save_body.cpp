// fltSave through a small host, then fltLoad, fltComment and fltGetTag on what
// it wrote. The input chooses the geometry (small), depth, format, options,
// view perspective, palette, comments, an extra tag, host failures, and
// optionally an existing file (the rest of the input) to append to. For the
// lossless formats the loaded pixels must equal the source.
#include <vector>

#include "fuzz_bodies.h"
#include "fuzz_support.h"
#include "save_host.h"

namespace vxfuzz {

namespace {

// The byte lengths the comment table requires for indices 21 to 67 (-1: any).
constexpr int8_t kCommentBytes[47] = {4,  20, 20, 8, 8, 8, 8, 8,  8, 2,  2,  2,  8,  8,  8,  -1,
                                      -1, -1, -1, -1, 4, 2, 24, 2, 24, 1, 8, 24, -1, 2, 2,  8,
                                      2,  8,  2,  8,  2, 8, -1, 2, 24, 2, 24, 2, 8,  2, 8};

// The table starts at index 21, so index 22 reads entry 1 and needs 20 bytes. Lower indices have
// no required length; the highest index allowed is 67.
int32_t requiredLength(uint32_t index) { return index >= 21 ? kCommentBytes[index - 21] : -1; }

// Picked by three bits of the mode byte. Four of the eight slots hold 0, so half of the choices
// leave the perspective at 0.
constexpr int32_t kPerspectives[8] = {0, 2, 3, 4, 8, 0, 0, 0};

// The MSB-first value of pixel x of a row at bits per pixel.
uint32_t pixelAt(const uint8_t* row, int32_t x, int32_t bits) {
    uint32_t value = 0;
    // For x = 3 at 4 bits the first bit is 12, so the loop reads bits 12 to 15: the low half of
    // byte 1. Depths that cross byte borders need no special case.
    const uint64_t first = uint64_t(x) * uint32_t(bits);
    for (int32_t i = 0; i < bits; ++i) {
        const uint64_t bit = first + uint32_t(i);
        value = (value << 1) | ((row[bit / 8] >> (7 - bit % 8)) & 1u);
    }
    return value;
}

// A page read back through fltLoad, its rows kept in ordinary memory. An
// appended page is read from a fuzzed file, whose pages may be vast: past
// this size the host stops the load.
constexpr size_t kMaxLoadedBytes = 16u << 20;
constexpr int32_t kPageTooLarge = -4243;

// The bitmap's kernel memory belongs to this object and is released by its destructor, so a
// LoadedPage must be gone before the kernel balance is read.
struct LoadedPage {
    BitmapDescriptor bitmap{};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // blue, green, red, 0 per entry
    int32_t result = 0;
    ~LoadedPage() { kernelFreeBitmap(&bitmap); }
};

// Blocks may arrive in any order, as each is placed by its firstRow. A height of zero or less
// counts as 0, which makes the range check refuse every block.
int32_t VXAPI keepRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t,
                       int32_t firstRow, int32_t rowCount, VxHostParam) {
    LoadedPage* page = reinterpret_cast<LoadedPage*>(callbackParam);
    const size_t line = bitmap->bytesPerLine;
    const size_t height = bitmap->height > 0 ? size_t(bitmap->height) : 0;
    if (line * height > kMaxLoadedBytes) return kPageTooLarge;
    // The first block sizes the buffer, and later ones leave it alone unless the geometry changes.
    // Rows that are never delivered stay zero, so they show up as wrong pixels, not as a short
    // buffer.
    if (page->pixels.size() != line * height) page->pixels.assign(line * height, 0);
    if (firstRow < 0 || rowCount < 1 || size_t(firstRow) + size_t(rowCount) > height) return -1000;
    std::memcpy(page->pixels.data() + size_t(firstRow) * line, rows, line * size_t(rowCount));
    return 1;
}

void loadPage(const char* path, int32_t pageNumber, int32_t bits, LoadedPage& page) {
    // Only the depth is set and BMP_INITIALIZED is left out, so the width and height compared
    // later are those the load put there, not the caller's.
    page.bitmap.bitsPerPixel = bits;
    LoadRequest request{};
    request.fileName = path;
    request.bitmap = &page.bitmap;
    request.rowCallback = keepRows;
    request.callbackParam = reinterpret_cast<VxHostParam>(&page);
    request.options.pageNumber = pageNumber;
    page.result = fltLoad(&request);
    // Room for 256 entries of 4 bytes, then cut to the number the kernel reports. With none, the
    // palette is empty and comparePixels finds no entry for any indexed pixel.
    page.palette.assign(256 * 4, 0);
    const int32_t n = kernelPaletteEntries(page.bitmap.paletteHandle, page.palette.data(), 256);
    page.palette.resize(n > 0 ? size_t(n) * 4 : 0);
}

// A one-bit page keeps its colours only when they are black and white.
bool blackAndWhite(const SourceBitmap& source) {
    // Either order passes: black then white, or white then black. A missing entry, a tint or a
    // near miss such as 254 for white does not.
    const uint8_t* a = source.entry(0);
    const uint8_t* b = source.entry(1);
    if (a == nullptr || b == nullptr) return false;
    const bool greys = a[0] == a[1] && a[1] == a[2] && b[0] == b[1] && b[1] == b[2];
    return greys && ((a[0] == 0 && b[0] == 255) || (a[0] == 255 && b[0] == 0));
}

// How the loaded rows must relate to the source, or why they cannot be
// compared.
struct Expectation {
    // While this is false the pixels are not compared; a page of a new file must still load.
    bool compare = false;
    bool reversed = false;   // loaded row r is source row height-1-r
};

// Compares pixel colours (through the palettes up to 8 bits, bytes above).
const char* comparePixels(const SourceBitmap& source, const LoadedPage& loaded, bool reversed) {
    const BitmapDescriptor& s = source.bitmap;
    const BitmapDescriptor& l = loaded.bitmap;
    if (l.width != s.width || l.height != s.height) return "the loaded page has another size";
    // A load that succeeds without delivering a row leaves the buffer empty and is caught here,
    // before the loops index into it.
    if (loaded.pixels.size() != size_t(l.bytesPerLine) * size_t(l.height)) return "the loaded page lacks rows";
    const bool indexed = s.bitsPerPixel <= 8;
    // Up to 8 bits the loaded depth may differ from the source's, because colours are compared and
    // not indices. Above 8 bits the raw bytes are compared, so the depths must be equal.
    if (indexed ? l.bitsPerPixel > 8 : l.bitsPerPixel != s.bitsPerPixel)
        return "the loaded page has another depth";
    for (int32_t y = 0; y < s.height; ++y) {
        // With height 10 and reversed set, loaded row 0 is held against source row 9.
        const uint8_t* sr = s.pixels + size_t(reversed ? s.height - 1 - y : y) * s.bytesPerLine;
        const uint8_t* lr = loaded.pixels.data() + size_t(y) * l.bytesPerLine;
        if (!indexed) {
            // Only bytes that carry pixels count: 3 pixels of 24 bits make 9 bytes, and whatever
            // pads the row after them is ignored.
            const size_t packed = (size_t(s.width) * size_t(s.bitsPerPixel) + 7) / 8;
            if (std::memcmp(sr, lr, packed) != 0) return "a loaded row differs from the source";
            continue;
        }
        for (int32_t x = 0; x < s.width; ++x) {
            const uint8_t* se = source.entry(pixelAt(sr, x, s.bitsPerPixel));
            const uint32_t li = pixelAt(lr, x, l.bitsPerPixel);
            // The whole entry must fit. With 16 entries (64 bytes) index 15 ends at 64 and passes,
            // while index 16 would end at 68 and gets no entry.
            const uint8_t* le = li * 4 + 4 <= loaded.palette.size() ? &loaded.palette[li * 4] : nullptr;
            if (se == nullptr || le == nullptr) return "a loaded pixel has no palette entry";
            if (se[0] != le[0] || se[1] != le[1] || se[2] != le[2]) return "a loaded pixel differs from the source";
        }
    }
    return nullptr;
}

// Consulted only when no host callback failed, since a callback's own value, such as -777, is
// passed through and need not be in this list.
bool saveResult(int32_t result) {
    switch (result) {
        case 1: case VX_ERR_NO_MEMORY: case VX_ERR_SEEK: case VX_ERR_WRITE: case VX_ERR_READ:
        case VX_ERR_LAYOUT: case VX_ERR_PARAMETER: case VX_ERR_CREATE: case VX_ERR_BITS:
            return true;
        default:
            return false;
    }
}

// The choices taken from the input, held together because expectationFor needs the format, depth,
// perspective and append bit at once.
struct SavePlan {
    int32_t width, height, bits, format;
    uint32_t options, flags;
    int32_t page, perspective;
    PaletteKind palette;
    bool second;
    int32_t secondWidth, secondHeight;
    bool append;
};

// What the page written from format must look like when loaded back.
Expectation expectationFor(const SavePlan& plan, const SourceBitmap& source) {
    Expectation e;
    const int32_t f = plan.format;
    const bool ycbcr = f == FMT_TIF_YCC || f == FMT_TIF_LZW_YCC || f == FMT_TIF_PACKBITS_YCC ||
                       f == FMT_TIF_EXIF_YCC;
    const bool huffman = f == FMT_CCITT;
    const bool fax = f >= FMT_CCITT_G3_1D && f <= FMT_CCITT_G4;
    const bool exif = f == FMT_TIF_EXIF || f == FMT_TIF_EXIF_YCC;
    // YCbCr pages do not return the exact source colours. Appended pages are left out too, except
    // in the EXIF formats, which start a new file even when the append flag is set.
    if (ycbcr || (plan.append && !exif)) return e;
    // An Expectation can state only the same row order or the reverse one, so pages with these two
    // perspectives are loaded but not compared.
    if (plan.perspective == 4 || plan.perspective == 8) return e;
    // One bit deep, only black and white survive (the page is grey).
    if (plan.bits == 1 && !blackAndWhite(source)) return e;
    e.compare = true;
    // For FMT_CCITT both perspectives 2 and 3 reverse the rows. In the other formats only 2 does,
    // and perspective 3 is expected in source order.
    if (huffman) e.reversed = plan.perspective == 2 || plan.perspective == 3;
    else if (fax) e.reversed = plan.perspective == 2;
    else e.reversed = plan.perspective == 2;
    return e;
}

// Indices 0 to 9 are read back for every format, those from 22 up only for EXIF saves; 10 to 20
// are not checked. The path must hold a new file, as page 1 is the page read.
const char* checkComments(const char* path, const CommentTable& table, bool exif) {
    for (uint32_t index = 0; index < COMMENT_COUNT; ++index) {
        const bool text = index <= 9;
        if (!text && !(exif && index >= 21)) continue;
        if (index == 21) continue;  // ExifVersion is the module's own
        const int32_t length = table.lengths[index];
        const int32_t required = requiredLength(index);
        // A value of the wrong length is not expected in the file, so nothing is asserted about
        // it: index 24 needs 8 bytes, and a 5-byte value is passed over. Text has no such rule.
        if (table.values[index] == nullptr || (!text && required != -1 && length != required)) continue;
        std::vector<uint8_t> buffer(size_t(length) + 1, 0);
        CommentRequest request{};
        request.fileName = path;
        request.commentIndex = index;
        request.buffer = buffer.data();
        // The spare byte of the buffer is not announced, so the comment has to fit in exactly its
        // own length.
        request.bufferSize = uint32_t(length);
        request.pageNumber = 1;
        request.format = FMT_TIF;
        if (fltComment(&request) != length) return "a written comment reads back with another length";
        if (std::memcmp(buffer.data(), table.values[index], size_t(length)) != 0)
            return "a written comment reads back with other bytes";
    }
    if (exif) {
        // These four characters are expected whatever value the input gave for index 21, which is
        // why the loop above skips it. They are compared without a terminator.
        uint8_t version[4] = {0, 0, 0, 0};
        CommentRequest request{};
        request.fileName = path;
        request.commentIndex = 21;
        request.buffer = version;
        request.bufferSize = 4;
        request.pageNumber = 1;
        request.format = FMT_TIF;
        if (fltComment(&request) != 4 || std::memcmp(version, "0110", 4) != 0)
            return "the EXIF version does not read back";
    }
    return nullptr;
}

const char* checkExtraTag(const char* path, const ExtraTag& extra) {
    // Bytes per value, indexed by TIFF field type. Entry 0 is only a filler, as the types accepted
    // below start at 1.
    const uint32_t typeBytes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    // An extra tag outside these conditions yields no fault, whether or not it was written. Inputs
    // choose tags from 32760 to 32823, so both sides of the 32768 limit are reached.
    const bool accepted = extra.tag >= 32768 && extra.tag != 33432 && extra.tag != 34665 && extra.tag != 34853 &&
                          extra.type >= 1 && extra.type <= 12 && extra.count > 0 && extra.data != nullptr;
    if (!accepted) return nullptr;
    // Three values of type 5 need 3 * 8 = 24 bytes. The type must be checked before this line,
    // since it indexes the 13 entries of typeBytes.
    std::vector<uint8_t> data(size_t(extra.count) * typeBytes[extra.type]);
    uint16_t type = 0;
    uint32_t count = 0;
    TagRequest request{};
    request.fileName = path;
    request.tag = extra.tag;
    request.typeOut = &type;
    request.countOut = &count;
    request.data = data.data();
    request.options.pageNumber = 1;
    request.format = FMT_TIF;
    if (fltGetTag(&request) != 1) return "the extra tag is not in the written page";
    if (type != extra.type || count != extra.count || std::memcmp(data.data(), extra.data, data.size()) != 0)
        return "the extra tag reads back otherwise";
    return nullptr;
}

}  // namespace

const char* fuzzSave(const uint8_t* data, size_t size) {
    // The order of the reads below is the input format. Moving, adding or dropping one gives every
    // stored input another meaning.
    FuzzInput in(data, size);
    SavePlan plan{};
    plan.width = 1 + in.byte() % 48;
    plan.height = 1 + in.byte() % 48;
    plan.bits = kDepths[in.byte() % kDepthCount];
    const uint8_t formatChoice = in.byte();
    // Bytes below 240 pick a listed format; the rest become the raw numbers 0 to 15, so 250 asks
    // for format 10 whether or not it is in the list.
    plan.format = formatChoice < 240 ? kFormats[formatChoice % kFormatCount] : formatChoice - 240;
    const uint8_t optionBits = in.byte();
    plan.options = ((optionBits & 1) ? SAVE_FILL_ORDER_2 : 0) | ((optionBits & 2) ? SAVE_NO_SUBFILE_TYPE : 0) |
                   ((optionBits & 4) ? SAVE_GREY_WITHOUT_PALETTE : 0) | ((optionBits & 8) ? SAVE_EXIF_SECOND_YCC : 0);
    // Bits 0 to 3 are append, page 2, second bitmap and extra tag; bits 4 to 6 pick the
    // perspective. 0x25 appends, has a second bitmap and takes slot 2, perspective 3.
    const uint8_t mode = in.byte();
    plan.append = (mode & 1) != 0;
    plan.flags = plan.append ? SAVE_FLAG_APPEND : 0;
    plan.page = (mode & 2) ? 2 : 1;
    plan.second = (mode & 4) != 0;
    const bool withExtraTag = (mode & 8) != 0;
    plan.perspective = kPerspectives[(mode >> 4) & 7];
    plan.palette = static_cast<PaletteKind>(in.byte() % 4);
    plan.secondWidth = 1 + in.byte() % 16;
    plan.secondHeight = 1 + in.byte() % 16;
    const uint32_t seed = in.u32();
    const uint8_t failChoice = in.byte();
    const uint16_t resolution = in.u16();

    // Comments: a count, then per comment its index, a length choice and
    // the value bytes.
    CommentTable table{};
    // The comment table points into these buffers, so they must live until checkComments has run.
    // At most 7 are added, which the reservation covers.
    std::vector<std::vector<uint8_t>> values;
    values.reserve(8);
    const uint32_t commentCount = in.byte() % 8;
    for (uint32_t i = 0; i < commentCount; ++i) {
        const uint32_t index = in.byte() % COMMENT_COUNT;
        const uint8_t lengthChoice = in.byte();
        const int32_t required = requiredLength(index);
        // The high bit asks for the required length where there is one: 0x85 gives 20 at index 22,
        // but 6 at an index without a rule. Other lengths run from 1 to 64.
        int32_t length = (lengthChoice & 0x80) && required > 0 ? required : 1 + (lengthChoice & 0x3F);
        const uint8_t* bytes = nullptr;
        const size_t got = in.take(size_t(length), &bytes);
        values.emplace_back(bytes, bytes + got);
        // An input that runs out early still gives a value of the full length, its tail filled
        // with zeros.
        values.back().resize(size_t(length), 0);
        // An index drawn twice keeps the later value, and that is the one checkComments compares;
        // the earlier buffer merely stays allocated.
        table.values[index] = values.back().data();
        table.lengths[index] = length;
    }
    ExtraTag extra{};
    std::vector<uint8_t> extraData;
    if (withExtraTag) {
        // The ranges overshoot on purpose of coverage: types 0 and 13 lie just outside the
        // accepted 1 to 12, and a count of 0 is possible.
        extra.tag = static_cast<uint16_t>(32760 + in.byte() % 64);
        extra.type = static_cast<uint16_t>(in.byte() % 14);
        extra.count = in.byte() % 12;
        // Eight bytes is the widest type, so the data suffices for any type chosen. The extra byte
        // keeps the pointer non-null when the count is 0.
        extraData.resize(size_t(extra.count) * 8 + 1);
        const uint8_t* bytes = nullptr;
        const size_t got = in.take(extraData.size(), &bytes);
        std::memcpy(extraData.data(), bytes, got);
        extra.data = extraData.data();
    }

    ScratchName output("save");
    if (plan.append) {
        // All input not read so far becomes the file to append to, so this has to come after the
        // last read. The rename puts it under the output's name.
        ScratchFile existing("save-existing", in.rest(), in.restSize());
        if (!existing.ok() || std::rename(existing.path(), output.path()) != 0) return nullptr;
    }

    warmUpThread();
    KernelBalance balance;
    const char* fault = nullptr;
    {
        // One generator fills both bitmaps, source first, so the same seed gives the same pixels
        // on replay. The enclosing block ends the bitmaps and the host before the balance is read.
        Random random(seed);
        SourceBitmap source, second;
        if (!source.make(plan.width, plan.height, plan.bits, plan.palette, random)) return "no source bitmap";
        source.bitmap.viewPerspective = plan.perspective;
        source.bitmap.xResolution = resolution;
        source.bitmap.yResolution = resolution / 2u;
        if (plan.second && !second.make(plan.secondWidth, plan.secondHeight, plan.bits, plan.palette, random))
            return "no second bitmap";

        SaveHost host;
        host.pages[0] = &source;
        host.pages[1] = plan.second ? &second : nullptr;
        // From 240 up prepare fails; from 200 to 239 a row does: 217 sets failRowAt to 17 and,
        // being odd, failRowValue to 0. Below 200 no failure is planned.
        if (failChoice >= 240) host.prepareResult = (failChoice & 1) ? 0 : -3;
        else if (failChoice >= 200) {
            host.failRowAt = failChoice % 40;
            host.failRowValue = (failChoice & 1) ? 0 : -777;
        }

        SaveRequest request{};
        request.fileName = output.path();
        request.bitmap = &source.bitmap;
        request.bitsPerPixel = plan.bits;
        request.format = plan.format;
        request.flags = plan.flags;
        request.options.flags = plan.options;
        request.options.pageNumber = plan.page;
        request.comments = &table;
        request.secondBitmap = plan.second ? &second.bitmap : nullptr;
        request.extraTag = withExtraTag ? &extra : nullptr;
        attachSaveHost(request, host);
        const int32_t result = fltSave(&request);
        // The host is local to this block, so the shared pointer is cleared before it can outlive
        // it.
        currentSaveHost() = nullptr;

        fault = host.fault;
        // The counts must match after a failed save as well, so this comes before the result is
        // looked at.
        if (!fault && host.prepares != host.releases) fault = "prepare and release are not paired";
        if (!fault && host.failed && result != host.failedValue)
            fault = "fltSave did not pass the callback's result back";
        if (!fault && !host.failed && !saveResult(result)) fault = "fltSave answered a code outside its table";

        // An EXIF save always starts a new file; other saves append only to
        // a file that is there.
        const bool exif = plan.format == FMT_TIF_EXIF || plan.format == FMT_TIF_EXIF_YCC;
        const bool newFile = exif || !plan.append;
        // How many pages a fuzzed existing file holds is not known here, hence 9999 for an append.
        // The described size is checked first, so that a vast page is not loaded.
        if (!fault && result == 1 && describedPageBytes(output.path(), newFile ? 1 : 9999, 0) <= kLargestFuzzedPage) {
            LoadedPage loaded;
            loadPage(output.path(), newFile ? 1 : 9999, plan.bits, loaded);
            const Expectation expected = expectationFor(plan, source);
            // After an append the load only has to run: its result and pixels are not judged,
            // because the fuzzed file may be damaged elsewhere.
            if (newFile && loaded.result != 1) fault = "a page fltSave wrote does not load";
            else if (expected.compare && newFile) fault = comparePixels(source, loaded, expected.reversed);
        }
        // Both checks ask for page 1, which is the page just written only when the file is new.
        if (!fault && result == 1 && newFile) fault = checkComments(output.path(), table, exif);
        if (!fault && result == 1 && newFile && withExtraTag) fault = checkExtraTag(output.path(), extra);
        if (!fault && result == 1 && exif && plan.second) {
            LoadedPage loaded;
            loadPage(output.path(), 2, plan.bits, loaded);
            // The second bitmap gets no perspective, so its rows are expected in source order. It
            // is not compared when saved as YCbCr, or when it is one bit deep in colours other
            // than black and white.
            if (loaded.result != 1) fault = "the second page of an EXIF save does not load";
            else if (!(plan.options & SAVE_EXIF_SECOND_YCC) && !(plan.bits == 1 && !blackAndWhite(second)))
                fault = comparePixels(second, loaded, false);
        }
    }
    const char* leak = balance.leak();
    return fault ? fault : leak;
}

}  // namespace vxfuzz
