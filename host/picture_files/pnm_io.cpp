/*
 * Reads the formats P1 to P7 from memory into a Picture and writes a Picture as P4, P5, P6 or P7
 * bytes. readPnm chooses the parser by the digit after 'P': readPam for P7, readClassic for the
 * others. Both move one Reader through the header, let makePicture size the picture and then fill
 * its pixels with 8-bit samples. The caller's picture changes only when the whole raster was read.
 * writePnm goes the other way and converts to the channels of the wanted flavour first.
 */
#include "pnm_io.h"

#include <cstring>

namespace vxhost {

namespace {

// A cursor over the file's bytes; every read is checked against the end.
struct Reader {
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;

    bool atEnd() const { return pos >= bytes.size(); }
    // Has no check of its own, so callers must test atEnd() first.
    uint8_t peek() const { return bytes[pos]; }
    // Cannot wrap, because pos only moves over bytes that were found to be there.
    size_t left() const { return bytes.size() - pos; }
};

bool isSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Skips white space and '#' comments that run to the end of the line.
void skipSpaceAndComments(Reader& r) {
    while (!r.atEnd()) {
        uint8_t c = r.peek();
        // The line end itself is left for the next turn, which skips it as white space.
        if (c == '#') {
            while (!r.atEnd() && r.peek() != '\n' && r.peek() != '\r') ++r.pos;
        } else if (isSpace(c)) {
            ++r.pos;
        } else {
            break;
        }
    }
}

// An unsigned decimal number of at most nine digits (so it fits any int32).
bool readNumber(Reader& r, uint32_t& value) {
    skipSpaceAndComments(r);
    if (r.atEnd() || !isDigit(r.peek())) return false;
    value = 0;
    int digits = 0;
    while (!r.atEnd() && isDigit(r.peek())) {
        // A tenth digit is refused, leading zeros included, so value stays at or below 999999999
        // and cannot overflow.
        if (++digits > 9) return false;
        value = value * 10 + (r.peek() - '0');
        ++r.pos;
    }
    // The byte after the last digit stays unread; endBinaryHeader relies on finding it there.
    return true;
}

// Maps 0..maxval to 0..255, rounded to nearest: 7 of 15 gives (1785 + 7) / 15 = 119. value must
// not exceed maxval, which readSamples checks first. Even 65535 * 255 fits into 32 bits.
uint8_t scaleSample(uint32_t value, uint32_t maxval) {
    if (maxval == 255) return static_cast<uint8_t>(value);
    return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

// Values between 255 and 65535, such as 1023, are refused.
bool maxvalSupported(uint32_t maxval) { return (maxval >= 1 && maxval <= 255) || maxval == 65535; }

// Raster samples for P2, P3, P5, P6 and P7: count samples into out, scaled.
bool readSamples(Reader& r, bool ascii, uint32_t maxval, size_t count, uint8_t* out,
                 std::string& error) {
    if (ascii) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t v = 0;
            if (!readNumber(r, v)) {
                error = "raster is short or not a number";
                return false;
            }
            if (v > maxval) {
                error = "sample above maxval";
                return false;
            }
            out[i] = scaleSample(v, maxval);
        }
        return true;
    }
    size_t width = maxval > 255 ? 2 : 1;
    // Dividing the bytes left, instead of multiplying count, rules out an overflow. With 7 bytes
    // left and 2 per sample there are 3 samples, too few for a count of 4.
    if (r.left() / width < count) {
        error = "raster is short";
        return false;
    }
    const uint8_t* s = r.bytes.data() + r.pos;
    for (size_t i = 0; i < count; ++i) {
        // Two-byte samples have the high byte first: 0x12 0x34 is 0x1234.
        uint32_t v = width == 2 ? (uint32_t(s[2 * i]) << 8) | s[2 * i + 1] : s[i];
        if (v > maxval) {
            error = "sample above maxval";
            return false;
        }
        out[i] = scaleSample(v, maxval);
    }
    r.pos += count * width;
    return true;
}

// One white-space byte ends a binary header.
bool endBinaryHeader(Reader& r, std::string& error) {
    if (r.atEnd() || !isSpace(r.peek())) {
        error = "header not followed by white space";
        return false;
    }
    // Exactly one byte is skipped, since the raster may itself begin with a value such as 0x20 or
    // 0x0A that looks like white space.
    ++r.pos;
    return true;
}

// Turns one bit or digit per pixel into one grey byte per pixel. makePicture must have sized the
// pixels before.
bool readBitmapRaster(Reader& r, bool ascii, Picture& picture, std::string& error) {
    size_t width = size_t(picture.width);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = picture.pixels.data() + size_t(y) * width;
        if (ascii) {
            for (size_t x = 0; x < width; ++x) {
                // The digits of a P1 raster need no space between them, as in 0110 for four
                // pixels, so readNumber would not do here.
                skipSpaceAndComments(r);
                if (r.atEnd() || (r.peek() != '0' && r.peek() != '1')) {
                    error = "raster is short or not 0 or 1";
                    return false;
                }
                row[x] = r.peek() == '1' ? 0 : 255;  // 1 is black
                ++r.pos;
            }
        } else {
            // Each binary row fills whole bytes: 10 pixels take 2 bytes, and the last 6 bits are
            // ignored.
            size_t rowBytes = (width + 7) / 8;
            if (r.left() < rowBytes) {
                error = "raster is short";
                return false;
            }
            const uint8_t* s = r.bytes.data() + r.pos;
            // The leftmost pixel is the highest bit, and a set bit is black.
            for (size_t x = 0; x < width; ++x) row[x] = (s[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
            r.pos += rowBytes;
        }
    }
    return true;
}

// P1 and P4 have no maxval field, so the starting value of 1 stands in for it and passes the check
// below.
bool readClassic(Reader& r, char type, Picture& picture, std::string& error) {
    uint32_t width = 0, height = 0, maxval = 1;
    if (!readNumber(r, width) || !readNumber(r, height)) {
        error = "bad width or height";
        return false;
    }
    bool bilevel = type == '1' || type == '4';
    if (!bilevel && !readNumber(r, maxval)) {
        error = "bad maxval";
        return false;
    }
    if (!maxvalSupported(maxval)) {
        error = "maxval " + std::to_string(maxval) + " not supported";
        return false;
    }
    // P1 to P3 are the text forms. Their raster readers skip white space themselves, so only the
    // binary forms need the single separator byte.
    bool ascii = type <= '3';
    if (!ascii && !endBinaryHeader(r, error)) return false;
    PixelKind kind = type == '3' || type == '6' ? PixelKind::Rgb : PixelKind::Grey;
    // readNumber's limit of nine digits makes the casts to int32_t lossless. The pixel count this
    // sets is also the sample count for readSamples.
    if (!makePicture(picture, int32_t(width), int32_t(height), kind)) {
        error = "size " + std::to_string(width) + "x" + std::to_string(height) + " out of bounds";
        return false;
    }
    if (bilevel) {
        picture.sourceBits = 1;
        return readBitmapRaster(r, ascii, picture, error);
    }
    picture.sourceBits = kind == PixelKind::Rgb ? 24 : 8;
    return readSamples(r, ascii, maxval, picture.pixels.size(), picture.pixels.data(), error);
}

// A header line's keyword: letters, digits and underscores.
std::string readWord(Reader& r) {
    skipSpaceAndComments(r);
    // Takes bytes up to the next white space but at most 32, so data that is no header cannot
    // build up a long word. The result is empty only at the end of the bytes.
    std::string word;
    while (!r.atEnd() && !isSpace(r.peek()) && word.size() < 32) word.push_back(char(r.peek())), ++r.pos;
    return word;
}

// Links a TUPLTYPE name to the DEPTH it requires and to the kind and sourceBits the picture gets.
struct TupleType {
    const char* name;
    uint32_t depth;
    PixelKind kind;
    int32_t sourceBits;
};

constexpr TupleType kTupleTypes[] = {
    {"BLACKANDWHITE", 1, PixelKind::Grey, 1},
    {"GRAYSCALE", 1, PixelKind::Grey, 8},
    {"GRAYSCALE_ALPHA", 2, PixelKind::GreyAlpha, 32},
    {"RGB", 3, PixelKind::Rgb, 24},
    {"RGB_ALPHA", 4, PixelKind::Rgba, 32},
};

// Header keywords may come in any order, and a repeated one replaces the earlier value. They are
// judged together only after ENDHDR.
bool readPam(Reader& r, Picture& picture, std::string& error) {
    uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    bool haveWidth = false, haveHeight = false, haveDepth = false, haveMaxval = false;
    std::string tuple;
    for (int lines = 0;; ++lines) {
        // ENDHDR has to be among the first 65 keywords.
        if (lines > 64) {
            error = "header has no ENDHDR";
            return false;
        }
        std::string word = readWord(r);
        if (word == "ENDHDR") break;
        bool ok = true;
        // One assignment sets both the flag for the check after the loop and ok for the check
        // below.
        if (word == "WIDTH") ok = haveWidth = readNumber(r, width);
        else if (word == "HEIGHT") ok = haveHeight = readNumber(r, height);
        else if (word == "DEPTH") ok = haveDepth = readNumber(r, depth);
        else if (word == "MAXVAL") ok = haveMaxval = readNumber(r, maxval);
        else if (word == "TUPLTYPE") tuple = readWord(r);
        else {
            error = word.empty() ? "header has no ENDHDR" : "unknown header keyword " + word;
            return false;
        }
        if (!ok) {
            error = "bad " + word + " value";
            return false;
        }
    }
    // ENDHDR is followed by one newline.
    if (r.atEnd() || r.peek() != '\n') {
        error = "ENDHDR not followed by a newline";
        return false;
    }
    ++r.pos;
    if (!haveWidth || !haveHeight || !haveDepth || !haveMaxval) {
        error = "header lacks WIDTH, HEIGHT, DEPTH or MAXVAL";
        return false;
    }
    const TupleType* type = nullptr;
    for (const TupleType& t : kTupleTypes)
        if (tuple == t.name) type = &t;
    if (type == nullptr) {
        error = tuple.empty() ? "no TUPLTYPE" : "TUPLTYPE " + tuple + " not supported";
        return false;
    }
    if (depth != type->depth) {
        error = "DEPTH " + std::to_string(depth) + " does not fit TUPLTYPE " + tuple;
        return false;
    }
    // BLACKANDWHITE allows only a maxval of 1; the other types take any supported one.
    if (!maxvalSupported(maxval) || (type->sourceBits == 1 && maxval != 1)) {
        error = "maxval " + std::to_string(maxval) + " not supported";
        return false;
    }
    if (!makePicture(picture, int32_t(width), int32_t(height), type->kind)) {
        error = "size " + std::to_string(width) + "x" + std::to_string(height) + " out of bounds";
        return false;
    }
    picture.sourceBits = type->sourceBits;
    // BLACKANDWHITE: 0 is black, 1 white, which scaling to 8 bits keeps.
    return readSamples(r, false, maxval, picture.pixels.size(), picture.pixels.data(), error);
}

void appendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

bool looksLikePnm(const std::vector<uint8_t>& bytes) {
    // Looks at two bytes only, so a match does not mean that the header is valid.
    return bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7';
}

bool readPnm(const std::vector<uint8_t>& bytes, Picture& picture, std::string& error) {
    if (!looksLikePnm(bytes)) {
        error = "not a PNM or PAM file";
        return false;
    }
    // Starts behind the two magic bytes, which looksLikePnm has just shown to exist.
    Reader r{bytes, 2};
    char type = char(bytes[1]);
    Picture read;
    bool ok = type == '7' ? readPam(r, read, error) : readClassic(r, type, read, error);
    if (ok) picture = std::move(read);
    return ok;
}

// The flavours share the size line, except Pam, which spells out its header in keywords.
std::vector<uint8_t> writePnm(const Picture& source, PnmFlavour flavour) {
    std::vector<uint8_t> out;
    std::string size = std::to_string(source.width) + " " + std::to_string(source.height) + "\n";
    switch (flavour) {
    case PnmFlavour::Ppm: {
        Picture rgb = convertKind(source, PixelKind::Rgb);
        appendText(out, "P6\n" + size + "255\n");
        out.insert(out.end(), rgb.pixels.begin(), rgb.pixels.end());
        break;
    }
    case PnmFlavour::Pgm: {
        Picture grey = convertKind(source, PixelKind::Grey);
        appendText(out, "P5\n" + size + "255\n");
        out.insert(out.end(), grey.pixels.begin(), grey.pixels.end());
        break;
    }
    case PnmFlavour::Pbm: {
        // There is no dithering: grey values below 128 become black bits, so 127 is black and 128
        // white.
        Picture grey = convertKind(source, PixelKind::Grey);
        appendText(out, "P4\n" + size);
        size_t rowBytes = (size_t(grey.width) + 7) / 8;
        for (int32_t y = 0; y < grey.height; ++y) {
            size_t start = out.size();
            // New bytes start as 0, which is white and also fills the padding bits at the row's
            // end. The pixel at x = 9 then sets 0x40 in the second byte.
            out.resize(start + rowBytes, 0);
            const uint8_t* s = grey.pixels.data() + size_t(y) * size_t(grey.width);
            for (int32_t x = 0; x < grey.width; ++x)
                if (s[x] < 128) out[start + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        }
        break;
    }
    case PnmFlavour::Pam: {
        // The tuple types used here have no palette, so Indexed becomes Rgb; other kinds keep
        // their channels.
        PixelKind kind = source.kind == PixelKind::Indexed ? PixelKind::Rgb : source.kind;
        Picture p = convertKind(source, kind);
        const char* tuple = kind == PixelKind::Grey        ? "GRAYSCALE"
                            : kind == PixelKind::GreyAlpha ? "GRAYSCALE_ALPHA"
                            : kind == PixelKind::Rgb       ? "RGB"
                                                           : "RGB_ALPHA";
        // Grey is written as GRAYSCALE with maxval 255 even when the source had 1 bit, so reading
        // it back gives sourceBits 8.
        appendText(out, "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) +
                            "\nDEPTH " + std::to_string(channelsOf(kind)) + "\nMAXVAL 255\nTUPLTYPE " +
                            tuple + "\nENDHDR\n");
        out.insert(out.end(), p.pixels.begin(), p.pixels.end());
        break;
    }
    }
    return out;
}

}  // namespace vxhost
