/*
 * Turns comment values from bytes into readable text or JSON, and typed values into bytes. Both
 * display functions go through parts, which splits the bytes by the field's kind and says whether
 * the result is one text, so they differ only in quoting and joining. commentBytes goes the other
 * way: it parses by the same kinds, then checks the total length. Rationals are read in the file's
 * byte order, but numbers are written in machine order, so the two directions mirror each other
 * only where those orders agree.
 */
#include "comment_values.h"

#include <cstring>

#include "tool_common.h"

namespace vxtool {

namespace {

using vxhost::CommentField;
using vxhost::CommentKind;

uint32_t word32(const uint8_t* p, bool motorola) {
    if (motorola) return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A decimal number ("2.8", "-0.5") as the rational n/d with d a power of ten
// and the fraction reduced (2.8 is 14/5); false when it is not one or does
// not fit the field's 32-bit halves.
bool parseDecimal(const std::string& text, bool isSigned, int64_t& n, int64_t& d) {
    const size_t point = text.find('.');
    // A plain "3" is refused too; commentBytes has already tried whole numbers before it comes
    // here.
    if (point == std::string::npos || text.find('.', point + 1) != std::string::npos) return false;
    const std::string whole = text.substr(0, point), fraction = text.substr(point + 1);
    // Nine digits at most keep d within 10^9, so even 4294967295 * d + f stays below the int64_t
    // limit.
    if (fraction.empty() || fraction.size() > 9 || fraction.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // The sign is taken from the text because the whole part of "-0.5" parses to 0, which cannot
    // carry it.
    const bool negative = !whole.empty() && whole[0] == '-';
    const std::string digits = whole.empty() || whole == "-" || whole == "+" ? whole + "0" : whole;
    int64_t w = 0;
    if (!parseInteger(digits, isSigned ? INT32_MIN : 0, isSigned ? INT32_MAX : UINT32_MAX, w)) return false;
    d = 1;
    for (size_t i = 0; i < fraction.size(); ++i) d *= 10;
    int64_t f = 0;
    parseInteger(fraction, 0, d, f);
    // Built from magnitudes, with the sign put on afterwards: -2.8 gives 2 * 10 + 8 = 28, then
    // -28. Adding 8 to -20 would give -12.
    n = (w < 0 ? -w : w) * d + f;
    if (negative || w < 0) n = -n;
    // Euclid's algorithm leaves the greatest common divisor in a: 28 and 10 leave 2, so 28/10
    // becomes 14/5. Zero comes out as 0/1.
    int64_t a = n < 0 ? -n : n, b = d;
    while (b != 0) {
        const int64_t t = a % b;
        a = b;
        b = t;
    }
    if (a > 1) {
        n /= a;
        d /= a;
    }
    // Tested after reducing, so 2000000000.5 is judged as 4000000001/2, which fits an unsigned
    // field but not a signed one.
    const int64_t low = isSigned ? INT32_MIN : 0, high = isSigned ? INT32_MAX : UINT32_MAX;
    return n >= low && n <= high && d <= high;
}

// Gives one string per value. isText is set only once a single text has been pushed, so callers
// may then use element 0; otherwise the list can be empty.
std::vector<std::string> parts(const CommentField& field, const std::vector<uint8_t>& value, bool motorola,
                               bool& isText) {
    std::vector<std::string> out;
    isText = false;
    switch (field.kind) {
    case CommentKind::Short: {
        uint16_t v = 0;
        // A value shorter than two bytes shows as 0.
        if (value.size() >= 2) std::memcpy(&v, value.data(), 2);  // machine order
        out.push_back(std::to_string(v));
        break;
    }
    case CommentKind::Rationals:
        // Leftover bytes that do not fill a whole 8-byte rational are ignored.
        for (size_t i = 0; i + 8 <= value.size(); i += 8) {
            uint32_t n = word32(&value[i], motorola), d = word32(&value[i + 4], motorola);
            if (field.fieldType == vxhost::FIELD_SRATIONAL)
                out.push_back(std::to_string(int32_t(n)) + "/" + std::to_string(int32_t(d)));
            else
                out.push_back(std::to_string(n) + "/" + std::to_string(d));
        }
        break;
    case CommentKind::Bytes: {
        bool printable = true;
        // Trailing zeros are dropped before the test below, or every terminated text would count
        // as unprintable. A zero inside the text still does.
        std::string text(value.begin(), value.end());
        while (!text.empty() && text.back() == '\0') text.pop_back();
        for (unsigned char c : text)
            if (c < 0x20 && c != '\n' && c != '\t') printable = false;
        if (field.fieldType == vxhost::FIELD_BYTE || !printable) {
            // Lists the original bytes, not the trimmed text, so trailing zeros show here.
            for (uint8_t b : value) out.push_back(std::to_string(b));
        } else {
            out.push_back(text);
            isText = true;
        }
        break;
    }
    }
    return out;
}

bool parseUnsigned(const std::string& s, int64_t high, int64_t& v) { return parseInteger(s, 0, high, v); }

// Empty pieces are kept: "1,,2" gives three items and an empty text gives one.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

void put32(std::vector<uint8_t>& bytes, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    bytes.insert(bytes.end(), b, b + 4);
}

}  // namespace

std::string commentText(const CommentField& field, const std::vector<uint8_t>& value, bool motorola) {
    bool isText = false;
    std::vector<std::string> p = parts(field, value, motorola, isText);
    if (isText) return "\"" + printableText(p[0]) + "\"";
    std::string out;
    for (size_t i = 0; i < p.size(); ++i) out += (i ? ", " : "") + p[i];
    return out;
}

std::string commentJson(const CommentField& field, const std::vector<uint8_t>& value, bool motorola) {
    bool isText = false;
    std::vector<std::string> p = parts(field, value, motorola, isText);
    if (isText) return jsonString(p[0]);
    // A short is a bare number, while the other non-text kinds are arrays even with one value or
    // none. Rationals become strings inside, as JSON has no n/d number.
    if (field.kind == CommentKind::Short) return p[0];
    std::string out = "[";
    for (size_t i = 0; i < p.size(); ++i)
        out += (i ? ", " : "") + (field.kind == CommentKind::Rationals ? jsonString(p[i]) : p[i]);
    return out + "]";
}

// bytes may be partly filled on failure, so use it only when this returns true. error is worded to
// follow the field's name.
bool commentBytes(const CommentField& field, const std::string& value, std::vector<uint8_t>& bytes,
                  std::string& error) {
    bytes.clear();
    switch (field.kind) {
    case CommentKind::Short: {
        int64_t v = 0;
        if (!parseUnsigned(value, 65535, v)) {
            error = "needs a number from 0 to 65535";
            return false;
        }
        uint16_t s = uint16_t(v);
        bytes.resize(2);
        std::memcpy(bytes.data(), &s, 2);
        break;
    }
    case CommentKind::Rationals:
        for (const std::string& item : splitCommas(value)) {
            size_t slash = item.find('/');
            std::string num = item.substr(0, slash), den = slash == std::string::npos ? "1" : item.substr(slash + 1);
            int64_t n = 0, d = 0;
            bool isSigned = field.fieldType == vxhost::FIELD_SRATIONAL;
            bool ok = isSigned ? parseInteger(num, INT32_MIN, INT32_MAX, n) && parseInteger(den, INT32_MIN, INT32_MAX, d)
                               : parseUnsigned(num, UINT32_MAX, n) && parseUnsigned(den, UINT32_MAX, d);
            // Decimals are tried only without a slash, so "1.5/2" is refused.
            if (!ok && slash == std::string::npos) ok = parseDecimal(item, isSigned, n, d);
            if (!ok) {
                error = "needs rationals n/d or decimals separated by commas";
                return false;
            }
            // The cast keeps a negative number's bit pattern, which parts turns back with int32_t.
            put32(bytes, uint32_t(n));
            put32(bytes, uint32_t(d));
        }
        break;
    case CommentKind::Bytes:
        if (field.fieldType == vxhost::FIELD_BYTE) {
            for (const std::string& item : splitCommas(value)) {
                int64_t v = 0;
                if (!parseUnsigned(item, 255, v)) {
                    error = "needs numbers from 0 to 255 separated by commas";
                    return false;
                }
                bytes.push_back(uint8_t(v));
            }
        } else {
            bytes.assign(value.begin(), value.end());
            if (field.fieldType == vxhost::FIELD_ASCII) bytes.push_back(0);  // the terminating zero counts
        }
        break;
    }
    // A negative field.bytes means that no fixed length is required. The terminating zero is
    // already in, so a 20-byte ASCII field takes 19 characters.
    if (field.bytes >= 0 && bytes.size() != size_t(field.bytes)) {
        error = "must be " + std::to_string(field.bytes) + " bytes, not " + std::to_string(bytes.size());
        if (field.fieldType == vxhost::FIELD_ASCII) error += " (the terminating zero counted)";
        return false;
    }
    if (bytes.size() > 0x7fffffff) {
        error = "too long";
        return false;
    }
    return true;
}

}  // namespace vxtool
