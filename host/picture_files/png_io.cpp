/*
 * Decodes PNG data held in memory into a Picture and encodes a Picture as a PNG file. Reading goes
 * through decode, which fills a temporary picture that is handed over only on success. Writing
 * sends palettes of one or two colours through the row writer and other pictures through libpng's
 * simplified png_image calls. The row writer's calls run in the order start, rows, finish, free.
 * libpng reports errors by longjmp, so its lower-level calls sit in small functions that set their
 * own jump point. Without VXHOST_HAVE_PNG the same functions exist, but reading and writing only
 * give an error.
 */
#include "png_io.h"

#include <algorithm>

#if defined(VXHOST_HAVE_PNG)

#include <png.h>

#include "picture_bytes.h"
#include "png_resolution.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace vxhost {

namespace {

// libpng's callbacks get this one object both as read pointer and as error pointer. pos never
// passes bytes->size(), which keeps the subtraction in readFromMemory from wrapping. An empty
// message means that no reason was recorded.
struct PngSource {
    const std::vector<uint8_t>* bytes;
    size_t pos;
    char message[200];
};

// libpng expects exactly count bytes, so a short read has to end in png_error, which does not
// return but jumps back to decode by way of recordError. With 100 bytes, pos 96 and count 8, the 4
// bytes left are too few.
void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->pos < count) png_error(png, "file is truncated");
    std::memcpy(out, source->bytes->data() + source->pos, count);
    source->pos += count;
}

