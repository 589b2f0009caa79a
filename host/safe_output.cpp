/*
 * Replaces a file through a temporary one in the same folder, so the last step is a rename within
 * one folder. The order is create, then writing the output under path(), then commit, which
 * flushes the data and renames; a destructor reached without a successful commit removes the
 * temporary file. The Windows and POSIX branches differ in how they create, flush and rename, and
 * only POSIX carries over the old file's mode.
 */
#include "safe_output.h"

#include <atomic>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vxhost {

namespace {

// "dir/" of "dir/name" ("" for a bare name), and "name".
void splitPath(const std::string& path, std::string& folder, std::string& name) {
#if defined(_WIN32)
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    // The slash stays with the folder, so folder plus name gives the path back: out/a.png splits
    // into out/ and a.png.
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = path.substr(folder.size());
}

#if defined(_WIN32)

bool createExclusive(const std::string& name, const std::string&) {
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

unsigned processId() { return unsigned(GetCurrentProcessId()); }

#else

// The new file takes the replaced file's mode (and owner, where allowed);
// a file made fresh gets the usual mode under the user's umask.
bool createExclusive(const std::string& name, const std::string& target) {
    // O_EXCL makes the call fail when the name is taken, so an existing file is not opened or
    // overwritten.
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old;
    if (stat(target.c_str(), &old) == 0) {
        // The owner is set before the mode, since a change of owner can clear the set-user-ID and
        // set-group-ID bits.
        if (fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Only root may give a file away; the mode still carries over.
        }
        fchmod(fd, old.st_mode & 07777);
    }
    close(fd);
    return true;
}

unsigned processId() { return unsigned(getpid()); }

#endif

}  // namespace

bool TemporaryOutput::create(const std::string& target, std::string& error) {
    target_ = target;
#if !defined(_WIN32)
    // Replacing a symbolic link would cut it; the file it leads to is replaced.
    char real[PATH_MAX];
    struct stat link;
    if (lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && realpath(target.c_str(), real) != nullptr)
        target_ = real;
    // A rename needs write permission on the folder, not on the file, so without this test a
    // read-only target would be replaced.
    if (access(target_.c_str(), F_OK) == 0 && access(target_.c_str(), W_OK) != 0) {
        error = "cannot be written (permission denied)";
        return false;
    }
#endif
    std::string folder, name;
    splitPath(target_, folder, name);
    static std::atomic<unsigned> serial{0};  // threads of one process take different names
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tail[48];
        // For out/a.png, process 812 and serial 0 give out/.a.png.812-0.tmp; after a failed
        // attempt the next serial is tried.
        std::snprintf(tail, sizeof tail, ".%u-%u.tmp", processId(), serial.fetch_add(1));
        const std::string candidate = folder + "." + name + tail;
        if (createExclusive(candidate, target_)) {
            temporary_ = candidate;
            return true;
        }
    }
    error = "cannot be written (no temporary file can be created beside it)";
    return false;
}

bool TemporaryOutput::commit(std::string& error) {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    if (!flushToDisk(temporary_)) {
        error = "cannot be written (the new file could not be flushed to disk)";
        return false;
    }
#if defined(_WIN32)
    if (!MoveFileExA(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = "cannot be replaced (the new file could not be renamed over it)";
        return false;
    }
#else
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = "cannot be replaced (the new file could not be renamed over it)";
        return false;
    }
    // The rename itself reaches the disk with the folder.
    std::string folder, name;
    splitPath(target_, folder, name);
    int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
#endif
    // Set only after the rename, so that a failure before it leaves the destructor to remove the
    // temporary file.
    committed_ = true;
    return true;
}

TemporaryOutput::~TemporaryOutput() {
    if (!committed_ && !temporary_.empty()) std::remove(temporary_.c_str());
}

bool flushToDisk(const std::string& path) {
#if defined(_WIN32)
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h) != 0;
    CloseHandle(h);
    return ok;
#else
    // fsync covers the file's data whichever descriptor wrote it, but not bytes still held in a
    // stdio buffer.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
#endif
}

}  // namespace vxhost
