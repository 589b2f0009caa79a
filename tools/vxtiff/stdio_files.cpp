/*
 * Lets code that works on named files use standard input and output. input replaces "-" with the
 * name of a temporary copy of stdin, and output replaces a name like "png:-" with a temporary name
 * for the writer to fill. sendOutput then copies that file to stdout, so it must run after the
 * writer has finished and before the object goes away. The destructor removes the temporaries, and
 * the replaced names are of no use after that.
 */
#include "stdio_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "tool_common.h"

namespace vxtool {

namespace {

// The word before ":-" also becomes the temporary file's extension, so "png:-" is written to a
// name ending in ".png".
constexpr const char* kKinds[] = {"tif", "tiff", "png", "ppm", "pgm", "pbm", "pam"};

// In text mode Windows translates line ends, which would corrupt picture data; elsewhere the two
// modes do not differ.
void binaryMode(std::FILE* stream) {
#if defined(_WIN32)
    _setmode(_fileno(stream), _O_BINARY);
#else
    (void)stream;
#endif
}

// The first variable that is set and not empty wins; an empty one is passed over like a missing
// one.
std::string temporaryFolder() {
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        if (const char* value = std::getenv(name))
            if (*value) return value;
#if defined(_WIN32)
    return ".";
#else
    return "/tmp";
#endif
}

// A new, empty file of the given role and extension, made exclusively; its
// name, or empty.
std::string createTemporary(const char* role, const std::string& extension, std::FILE** opened) {
    // The process number keeps names of concurrent runs apart, and the counter, which lives on
    // between calls, those within one run.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryFolder() + "/vxtiff-" + role + "-" + std::to_string(unsigned(getpid())) +
                                 "-" + std::to_string(serial++) + extension;
#if defined(_WIN32)
        const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0600);
#else
        const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
#endif
        if (fd < 0) {
            // Only a name already taken is worth another try, with the next serial number; any
            // other error, such as a missing folder, would just repeat.
            if (errno == EEXIST) continue;
            return "";
        }
        *opened = fdopen(fd, "wb");
        // Without a stream nothing else would close the descriptor or remove the new file, so both
        // happen here.
        if (*opened == nullptr) {
#if defined(_WIN32)
            _close(fd);
#else
            close(fd);
#endif
            std::remove(name.c_str());
            return "";
        }
        return name;
    }
    return "";
}

// Copies all of from to to; false on a read or write failure.
bool copyStream(std::FILE* from, std::FILE* to) {
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, from)) > 0)
        if (std::fwrite(block, 1, n, to) != n) return false;
    // fread returns 0 at the end of the data and also on an error; only ferror tells them apart.
    return !std::ferror(from);
}

}  // namespace

bool isStdioName(const std::string& path) {
    if (path == "-") return true;
    for (const char* kind : kKinds)
        if (path == std::string(kind) + ":-") return true;
    return false;
}

StdioFiles::~StdioFiles() {
    for (const std::string& t : temporaries_) std::remove(t.c_str());
}

bool StdioFiles::input(std::string& path, int& exitCode) {
    if (path != "-") return true;
    if (stdinCopy_.empty()) {
        std::FILE* copy = nullptr;
        const std::string name = createTemporary("stdin", "", &copy);
        if (name.empty()) {
            exitCode = reportError("-", "standard input cannot be copied: no temporary file can be created in " +
                                            temporaryFolder());
            return false;
        }
        // Entered before the copying starts, so the destructor also removes a copy that failed
        // halfway.
        temporaries_.push_back(name);
        binaryMode(stdin);
        const bool copied = copyStream(stdin, copy);
        // fclose comes first in the test so that the file is closed even after a failed copy. It
        // also writes out the last buffered bytes, so a full disk may show only here.
        if (std::fclose(copy) != 0 || !copied) {
            exitCode = reportError("-", "standard input cannot be copied to " + name);
            return false;
        }
        // Set only after a complete copy. Standard input can be read just once, so a later "-"
        // gets this same file.
        stdinCopy_ = name;
        showFileAs(name, "-");
    }
    path = stdinCopy_;
    return true;
}

bool StdioFiles::output(std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos || path.substr(colon) != ":-" || !isStdioName(path)) return false;
    std::FILE* file = nullptr;
    const std::string name = createTemporary("stdout", "." + path.substr(0, colon), &file);
    if (name.empty()) return false;
    std::fclose(file);
    // The writer replaces the file; an empty one left behind is removed too.
    std::remove(name.c_str());
    temporaries_.push_back(name);
    showFileAs(name, path);
    output_ = name;
    path = name;
    return true;
}

bool StdioFiles::sendOutput(int& exitCode) {
    // No output was redirected, so there is nothing to send and that counts as success.
    if (output_.empty()) return true;
    std::FILE* file = std::fopen(output_.c_str(), "rb");
    if (file == nullptr) {
        exitCode = reportError("-", "the output cannot be read back from " + output_);
        return false;
    }
    binaryMode(stdout);
    const bool copied = copyStream(file, stdout);
    std::fclose(file);
    // stdout is buffered, so a failed write may surface only at the flush.
    if (!copied || std::fflush(stdout) != 0) {
        exitCode = reportError("-", "standard output cannot be written");
        return false;
    }
    return true;
}

}  // namespace vxtool
