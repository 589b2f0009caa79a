/*
 * Turns the command line into positional arguments and option values, checks files before they are
 * read or written, and puts failures on stderr with the exit code to return. Functions that can
 * fail return false after printing their message; those with an exitCode parameter set it only
 * then. Page lookups run the file check first, then describe the page, then compare the page
 * number that came back with the one asked for. Error lines pass the file name through a
 * process-wide list of shown names, so temporary files appear under the name registered for them.
 */
#include "tool_common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "describe_host.h"
#include "page_reason.h"
#include "result_text.h"
#include "vxkernel.h"

namespace vxtool {

// Works through argv once, from left to right. The code from reportUsage is dropped here, so on
// false the caller must return the usage exit code itself, and out may already hold the arguments
// before the bad one.
bool parseArguments(const char* command, int argc, char** argv, int first, const std::vector<OptionSpec>& specs,
                    Arguments& out) {
    bool optionsDone = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and single-dash words such as "-5" are positional, and after "--" so is
        // everything, a second "--" included.
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            out.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits at the first "=", so "--name=a=b" gives the name "--name" and the value "a=b".
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& s : specs)
            if (name == s.name) spec = &s;
        if (spec == nullptr) {
            reportUsage(command, "unknown option " + name);
            return false;
        }
        if (spec->takesValue && !inlineValue) {
            if (i + 1 >= argc) {
                reportUsage(command, name + " needs a value");
                return false;
            }
            // Takes the next argument whatever it looks like and steps past it, so it is not
            // parsed again as an option.
            value = argv[++i];
        } else if (!spec->takesValue && inlineValue) {
            reportUsage(command, name + " takes no value");
            return false;
        }
        // A flag without a value stores an empty string, which is what makes has() true for it.
        // Repeated options add up in order, and last() picks the final one.
        out.values[name].push_back(value);
    }
    return true;
}

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // At most 18 characters, sign included, keeps v below 10^18, so the arithmetic below cannot
    // overflow int64_t.
    if (text.empty() || text.size() > 18) return false;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1) return false;
    }
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
    }
    if (negative) v = -v;
    if (v < low || v > high) return false;
    // Written only on success; a rejected text leaves the caller's value as it was.
    value = v;
    return true;
}

namespace {

bool isFolder(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && (s.st_mode & S_IFMT) == S_IFDIR;
}

// The folder a file would be created in.
std::string folderOf(const std::string& path) {
    // "out/a.tif" gives "out", a bare "a.tif" gives ".", and "/a.tif" keeps the slash, since an
    // empty name would not be the root.
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string openFailureReason(const std::string& path) {
    // Tested before fopen, because some systems let a folder be opened for reading and no reason
    // would be found.
    if (isFolder(path)) return std::strerror(EISDIR);
    // Opening a pipe would wait for its writer.
    struct stat s;
    if (stat(path.c_str(), &s) == 0 && (s.st_mode & S_IFMT) != S_IFREG) return "not a regular file";
    // Cleared so that a value left by an earlier call is not taken for the reason of this one.
    errno = 0;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::fclose(f);
        return "";
    }
    return errno ? std::strerror(errno) : "";
}

// Looks only at what stat returns and never opens the file, so a missing read permission shows up
// later, when the file is opened.
bool checkInputFile(const std::string& path, int& exitCode) {
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        exitCode = reportResult(path, VX_ERR_OPEN);
        return false;
    }
    const auto kind = s.st_mode & S_IFMT;
    if (kind == S_IFDIR) {
        exitCode = reportResult(path, VX_ERR_OPEN);
        return false;
    }
    if (kind != S_IFREG) {
        exitCode = reportError(path, "is not a regular file (a pipe or a device); TIFF is read from a file that can "
                                     "be sought in, so save it to a file first");
        return false;
    }
    if (s.st_size == 0) {
        exitCode = reportError(path, "is empty (0 bytes)");
        return false;
    }
    return true;
}

