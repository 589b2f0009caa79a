/*
 * Loads a TIFF page and writes it as a picture file while its rows arrive. loadPageToPictureFile
 * calls fltLoad with streamRows as the callback; the first accepted delivery opens the locked
 * temporary output, and rows then pass through putRow to the PNG writer or the PNM buffer. nextRow
 * counts the file rows already passed, so output moves only forward and gaps are filled with blank
 * rows. A page with a view perspective is stored whole instead and written after the load. Either
 * way the target is replaced only by the commit at the end.
 */
#include "picture_stream.h"

#include <algorithm>
#include <cstring>

#include "vxkernel.h"

namespace vxhost {

namespace {

// PNM rows go out in writes of about this size: a write per row costs the
// system more than converting the row does. The buffer is the tool's
// largest memory on a bilevel page.
constexpr size_t kPnmWriteBytes = size_t(512) << 10;

FileRowLayout layoutOf(PictureFormat format) {
    switch (format) {
    case PictureFormat::Ppm: return FileRowLayout::Rgb;
    case PictureFormat::Pgm: return FileRowLayout::Grey;
    case PictureFormat::Pbm: return FileRowLayout::Bilevel;
    case PictureFormat::Pam: return FileRowLayout::PamPixels;
    case PictureFormat::Png:
    case PictureFormat::Unknown: break;
    }
    return FileRowLayout::PngPixels;
}

// The header writePnm gives the same picture.
std::string pnmHeader(PictureFormat format, const RowConverter& c, int32_t height) {
    const std::string size = std::to_string(c.width) + " " + std::to_string(height) + "\n";
    switch (format) {
    case PictureFormat::Ppm: return "P6\n" + size + "255\n";
    case PictureFormat::Pgm: return "P5\n" + size + "255\n";
    // PBM has no maxval line, so the newline after the height is the last header byte.
    case PictureFormat::Pbm: return "P4\n" + size;
    default: break;
    }
    const bool alpha = c.outChannels == 4;
    return "P7\nWIDTH " + std::to_string(c.width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
           std::to_string(c.outChannels) + "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
}

int32_t fail(PictureStream& s, int32_t result, const std::string& reason) {
    if (s.error.empty()) s.error = reason;
    return result;
}

// Takes the lock, opens the temporary output and writes the file's header.
int32_t startOutput(PictureStream& s) {
    s.started = true;
    if (!s.lock.acquire(s.path, s.error) || !s.output.create(s.path, s.error)) return VX_ERR_CREATE;
    s.file = std::fopen(s.output.path().c_str(), "wb");
    if (s.file == nullptr) return fail(s, VX_ERR_CREATE, "cannot be created");
    const BitmapDescriptor& b = *s.bitmap;
    makeRowConverter(b, layoutOf(s.format), s.converter);
    s.blankRow.assign(b.bytesPerLine, 0);
    if (s.format == PictureFormat::Png) {
        s.fileRow.assign(fileRowBytes(s.converter), 0);
        const RowConverter& c = s.converter;
        s.png = startPngRows(s.file, b.width, b.height, c.kind, c.palette, c.pngDepth, b.xResolution, b.yResolution,
                             s.error);
        return s.png != nullptr ? 1 : VX_ERR_WRITE;
    }
    // The writer's buffers are the only ones: stdio would copy every byte again.
    std::setvbuf(s.file, nullptr, _IONBF, 0);
    const std::string header = pnmHeader(s.format, s.converter, b.height);
    // writeSpace never grows the buffer, so it has to hold the header and one row: an RGB row of
    // 200000 pixels takes 600000 bytes, more than the usual 524288.
    startOutputBuffer(s.writer, s.file, std::max(kPnmWriteBytes, header.size() + fileRowBytes(s.converter)));
    // The space cannot be null here: the buffer is empty and at least as large as the header.
    std::memcpy(writeSpace(s.writer, header.size()), header.data(), header.size());
    s.writer.filled += header.size();
    return 1;
}

int32_t putRow(PictureStream& s, const uint8_t* row) {
    if (s.png != nullptr) {
        convertRow(s.converter, row, s.fileRow.data());
        return writePngRow(s.png, s.fileRow.data(), s.error) ? 1 : VX_ERR_WRITE;
    }
    const size_t bytes = fileRowBytes(s.converter);
    uint8_t* out = writeSpace(s.writer, bytes);
    if (out == nullptr) return fail(s, VX_ERR_WRITE, "write failed");
    convertRow(s.converter, row, out);
    s.writer.filled += bytes;
    return 1;
}

// Rows up to (not including) row that no delivery brought: 0 bytes, as a
// bitmap holds them.
int32_t fillTo(PictureStream& s, int32_t row) {
    // With nextRow 2 and row 5, rows 2, 3 and 4 are written. The zeros are bitmap bytes and pass
    // through the converter, so in a palette bitmap they become colour 0 rather than zero output.
    for (; s.nextRow < row; ++s.nextRow) {
        const int32_t put = putRow(s, s.blankRow.data());
        if (put != 1) return put;
    }
    return 1;
}

// One fax-coded row expanded into the one-row bitmap.
const uint8_t* expandCodedRow(PictureStream& s, const uint8_t* coded) {
    BitmapDescriptor& one = s.codedRow.d;
    // Allocated for the first coded row and then reused, so the returned pixels last only until
    // the next call.
    if (one.pixels == nullptr &&
        (kernelInitBitmap(&one, s.bitmap->width, 1, s.bitmap->bitsPerPixel) != 1 || kernelAllocBitmap(&one, 1) != 1))
        return nullptr;
    return kernelPutCodedRows(&one, nullptr, coded, 0, 1) >= 1 ? one.pixels : nullptr;
}

}  // namespace

PictureStream::~PictureStream() {
    // The PNG writer and the buffer both work on file, so they are dealt with before it closes.
    // The members output and lock are destroyed after this body, in that order.
    freePngRows(png);
    finishOutputBuffer(writer);
    if (file != nullptr) std::fclose(file);
}

int32_t VXAPI streamRows(VxHostParam callbackParam, BitmapDescriptor* bitmap, uint8_t* rows, uint32_t rowFlags,
                         int32_t firstRow, int32_t rowCount, VxHostParam userData) {
    PictureStream* stream = reinterpret_cast<PictureStream*>(callbackParam);
    if (stream == nullptr || stream->bitmap == nullptr || rows == nullptr) return 0;
    PictureStream& s = *stream;
    // Once the output is started, a later change of viewPerspective cannot switch the page to
    // storing.
    if (!s.storing && !s.started && s.bitmap->viewPerspective != 0) {
        s.storing = true;
        s.store.bitmap = s.bitmap;
    }
    if (s.storing) return storeRows(reinterpret_cast<VxHostParam>(&s.store), bitmap, rows, rowFlags, firstRow,
                                    rowCount, userData);
    const BitmapDescriptor& target = *s.bitmap;
    if ((rowFlags & ROW_ALWAYS) != ROW_ALWAYS || rowCount < 1) return 0;
    // Rows before nextRow are already in the file and cannot be written again.
    if (firstRow < s.nextRow || firstRow >= target.height) return 0;
    if (!s.started) {
        const int32_t started = startOutput(s);
        if (started != 1) return started;
    }
    int32_t result = fillTo(s, firstRow);
    // Clipped by subtraction, which cannot overflow as firstRow + rowCount could: with height 100,
    // 8 rows from row 96 become 4.
    const int32_t count = rowCount < target.height - firstRow ? rowCount : target.height - firstRow;
    const uint8_t* row = rows;
    for (int32_t i = 0; i < count && result == 1; ++i) {
        if (rowFlags & ROW_COMPRESSED) {
            const uint8_t* pixels = expandCodedRow(s, row);
            if (pixels == nullptr) return VX_ERR_NO_MEMORY;
            // Coded rows vary in length, so the step comes from the data and not from
            // bytesPerLine.
            row += kernelCodedRowsSize(row, 1);
            result = putRow(s, pixels);
        } else {
            result = putRow(s, row);
            row += target.bytesPerLine;
        }
        ++s.nextRow;
        ++s.rowsDelivered;
    }
    return result;
}

int32_t loadPageToPictureFile(const std::string& in, int32_t page, int32_t bits, uint32_t optionFlags,
                              const std::string& out, std::string& error) {
    error.clear();
    PictureStream s;
    s.path = out;
    s.format = pictureFormatForName(out);
    if (s.format == PictureFormat::Unknown) {
        error = "unknown picture format (use .png, .ppm, .pgm, .pbm or .pam)";
        return VX_ERR_CREATE;
    }
    OwnedBitmap bitmap;
    bitmap.d.bitsPerPixel = bits;
    s.bitmap = &bitmap.d;
    LoadRequest request{};
    request.fileName = in.c_str();
    request.bitmap = &bitmap.d;
    request.rowCallback = streamRows;
    request.options.flags = optionFlags;
    request.options.pageNumber = page;
    request.callbackParam = reinterpret_cast<VxHostParam>(&s);
    int32_t result = fltLoad(&request);
    // A failed output counts even if fltLoad reports success, which is then turned into
    // VX_ERR_WRITE.
    if (!s.error.empty()) {
        error = s.error;
        return result == VX_SUCCESS ? VX_ERR_WRITE : result;
    }
    if (result != VX_SUCCESS) return result;
    if (s.storing) {
        if (s.store.rowsStored == 0) return VX_NO;
        Picture picture;
        if (!viewBitmap(bitmap.d, picture, error)) return VX_ERR_LAYOUT;
        // Lets the stored page go before the encoding; nothing after this in the branch may use
        // bitmap.d.
        bitmap.reset();
        if (!s.lock.acquire(out, error) || !s.output.create(out, error)) return VX_ERR_CREATE;
        if (!writePictureAs(s.output.path(), s.format, picture, error) || !s.output.commit(error)) return VX_ERR_WRITE;
        return VX_SUCCESS;
    }
    // Without a delivered row the file may never have been opened, so this has to return before
    // the flush and close below.
    if (s.rowsDelivered == 0) return VX_NO;
    // No delivery follows the last one, so rows missing at the bottom of the page are filled here.
    result = fillTo(s, bitmap.d.height);
    if (result == 1 && s.png != nullptr && !finishPngRows(s.png, s.error)) result = VX_ERR_WRITE;
    // Every write done before the file closes, whatever the result.
    if (!finishOutputBuffer(s.writer) && result == 1) result = fail(s, VX_ERR_WRITE, "write failed");
    std::FILE* file = s.file;
    // Cleared so that the destructor does not close the file a second time.
    s.file = nullptr;
    if (std::fflush(file) != 0 || std::ferror(file)) result = fail(s, VX_ERR_WRITE, "write failed");
    if (std::fclose(file) != 0 && result == 1) result = fail(s, VX_ERR_WRITE, "write failed");
    // The commit comes after the close, and only when each step before it succeeded.
    if (result == 1 && !s.output.commit(s.error)) result = VX_ERR_WRITE;
    error = s.error;
    return result;
}

}  // namespace vxhost