// An error handler must not return to libpng, so this one ends in a jump. The text is copied
// first, cut to 199 characters, because readPng needs it after the libpng structs are gone.
void recordError(png_structp png, png_const_charp message) {
    PngSource* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings do not stop the work. Passing this empty handler instead of null keeps libpng from
// printing them to stderr; the row writer uses it too.
void ignoreWarning(png_structp, png_const_charp) {}

// The libpng part, with no C++ object created between setjmp and the jumps
// that may come back to it; the picture lives in the caller's frame.
bool decode(PngSource* source, Picture* picture, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, recordError, ignoreWarning);
    if (png == nullptr) {
        std::snprintf(source->message, sizeof source->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(source->message, sizeof source->message, "out of memory");
        return false;
    }
    // Errors from libpng and the png_error calls below come back here with a nonzero value, so
    // this is the one place that frees both structs after a failure. png and info get their values
    // before setjmp and keep them until the final destroy, so they are still valid after a jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, source, readFromMemory);
    // A side above kMaxPictureSide makes libpng stop in png_read_info, before any pixel memory is
    // allocated.
    png_set_user_limits(png, uint32_t(kMaxPictureSide), uint32_t(kMaxPictureSide));
    // Caps the memory a single chunk may take at 8 MiB (8 << 20 = 8388608 bytes).
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    int unit = PNG_RESOLUTION_UNKNOWN;
    // A pHYs chunk with an unknown unit gives only the pixel's aspect ratio, so the resolution is
    // taken over only for metres. 11811 pixels per metre become 300 per inch.
    if (png_get_pHYs(png, info, &xPerMetre, &yPerMetre, &unit) != 0 && unit == PNG_RESOLUTION_METER) {
        picture->xResolution = pixelsPerInch(xPerMetre);
        picture->yResolution = pixelsPerInch(yPerMetre);
    }
    if (!pictureSizeAllowed(width, height)) png_error(png, "size out of bounds");
    int colourType = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    // A tRNS chunk decides below whether a picture without an alpha channel of its own gets one.
    bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    // Brings 16-bit samples down to one byte each, which the row size check further down counts
    // on.
    png_set_scale_16(png);
    // With this on, png_read_image merges the passes of an interlaced file into full rows.
    png_set_interlace_handling(png);
    PixelKind kind = PixelKind::Rgb;
    int32_t sourceBits = 24;
    if (colourType == PNG_COLOR_TYPE_PALETTE && !transparency) {
        // Unpacks indices to one per byte: at depth 4 the byte 0x3A becomes the two pixels 3 and
        // 10. sourceBits still holds the depth of the file.
        png_set_packing(png);
        kind = PixelKind::Indexed;
        sourceBits = depth;
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0 || count < 1) png_error(png, "palette missing");
        // A byte can index at most 256 entries, so no more are kept.
        picture->palette.resize(size_t(count > 256 ? 256 : count));
        for (size_t i = 0; i < picture->palette.size(); ++i)
            picture->palette[i] = {entries[i].red, entries[i].green, entries[i].blue};
    } else if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // An Indexed picture has no room for alpha, so the palette is expanded to RGB and its tRNS
        // entries become the fourth channel.
        png_set_palette_to_rgb(png);
        png_set_tRNS_to_alpha(png);
        kind = PixelKind::Rgba;
        sourceBits = 32;
    } else if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Spreads small grey values over the full range: at depth 2 the value 2 becomes 170.
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        kind = colourType == PNG_COLOR_TYPE_GRAY && !transparency ? PixelKind::Grey : PixelKind::GreyAlpha;
        if (transparency) png_set_tRNS_to_alpha(png);
        // Grey with alpha counts as 32 bits although it has two channels here. Plain grey gives 1
        // for a 1-bit file and 8 for any other depth, 16 included.
        sourceBits = kind == PixelKind::GreyAlpha ? 32 : depth == 1 ? 1 : 8;
    } else {
        kind = colourType == PNG_COLOR_TYPE_RGB && !transparency ? PixelKind::Rgb : PixelKind::Rgba;
        if (transparency) png_set_tRNS_to_alpha(png);
        sourceBits = kind == PixelKind::Rgba ? 32 : 24;
    }
    // Has to follow all the png_set calls above, since it makes png_get_rowbytes report the row
    // size after the conversions and not the one stored in the file.
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // Checks that the conversions gave the layout that kind promises, one byte per channel without
    // padding. An Rgba picture 100 pixels wide must have rows of 400 bytes.
    if (rowBytes != size_t(width) * size_t(channelsOf(kind))) png_error(png, "unexpected row layout");

    picture->width = int32_t(width);
    picture->height = int32_t(height);
    picture->kind = kind;
    picture->sourceBits = sourceBits;
    picture->pixels.assign(rowBytes * height, 0);
    rows->resize(height);
    // The row pointers aim into picture->pixels, which must not be resized until png_read_image is
    // done.
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = picture->pixels.data() + size_t(y) * rowBytes;
    png_read_image(png, rows->data());
    // Reads on to the end of the PNG stream, so a file cut off after its pixel data is refused as
    // well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // The structs are freed by now and png_error can no longer be used, so this check writes its
    // message itself. A 4-bit file with 10 colours can still hold the index 12; refusing it means
    // each pixel of a decoded picture has a palette entry.
    if (kind == PixelKind::Indexed) {
        for (uint8_t index : picture->pixels)
            if (index >= picture->palette.size()) {
                std::snprintf(source->message, sizeof source->message, "palette index out of range");
                return false;
            }
    }
    return true;
}

}  // namespace