// Goes from the general to the particular: the path is a folder, its folder is missing, its folder
// is not writable, an existing file is not writable. Nothing is created or truncated by asking.
std::string createFailureReason(const std::string& path) {
    if (isFolder(path)) return std::strerror(EISDIR);
    const std::string folder = folderOf(path);
    if (!isFolder(folder)) return std::strerror(ENOENT);
    errno = 0;
    if (access(folder.c_str(), 2 /* write */) != 0) return errno ? std::strerror(errno) : "";
    struct stat s;
    // A file that does not exist yet is no failure here, hence the stat before the access test.
    if (stat(path.c_str(), &s) == 0 && access(path.c_str(), 2) != 0) return errno ? std::strerror(errno) : "";
    return "";
}

int reportCreateFailure(const std::string& path, const std::string& writerText) {
    if (createFailureReason(path).empty()) return reportError(path, writerText);
    return reportResult(path, VX_ERR_CREATE);
}

namespace {

struct ShownName {
    std::string path, shown;
};

// A run names at most a few such files (standard input, standard output).
std::vector<ShownName>& shownNames() {
    static std::vector<ShownName> names;
    return names;
}

}  // namespace

// If a path is registered twice, the first entry wins, because shownName returns at the first
// match.
void showFileAs(const std::string& path, const std::string& shown) { shownNames().push_back({path, shown}); }

// With "/tmp/x.tif" shown as "-", "/tmp/x.tif, page 2" becomes "-, page 2". "/tmp/x.tiff" stays as
// it is, since the path must be followed by a comma or the end.
std::string shownName(const std::string& file) {
    for (const ShownName& name : shownNames())
        if (file.compare(0, name.path.size(), name.path) == 0 &&
            (file.size() == name.path.size() || file[name.path.size()] == ','))
            return name.shown + file.substr(name.path.size());
    return file;
}

// The reason is looked up under the real path, not the shown name. When file carries a suffix such
// as ", page 2", path must be given, or the lookup would be for a file of that longer name.
int reportResult(const std::string& file, int32_t code, const std::string& path) {
    // Open and create failures say what the system found, beside the code.
    std::string reason;
    if (code == VX_ERR_OPEN) reason = openFailureReason(path.empty() ? file : path);
    if (code == VX_ERR_CREATE) reason = createFailureReason(path.empty() ? file : path);
    std::fprintf(stderr, "vxtiff: %s: %s%s (%d)\n", shownName(file).c_str(), vxhost::resultMeaning(code),
                 reason.empty() ? "" : (": " + reason).c_str(), int(code));
    return kExitFailure;
}

int reportError(const std::string& file, const std::string& text) {
    std::fprintf(stderr, "vxtiff: %s: %s\n", shownName(file).c_str(), text.c_str());
    return kExitFailure;
}

int reportUsage(const char* command, const std::string& text) {
    std::fprintf(stderr, "vxtiff: %s: %s (try 'vxtiff %s --help')\n", command, text.c_str(), command);
    return kExitUsage;
}

bool pageOption(const char* command, const Arguments& args, int32_t& page) {
    page = 1;
    if (!args.has("--page")) return true;
    int64_t v = 0;
    // last() throws when the option is absent, so the has() test above must come first. The
    // INT32_MAX bound makes the cast below lossless.
    if (!parseInteger(args.last("--page"), 1, INT32_MAX, v)) {
        reportUsage(command, "--page needs a page number from 1");
        return false;
    }
    page = int32_t(v);
    return true;
}

bool describeRequestedPage(const std::string& path, int32_t page, uint32_t optionFlags, FileInfoRecord& info,
                           int& exitCode) {
    if (!checkInputFile(path, exitCode)) return false;
    vxhost::PageDescriber describer;
    if (!describer.open(path)) {
        exitCode = reportResult(path, VX_ERR_OPEN);
        return false;
    }
    return describeRequestedPage(describer, path, page, optionFlags, info, exitCode);
}

