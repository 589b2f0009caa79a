// An exclusive advisory lock on an output for the whole of a write, so that
// runs writing the same file at once queue instead of losing each other's work.
#pragma once

#include <string>

namespace vxhost {

// On Linux the lock is flock on the output itself. A replace renames a new
// file over the old one, so a run that waited on the old file checks, once it
// holds the lock, that the name still leads to the file it locked, and locks
// again otherwise. An output that does not exist yet is created empty to be
// locked, and removed again if it is still that empty file when the lock goes.
//
// On Windows a file that another handle holds open cannot be renamed over, so
// the lock is LockFileEx on a small lock file beside the output (".NAME.lock",
// left in place: removing it would let a waiter hold a lock on a name no
// longer there).
class OutputLock {
public:
    OutputLock() = default;
    ~OutputLock();
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    // Waits for the lock; false with a short reason when it cannot be had.
    bool acquire(const std::string& path, std::string& error);

private:
    std::string path_;
#if defined(_WIN32)
    void* handle_ = nullptr;
#else
    int fd_ = -1;
    bool placeholder_ = false;  // this run created the output empty to lock it
#endif
};

}  // namespace vxhost