bool looksLikePng(const std::vector<uint8_t>& bytes) {
    // The size test comes first because png_sig_cmp reads all 8 bytes.
    return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

namespace {

// A picture of one or two colours, written by the row writer with its
// compression level for bilevel rows: the bytes a streamed load of the same
// page gives.
bool writeBilevelPng(const std::string& path, const Picture& picture, std::string& error) {
    // Checked before fopen, so that a picture with the wrong pixel count does not create or empty
    // the file.
    if (picture.width < 1 || picture.height < 1 ||
        picture.pixels.size() != size_t(picture.width) * size_t(picture.height)) {
        error = "empty picture";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot be created";
        return false;
    }
    PngRowWriter* writer = startPngRows(file, picture.width, picture.height, PixelKind::Indexed, picture.palette, 1,
                                        picture.xResolution, picture.yResolution, error);
    // With a null writer the loop and the finish are skipped and error keeps the reason from
    // startPngRows; freePngRows accepts null.
    bool ok = writer != nullptr;
    std::vector<uint8_t> row((size_t(picture.width) + 7) / 8);
    for (int32_t y = 0; ok && y < picture.height; ++y) {
        const uint8_t* indices = picture.pixels.data() + size_t(y) * size_t(picture.width);
        // The buffer is reused and the loop below only sets bits, so bits of the previous row
        // would stay without this.
        std::fill(row.begin(), row.end(), uint8_t(0));
        // The leftmost pixel takes the highest bit: x = 10 goes to row[1] with the mask 0x80 >> 2
        // = 0x20.
        for (int32_t x = 0; x < picture.width; ++x)
            if (indices[x] & 1) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        ok = writePngRow(writer, row.data(), error);
    }
    if (ok) ok = finishPngRows(writer, error);
    freePngRows(writer);
    // Buffered data may reach the disk only in fclose, so its result counts too. An earlier error
    // keeps its own message.
    if (std::fclose(file) != 0 && ok) {
        error = "write failed";
        ok = false;
    }
    return ok;
}

}  // namespace

// The picture and the row table live in this frame because a jump inside decode would skip their
// destructors. On failure the caller's picture is left as it was.
bool readPng(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error) {
    PngSource source{&bytes, 0, {0}};
    Picture read;
    std::vector<png_bytep> rows;
    if (!decode(&source, &read, &rows)) {
        error = source.message[0] ? source.message : "cannot be decoded";
        return false;
    }
    picture = std::move(read);
    return true;
}

bool writePng(const std::string& path, const Picture& picture, std::string& error) {
    // An empty palette is not caught here but goes on to the switch, which reports it.
    if (picture.kind == PixelKind::Indexed && !picture.palette.empty() && picture.palette.size() <= 2)
        return writeBilevelPng(path, picture, error);
    png_image image;
    // The png_image calls require a zeroed struct with its version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(picture.width);
    image.height = uint32_t(picture.height);
    std::vector<uint8_t> colourMap;
    switch (picture.kind) {
    case PixelKind::Grey: image.format = PNG_FORMAT_GRAY; break;
    case PixelKind::GreyAlpha: image.format = PNG_FORMAT_GA; break;
    case PixelKind::Rgb: image.format = PNG_FORMAT_RGB; break;
    case PixelKind::Rgba: image.format = PNG_FORMAT_RGBA; break;
    case PixelKind::Indexed:
        if (picture.palette.empty() || picture.palette.size() > 256) {
            error = "palette of " + std::to_string(picture.palette.size()) + " entries";
            return false;
        }
        image.format = PNG_FORMAT_RGB_COLORMAP;
        image.colormap_entries = uint32_t(picture.palette.size());
        // Three bytes per colour, in the order that PNG_FORMAT_RGB_COLORMAP expects.
        for (const PaletteColour& c : picture.palette) colourMap.insert(colourMap.end(), {c.red, c.green, c.blue});
        break;
    }
    // libpng gets a bare pointer and a row stride of 0, meaning rows without gaps, so the buffer
    // must match exactly. An Rgba picture of 10 x 4 needs 160 bytes.
    size_t expected = size_t(picture.width) * size_t(picture.height) * size_t(channelsOf(picture.kind));
    if (picture.width < 1 || picture.height < 1 || picture.pixels.size() != expected) {
        error = "empty picture";
        return false;
    }
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    // One missing resolution is enough to leave out pHYs, and the file can then be written
    // directly.
    if (picture.xResolution == 0 || picture.yResolution == 0) {
        if (!png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, map)) {
            error = image.message[0] ? image.message : "cannot be written";
            png_image_free(&image);
            return false;
        }
        return true;
    }
    // The simplified writer has no pHYs; the chunk goes in where libpng's
    // own writer puts it.
    png_alloc_size_t size = 0;
    // This is a macro that takes the address of image and size itself, hence no & here. It runs
    // the encoder without a buffer only to learn the size.
    if (!png_image_write_get_memory_size(image, size, 0, picture.pixels.data(), 0, map)) {
        error = image.message[0] ? image.message : "cannot be encoded";
        png_image_free(&image);
        return false;
    }
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, picture.pixels.data(), 0, map)) {
        error = image.message[0] ? image.message : "cannot be encoded";
        png_image_free(&image);
        return false;
    }
    // size now holds the number of bytes really written, so any rest is cut off before the chunk
    // goes in.
    bytes.resize(size);
    if (!insertPhysChunk(bytes, pixelsPerMetre(picture.xResolution), pixelsPerMetre(picture.yResolution))) {
        error = "cannot be encoded";
        return false;
    }
    return writeWholeFile(path, bytes, error);
}