// Does not check or open the file itself: the describer must already be open on path, which serves
// here for messages and for pageReason.
bool describeRequestedPage(const vxhost::PageDescriber& describer, const std::string& path, int32_t page,
                           uint32_t optionFlags, FileInfoRecord& info, int& exitCode) {
    const int32_t result = describer.describe(page, optionFlags, info);
    if (result != VX_SUCCESS) {
        // An unsupported page is named by what its entries say it is.
        const std::string reason = result == VX_ERR_OPEN ? "" : pageReason(path, page);
        exitCode = reason.empty() ? reportResult(path, result)
                                  : reportError(path, std::string(vxhost::resultMeaning(result)) + " (" +
                                                          std::to_string(result) + "): page " +
                                                          std::to_string(page) + " has " + reason);
        return false;
    }
    // A successful description can be of another page than the one asked for. Asking for page 5
    // and getting pageNumber 3 is reported as no page 5, the last being page 3.
    if (info.pageNumber != page) {
        exitCode = reportError(path, "has no page " + std::to_string(page) + " (the last is page " +
                                         std::to_string(info.pageNumber) + ")");
        return false;
    }
    return true;
}

bool queryRequestedPage(const std::string& path, int32_t page, FileInfoRecord& info, int& exitCode) {
    if (!checkInputFile(path, exitCode)) return false;
    const int32_t result = vxhost::describePage(path, page, 0, info);
    // Success still needs the page number check and an open failure still needs its message;
    // describeRequestedPage does both.
    if (result == VX_SUCCESS || result == VX_ERR_OPEN) return describeRequestedPage(path, page, 0, info, exitCode);
    const int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    // The page could not be described, so the directories in the chain are counted to tell a page
    // that exists from one past the end. A count of 0 leaves the first error to be reported.
    const int32_t chain = file >= 0 ? vxhost::countChainDirectories(file) : 0;
    if (file >= 0) kernelClose(file);
    if (chain == 0) {
        exitCode = reportResult(path, result);
        return false;
    }
    if (page > chain) {
        exitCode = reportError(path, "has no page " + std::to_string(page) + " (the last is page " +
                                         std::to_string(chain) + ")");
        return false;
    }
    // Resets the record, so nothing from the failed description remains; only format and
    // pageNumber are then filled in.
    info = FileInfoRecord{};
    info.format = FMT_TIF;
    info.pageNumber = page;
    return true;
}

int64_t fileSizeOf(const std::string& path) {
    int32_t file = kernelOpen(path.c_str(), KERNEL_O_BINARY, KERNEL_S_IREAD);
    if (file < 0) return -1;
    int32_t size = kernelSeek(file, 0, 2);
    kernelClose(file);
    return size;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] - 'A' + 'a') : b[i];
        if (x != y) return false;
    }
    return true;
}

bool isUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = text[i];
        // The lead byte tells how many continuation bytes follow; 4 marks a byte that cannot start
        // a character.
        size_t more = c < 0x80 ? 0 : (c & 0xe0) == 0xc0 ? 1 : (c & 0xf0) == 0xe0 ? 2 : (c & 0xf8) == 0xf0 ? 3 : 4;
        // Lead bytes 0xc0 and 0xc1 could only begin overlong forms. The length test rejects a
        // character cut off at the end, before text[i + k] is read.
        if (more == 4 || (more == 1 && c < 0xc2) || i + more >= text.size() + (more ? 0 : 1)) return false;
        // Keeps the payload bits of the lead byte. For C3 A9 the mask 0x3f leaves 3, and (3 << 6)
        // | 0x29 gives 0xE9.
        uint32_t code = c & (0x7f >> more);
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char d = text[i + k];
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        // Overlong forms, surrogates and numbers past Unicode are not UTF-8.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10ffff)) ||
            (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += more + 1;
    }
    return true;
}

std::string jsonString(const std::string& text) {
    // UTF-8 text stays as it is (JSON is UTF-8); other bytes above ASCII are
    // taken as the Latin-1 characters they would be.
    const bool utf8 = isUtf8(text);
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up compare as large numbers and print as two hex digits
    // without sign extension.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The whole text was validated above, so its multi-byte characters can be copied one
            // byte at a time.
            if (c >= 0x80 && utf8) {
                out += char(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

std::string printableText(const std::string& text) {
    const bool utf8 = isUtf8(text);
    std::string out;
    for (unsigned char c : text) {
        // Backslashes are doubled so that a backslash followed by n in the text differs from an
        // escaped newline. No quotes are put around the result.
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else if (c == '\0') out += "\\0";
        else if (c >= 0x80 && utf8) out += char(c);
        else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(c));
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

}  // namespace vxtool
