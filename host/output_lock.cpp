/*
 * Holds an exclusive lock for an output path from a successful acquire until the object is
 * destroyed, with one implementation for Windows and one for flock systems. In both, acquire
 * blocks while another run holds the lock and stores its handle only on success, so the destructor
 * has nothing to release after a failure. Call acquire successfully once per object, because a
 * success overwrites the stored handle.
 */
#include "output_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vxhost {

#if defined(_WIN32)

namespace {

// ".NAME.lock" in the output's folder.
std::string lockFileFor(const std::string& path) {
    // For "out/a.tif" the slash is at 3 and start is 4, giving "out/.a.tif.lock"; a bare "a.tif"
    // has start 0 and gives ".a.tif.lock".
    const size_t slash = path.find_last_of("/\\");
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, start) + "." + path.substr(start) + ".lock";
}

}  // namespace

bool OutputLock::acquire(const std::string& path, std::string& error) {
    // Full sharing lets other runs open the same lock file and queue in LockFileEx instead of
    // failing here.
    HANDLE h = CreateFileA(lockFileFor(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot be locked (the lock file cannot be created)";
        return false;
    }
    OVERLAPPED at{};
    // Without the fail-immediately flag this call waits. The zeroed OVERLAPPED puts the one-byte
    // range at offset 0, which may be locked even in an empty file.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        CloseHandle(h);
        error = "cannot be locked";
        return false;
    }
    handle_ = h;
    path_ = path;
    return true;
}

OutputLock::~OutputLock() {
    if (handle_ == nullptr) return;
    OVERLAPPED at{};
    UnlockFileEx(handle_, 0, 1, 0, &at);
    CloseHandle(handle_);
}

#else

namespace {

// Inode numbers are unique only within one device, so both must match.
bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool OutputLock::acquire(const std::string& path, std::string& error) {
    // Each turn locks what the name leads to; a turn is repeated only when
    // another run replaced or removed the file while this one waited.
    for (int turn = 0; turn < 1000; ++turn) {
        // O_EXCL makes the open succeed only for the run that really creates the file, so created
        // decides who may unlink it later.
        bool created = true;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            created = false;
            // Non-blocking: a FIFO of that name must not hang the open.
            fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT) continue;  // removed just now
        }
        if (fd < 0) {
            error = errno == EACCES ? "cannot be written (permission denied)" : "cannot be created";
            return false;
        }
        struct stat held;
        if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            close(fd);
            if (created) unlink(path.c_str());
            error = "is not a regular file";
            return false;
        }
        int locked;
        // A signal can interrupt the wait; only EINTR is retried.
        while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            close(fd);
            if (created) unlink(path.c_str());
            error = "cannot be locked";
            return false;
        }
        struct stat named;
        if (stat(path.c_str(), &named) == 0 && sameInode(held, named)) {
            fd_ = fd;
            path_ = path;
            placeholder_ = created;
            return true;
        }
        close(fd);
    }
    error = "cannot be locked (replaced over and over while waiting)";
    return false;
}

OutputLock::~OutputLock() {
    if (fd_ < 0) return;
    // An empty file this run made only to lock stays only if it was written.
    struct stat held, named;
    // The unlink comes before the close, while the lock is still held, so a waiter that gets the
    // lock next sees the name gone or changed and takes another turn.
    if (placeholder_ && fstat(fd_, &held) == 0 && held.st_size == 0 && stat(path_.c_str(), &named) == 0 &&
        sameInode(held, named))
        unlink(path_.c_str());
    close(fd_);
}

#endif

}  // namespace vxhost