// Defined outside the unnamed namespace because the header declares it for callers. It serves as
// libpng's error pointer, so it must stay at one address until png is destroyed.
struct PngRowWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[200] = {0};
};

namespace {

constexpr int kBilevelLevel = 1;  // Z_BEST_SPEED

// Works as recordError does for reading, but the error pointer is a PngRowWriter here. The jump
// lands in whichever of pngHeader, pngRow or pngEnd is running.
void recordWriteError(png_structp png, png_const_charp message) {
    PngRowWriter* writer = static_cast<PngRowWriter*>(png_get_error_ptr(png));
    std::snprintf(writer->message, sizeof writer->message, "%s", message);
    png_longjmp(png, 1);
}

// The libpng calls of each step, each under its own setjmp and with no C++
// object in the frame that a jump could skip.
bool pngHeader(PngRowWriter* w, std::FILE* file, png_uint_32 width, png_uint_32 height, int depth, int colourType,
               png_colorp entries, int count, png_uint_32 xPerMetre, png_uint_32 yPerMetre) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    // libpng only writes to the file; closing it stays with whoever opened it.
    png_init_io(w->png, file);
    png_set_IHDR(w->png, w->info, width, height, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    // A bilevel page at zlib's default level costs more than decoding it;
    // the fastest level keeps most of the gain (about 1.5 times the bytes).
    if (depth == 1 && colourType == PNG_COLOR_TYPE_PALETTE) png_set_compression_level(w->png, kBilevelLevel);
    if (count > 0) png_set_PLTE(w->png, w->info, entries, count);
    // What png_image_write_to_file writes for 8-bit sRGB data.
    png_set_sRGB(w->png, w->info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (xPerMetre > 0 && yPerMetre > 0) png_set_pHYs(w->png, w->info, xPerMetre, yPerMetre, PNG_RESOLUTION_METER);
    // Writes the signature and the chunks that come before the pixels, so whatever is put into
    // info must be set by now.
    png_write_info(w->png, w->info);
    return true;
}

// libpng reads as many bytes from row as width, depth and channels call for: 2 bytes for 10 pixels
// at depth 1, 30 for 10 Rgb pixels.
bool pngRow(PngRowWriter* w, const uint8_t* row) {
    // The jump point is set anew in each step, because jumping into the frame of a function that
    // has already returned is undefined.
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_row(w->png, row);
    return true;
}

// Ends the PNG stream, so it belongs after the last row.
bool pngEnd(PngRowWriter* w) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_write_end(w->png, w->info);
    return true;
}

}  // namespace

