// vxtiff tag / vxtiff tags: raw tag values through fltGetTag.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chain_reader.h"
#include "commands.h"
#include "tag_names.h"
#include "stdio_files.h"
#include "tool_common.h"
#include "vxkernel.h"

namespace vxtool {

namespace {

// Reads the raw tag values of a page through fltGetTag and prints them as text or JSON. runTag
// looks up the tags named on the command line in one file, while runTags tries each entry of
// kTagNames on every file and passes over those the page lacks. Both use readTag to fill a
// TagValue, which textLine or jsonLine then turns into output. The page has to be queried first,
// because readTag hands the page's format on to the module.
constexpr const char* kTagHelp =
    "usage: vxtiff tag FILE TAG... [--page N] [--json]\n"
    "\n"
    "Prints the field type, count and values of each TAG (a number, or a name\n"
    "such as ImageWidth, in any case) of page N (default 1). ASCII values are\n"
    "printed as text. Pages the module cannot load are read too.\n";

constexpr const char* kTagsHelp =
    "usage: vxtiff tags FILE... [--page N] [--json]\n"
    "\n"
    "Prints every well-known tag that page N (default 1) carries, with its values\n"
    "(long arrays shortened; --json gives them whole, as 'vxtiff tag --json'\n"
    "does, with \"file\" in each object when several files are given).\n"
    "Pages the module cannot load are shown too.\n";

// A size of 0 marks a type whose values are not fetched through the tag query: readTag computes 0
// bytes for it and makes no second call.
struct FieldType {
    const char* name;
    uint32_t size;
};

// TIFF field types and the bytes of one value as the tag query copies them:
// it copies none of the IFD and 8-byte types, whose values the tool reads
// itself (readPointerEntry).
constexpr FieldType kFieldTypes[19] = {
    {"?", 0},      {"BYTE", 1},   {"ASCII", 1},  {"SHORT", 2},     {"LONG", 4},   {"RATIONAL", 8}, {"SBYTE", 1},
    {"UNDEFINED", 1}, {"SSHORT", 2}, {"SLONG", 4}, {"SRATIONAL", 8}, {"FLOAT", 4}, {"DOUBLE", 8},  {"IFD", 0},
    {"?", 0},      {"?", 0},      {"LONG8", 0},  {"SLONG8", 0},    {"IFD8", 0},
};
constexpr uint16_t kTypeIfd = 13, kTypeLong8 = 16, kTypeIfd8 = 18;

// A type number from a file can be anything up to 65535. Those above 18 share entry 0, named "?"
// with size 0, so the table is never read past its 19 entries.
const FieldType& fieldType(uint16_t type) { return type <= 18 ? kFieldTypes[type] : kFieldTypes[0]; }

// At most one of data and pointers is filled. With both empty only the type and count are known,
// and the output functions then print no values. data holds the bytes as the module copied them,
// and valueAt reads them in the machine's own byte order.
struct TagValue {
    uint16_t type = 0;
    uint32_t count = 0;
    std::vector<uint8_t> data;
    std::vector<uint64_t> pointers;  // IFD, IFD8 and LONG8 values, read by the tool
};

// Asks for the type and count first, then for the values.
int32_t readTag(const std::string& path, int32_t page, int32_t format, uint16_t tag, int64_t sizeOfFile,
                TagValue& value, std::string& problem) {
    TagRequest request{};
    request.fileName = path.c_str();
    request.tag = tag;
    // The module writes its answers straight into value, so value must stay in place for both
    // calls.
    request.typeOut = &value.type;
    request.countOut = &value.count;
    request.data = nullptr;
    request.options.pageNumber = page;
    request.format = format;
    int32_t result = fltGetTag(&request);
    // VX_NO, for a tag the page lacks, also leaves here; each caller decides whether that is an
    // error.
    if (result != VX_SUCCESS) return result;
    // Values that cannot be read are noted in problem and the result is still VX_SUCCESS, so the
    // caller can print the type and count that are known.
    if (value.type == kTypeIfd || value.type == kTypeIfd8 || value.type == kTypeLong8) {
        if (!vxhost::readPointerEntry(path, page, tag, value.pointers)) problem = "its values cannot be read";
        return VX_SUCCESS;
    }
    // Widened to 64 bits before multiplying. A count of 536870913 rationals makes 4294967304
    // bytes; in 32 bits that would wrap to 8 and slip past the size test below.
    uint64_t bytes = uint64_t(value.count) * fieldType(value.type).size;
    // Happens for a count of 0 and for types of size 0; data stays empty.
    if (bytes == 0) return VX_SUCCESS;
    // A value larger than the file cannot be read from it; do not allocate it.
    if (bytes > 4 && bytes > uint64_t(sizeOfFile)) {
        // Values of at most 4 bytes are exempt from this test, as TIFF stores them in the
        // directory entry itself.
        problem = "value of " + std::to_string(bytes) + " bytes is larger than the file";
        return VX_SUCCESS;
    }
    value.data.assign(bytes, 0);
    request.data = value.data.data();
    result = fltGetTag(&request);
    // Drops the buffer after a failed copy so that its zeros cannot be taken for values.
    if (result != VX_SUCCESS) value.data.clear();
    return result;
}

// Copies the bytes out with memcpy because the buffer need not be aligned for T. There is no
// bounds check: index counts values of type T and must lie inside data.
template <typename T>
T valueAt(const std::vector<uint8_t>& data, size_t index) {
    T v;
    std::memcpy(&v, data.data() + index * sizeof(T), sizeof(T));
    return v;
}

// The i-th value as text (numbers, n/d for rationals).
std::string valueText(const TagValue& v, size_t i) {
    // Ample for the longest integer pair, "-2147483648/-2147483648", which has 23 characters.
    char buf[64];
    switch (v.type) {
    case 1: case 2: case 7: std::snprintf(buf, sizeof buf, "%u", unsigned(v.data[i])); break;
    // The cast to int8_t restores the sign: byte 255 prints as -1.
    case 6: std::snprintf(buf, sizeof buf, "%d", int(int8_t(v.data[i]))); break;
    case 3: std::snprintf(buf, sizeof buf, "%u", unsigned(valueAt<uint16_t>(v.data, i))); break;
    case 8: std::snprintf(buf, sizeof buf, "%d", int(valueAt<int16_t>(v.data, i))); break;
    case 4: std::snprintf(buf, sizeof buf, "%u", unsigned(valueAt<uint32_t>(v.data, i))); break;
    case 9: std::snprintf(buf, sizeof buf, "%d", int(valueAt<int32_t>(v.data, i))); break;
    // A rational is two 32-bit words, numerator first, so value i sits in words 2i and 2i + 1:
    // value 1 is in words 2 and 3, that is bytes 8 to 15.
    case 5:
        std::snprintf(buf, sizeof buf, "%u/%u", unsigned(valueAt<uint32_t>(v.data, 2 * i)),
                      unsigned(valueAt<uint32_t>(v.data, 2 * i + 1)));
        break;
    case 10:
        std::snprintf(buf, sizeof buf, "%d/%d", int(valueAt<int32_t>(v.data, 2 * i)),
                      int(valueAt<int32_t>(v.data, 2 * i + 1)));
        break;
    case 11: std::snprintf(buf, sizeof buf, "%g", double(valueAt<float>(v.data, i))); break;
    case 12: std::snprintf(buf, sizeof buf, "%g", valueAt<double>(v.data, i)); break;
    default: return "?";
    }
    return buf;
}

// Strips the terminating zero bytes and any padding after them, but keeps zeros between texts,
// since one ASCII tag may hold several.
std::string asciiText(const TagValue& v) {
    std::string text(v.data.begin(), v.data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::string tagLabel(uint16_t tag) {
    const char* name = tagName(tag);
    return std::to_string(tag) + (name ? std::string(" ") + name : "");
}

// "TYPE[count] values" with at most limit values (0: all).
std::string textLine(const TagValue& v, size_t limit) {
    // The count shown is the full one, even when the values after it are shortened.
    std::string line = std::string(fieldType(v.type).name) + "[" + std::to_string(v.count) + "]";
    if (!v.pointers.empty()) {
        // With a limit of 16, a list of 20 shows 16 values and "..."; a limit of 0 shows all 20.
        size_t shown = limit && v.pointers.size() > limit ? limit : v.pointers.size();
        for (size_t i = 0; i < shown; ++i) line += " " + std::to_string(v.pointers[i]);
        return shown < v.pointers.size() ? line + " ..." : line;
    }
    if (v.data.empty()) return line;
    // Text is printed whole; limit applies to lists of values only.
    if (v.type == 2) return line + " \"" + printableText(asciiText(v)) + "\"";
    size_t shown = v.count;
    if (limit && shown > limit) shown = limit;
    for (size_t i = 0; i < shown; ++i) line += " " + valueText(v, i);
    if (shown < v.count) line += " ...";
    return line;
}

// The values key takes one of three forms: an array for numbers, a string for ASCII, or null when
// there are none to show. As in the info command, the object must start with "{" so that
// tagsOfFile can put a file key in front.
std::string jsonLine(uint16_t tag, const TagValue& v) {
    const char* name = tagName(tag);
    std::string out = "{\"tag\": " + std::to_string(tag) + ", \"name\": " + (name ? jsonString(name) : "null") +
                      ", \"type\": " + std::to_string(v.type) + ", \"typeName\": " +
                      jsonString(fieldType(v.type).name) + ", \"count\": " + std::to_string(v.count) +
                      ", \"values\": ";
    if (!v.pointers.empty()) {
        out += "[";
        for (size_t i = 0; i < v.pointers.size(); ++i) out += (i ? ", " : "") + std::to_string(v.pointers[i]);
        return out + "]}";
    }
    if (v.data.empty()) return out + "null}";
    if (v.type == 2) return out + jsonString(asciiText(v)) + "}";
    out += "[";
    for (size_t i = 0; i < v.count; ++i) {
        std::string t = valueText(v, i);
        // Rationals are quoted because 28/10 is not a JSON number.
        out += (i ? ", " : "") + (v.type == 5 || v.type == 10 ? jsonString(t) : t);
    }
    return out + "]}";
}

// Tries the text as a number first, then as a name from kTagNames. The range 1 to 65535 makes the
// cast to 16 bits lossless; "0" or "70000" fails it and is then looked up as a name. tag is
// untouched when the result is false.
bool parseTag(const std::string& text, uint16_t& tag) {
    int64_t v = 0;
    if (parseInteger(text, 1, 65535, v)) {
        tag = uint16_t(v);
        return true;
    }
    for (const TagName& t : kTagNames)
        if (sameNameIgnoringCase(text, t.name)) {
            tag = t.tag;
            return true;
        }
    return false;
}

}  // namespace

int runTag(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kTagHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("tag", argc, argv, 2, {{"--page", true}, {"--json", false}}, args)) return kExitUsage;
    if (args.positional.size() < 2) return reportUsage("tag", "needs a FILE and at least one TAG");
    std::string path = args.positional[0];
    StdioFiles stdio;
    int stdinFailure = kExitOk;
    if (!stdio.input(path, stdinFailure)) return stdinFailure;
    std::vector<uint16_t> tags;
    for (size_t i = 1; i < args.positional.size(); ++i) {
        uint16_t tag = 0;
        // All tags are parsed before any is read, so one misspelt name ends the run as a usage
        // error with no partial output.
        if (!parseTag(args.positional[i], tag)) return reportUsage("tag", "unknown tag " + args.positional[i]);
        tags.push_back(tag);
    }
    int32_t page = 1;
    if (!pageOption("tag", args, page)) return kExitUsage;
    FileInfoRecord info;
    int exitCode = kExitOk;
    if (!queryRequestedPage(path, page, info, exitCode)) return exitCode;
    int64_t size = fileSizeOf(path);

    bool json = args.has("--json");
    std::vector<std::string> lines;
    for (uint16_t tag : tags) {
        TagValue value;
        std::string problem;
        int32_t result = readTag(path, page, info.format, tag, size, value, problem);
        // A tag asked for by name and not found is an error here, whereas tagsOfFile skips it
        // silently. Either way the remaining tags are still read.
        if (result == VX_NO) {
            exitCode = reportError(path, "tag " + tagLabel(tag) + " not present (0)");
            continue;
        }
        if (result != VX_SUCCESS) {
            exitCode = reportResult(path + ", tag " + std::to_string(tag), result);
            continue;
        }
        // A problem sets the exit code, but the line is still added below with the type and count.
        if (!problem.empty()) exitCode = reportError(path, "tag " + tagLabel(tag) + ": " + problem);
        lines.push_back(json ? jsonLine(tag, value) : tagLabel(tag) + ": " + textLine(value, 0));
    }
    // Once the page query has succeeded the array is printed even if no tag was found, so the
    // output is still valid JSON beside a failing exit code.
    if (json) {
        std::printf("[");
        for (size_t i = 0; i < lines.size(); ++i) std::printf("%s\n  %s", i ? "," : "", lines[i].c_str());
        std::printf("\n]\n");
    } else {
        for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    }
    return exitCode;
}

namespace {

// The tags of one file's page, printed or added to json; the exit code.
int tagsOfFile(const std::string& path, int32_t page, bool several, bool json, std::vector<std::string>& objects) {
    FileInfoRecord info;
    int exitCode = kExitOk;
    if (!queryRequestedPage(path, page, info, exitCode)) return exitCode;
    int64_t size = fileSizeOf(path);
    // The heading, like the indent of the lines below it, is used only for text output of more
    // than one file.
    if (several && !json) std::printf("%s, page %d:\n", shownName(path).c_str(), int(page));
    for (const TagName& t : kTagNames) {
        TagValue value;
        std::string problem;
        int32_t result = readTag(path, page, info.format, t.tag, size, value, problem);
        // Most pages carry only part of the table, so an absent tag is the ordinary case.
        if (result == VX_NO) continue;
        if (result != VX_SUCCESS) {
            exitCode = reportResult(path + ", tag " + std::to_string(t.tag), result);
            continue;
        }
        if (json) {
            std::string object = jsonLine(t.tag, value);
            // Replaces the opening brace by one followed by the file key.
            if (several) object = "{\"file\": " + jsonString(shownName(path)) + ", " + object.substr(1);
            objects.push_back(object);
            continue;
        }
        // Lists stop after 16 values to keep long ones, such as strip offsets, readable; the JSON
        // branch gives them whole.
        std::printf("%s%s: %s%s\n", several ? "  " : "", tagLabel(t.tag).c_str(), textLine(value, 16).c_str(),
                    problem.empty() ? "" : (" (" + problem + ")").c_str());
    }
    return exitCode;
}

}  // namespace

int runTags(int argc, char** argv) {
    if (wantsHelp(argc, argv)) {
        std::fputs(kTagsHelp, stdout);
        return kExitOk;
    }
    Arguments args;
    if (!parseArguments("tags", argc, argv, 2, {{"--page", true}, {"--json", false}}, args)) return kExitUsage;
    if (args.positional.empty()) return reportUsage("tags", "needs at least one FILE");
    int32_t page = 1;
    if (!pageOption("tags", args, page)) return kExitUsage;
    const bool json = args.has("--json"), several = args.positional.size() > 1;
    int exitCode = kExitOk;
    std::vector<std::string> objects;
    StdioFiles stdio;
    // Works on a copy, as stdio.input may change the name. A file that fails is noted in exitCode
    // and the loop goes on with the next.
    for (std::string path : args.positional) {
        int failed = kExitOk;
        if (!stdio.input(path, failed) || tagsOfFile(path, page, several, json, objects) != kExitOk)
            exitCode = kExitFailure;
    }
    // Prints nothing if a failure left no objects at all. Otherwise the objects of the files that
    // could be read come out as one array, whatever the exit code.
    if (json && (!objects.empty() || exitCode == kExitOk)) {
        std::printf("[");
        for (size_t i = 0; i < objects.size(); ++i) std::printf("%s\n  %s", i ? "," : "", objects[i].c_str());
        std::printf("\n]\n");
    }
    return exitCode;
}

}  // namespace vxtool