PngRowWriter* startPngRows(std::FILE* file, int32_t width, int32_t height, PixelKind kind,
                           const std::vector<PaletteColour>& palette, int32_t depth, uint32_t xResolution,
                           uint32_t yResolution, std::string& error) {
    // The caller owns the returned writer and gives it back through freePngRows. The failure paths
    // here free it themselves and return null, and none of them closes the file.
    PngRowWriter* w = new PngRowWriter;
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w, recordWriteError, ignoreWarning);
    if (w->png != nullptr) w->info = png_create_info_struct(w->png);
    if (w->png == nullptr || w->info == nullptr) {
        error = "out of memory";
        freePngRows(w);
        return nullptr;
    }
    int colourType = PNG_COLOR_TYPE_RGB;
    // Built here and not in pngHeader, where a jump would skip the vector's destructor.
    std::vector<png_color> entries;
    switch (kind) {
    case PixelKind::Grey: colourType = PNG_COLOR_TYPE_GRAY; break;
    case PixelKind::GreyAlpha: colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PixelKind::Rgb: colourType = PNG_COLOR_TYPE_RGB; break;
    case PixelKind::Rgba: colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case PixelKind::Indexed:
        colourType = PNG_COLOR_TYPE_PALETTE;
        for (const PaletteColour& c : palette) entries.push_back({c.red, c.green, c.blue});
        break;
    }
    // Only Indexed rows may be packed; for other kinds the depth passed in is ignored.
    if (kind != PixelKind::Indexed) depth = 8;
    if (kind == PixelKind::Indexed && (entries.empty() || entries.size() > 256)) {
        error = "palette of " + std::to_string(entries.size()) + " entries";
        freePngRows(w);
        return nullptr;
    }
    // The two resolutions are passed as 0 unless both are set, which leaves out pHYs. A count of 0
    // leaves out PLTE.
    if (!pngHeader(w, file, png_uint_32(width), png_uint_32(height), depth, colourType,
                   entries.empty() ? nullptr : entries.data(), int(entries.size()),
                   xResolution > 0 && yResolution > 0 ? pixelsPerMetre(xResolution) : 0,
                   xResolution > 0 && yResolution > 0 ? pixelsPerMetre(yResolution) : 0)) {
        // The message is inside the writer, so it must be copied before freePngRows deletes it.
        error = w->message[0] ? w->message : "cannot be written";
        freePngRows(w);
        return nullptr;
    }
    return w;
}

// On failure the writer stays allocated, and the caller still has to free it.
bool writePngRow(PngRowWriter* w, const uint8_t* row, std::string& error) {
    if (pngRow(w, row)) return true;
    error = w->message[0] ? w->message : "cannot be written";
    return false;
}

// Neither frees the writer nor closes the file, whatever the result.
bool finishPngRows(PngRowWriter* w, std::string& error) {
    if (pngEnd(w)) return true;
    error = w->message[0] ? w->message : "cannot be written";
    return false;
}

// Also handles a writer that startPngRows gave up on halfway, where png or info is still null. The
// file stays open.
void freePngRows(PngRowWriter* w) {
    if (w == nullptr) return;
    if (w->png != nullptr) png_destroy_write_struct(&w->png, w->info != nullptr ? &w->info : nullptr);
    delete w;
}

}  // namespace vxhost

#else  // no libpng in this build (the Windows cross build): PNM only

namespace vxhost {

// Comparing the signature needs no libpng, so PNG data is still recognised here and readPng can
// give the real reason for refusing it.
bool looksLikePng(const std::vector<uint8_t>& bytes) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return bytes.size() >= 8 && std::equal(signature, signature + 8, bytes.begin());
}

bool readPng(const std::vector<uint8_t>&, Picture&, std::string& error) {
    error = "PNG support is not built in";
    return false;
}

bool writePng(const std::string&, const Picture&, std::string& error) {
    error = "PNG support is not built in";
    return false;
}

// Completes the type from the header; no object of it is made in this branch.
struct PngRowWriter {};

// Null with a reason is what a libpng failure gives too, so callers need no special case for this
// build.
PngRowWriter* startPngRows(std::FILE*, int32_t, int32_t, PixelKind, const std::vector<PaletteColour>&, int32_t,
                           uint32_t, uint32_t, std::string& error) {
    error = "PNG support is not built in";
    return nullptr;
}

bool writePngRow(PngRowWriter*, const uint8_t*, std::string& error) {
    error = "PNG support is not built in";
    return false;
}

bool finishPngRows(PngRowWriter*, std::string& error) {
    error = "PNG support is not built in";
    return false;
}

// Nothing to free, as startPngRows returns only null here.
void freePngRows(PngRowWriter*) {}

}  // namespace vxhost

#endif
