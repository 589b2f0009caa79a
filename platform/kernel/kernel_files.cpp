// Files: handles are slots of a small table over the platform's descriptors,
// so a handle the kernel did not hand out (or already closed) is refused
// instead of reaching some other descriptor of the process.
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "kernel_state.h"
#include "vxkernel.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

// ---- the platform layer: everything that differs between Windows and POSIX ----
#if defined(_WIN32)
int osOpen(const char* path, int flags, int creationMode) { return _open(path, flags, creationMode); }
int osClose(int fd) { return _close(fd); }
int osRead(int fd, void* buffer, uint32_t count) { return _read(fd, buffer, count); }
int osWrite(int fd, const void* buffer, uint32_t count) { return _write(fd, buffer, count); }
int64_t osSeek(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
int64_t osSize(int fd) { return _filelengthi64(fd); }
bool osInterrupted() { return false; }
constexpr int kOsRead = _O_RDONLY, kOsWrite = _O_WRONLY, kOsReadWrite = _O_RDWR;
constexpr int kOsCreate = _O_CREAT, kOsTruncate = _O_TRUNC, kOsExclusive = _O_EXCL;
constexpr int kOsAppend = _O_APPEND, kOsAlways = _O_NOINHERIT;
constexpr int kOsBinary = _O_BINARY, kOsText = _O_TEXT;
constexpr int kOsWritable = _S_IREAD | _S_IWRITE, kOsReadOnly = _S_IREAD;
#else
int osOpen(const char* path, int flags, int creationMode) { return open(path, flags, creationMode); }
int osClose(int fd) { return close(fd); }
int osRead(int fd, void* buffer, uint32_t count) { return static_cast<int>(read(fd, buffer, count)); }
int osWrite(int fd, const void* buffer, uint32_t count) {
    return static_cast<int>(write(fd, buffer, count));
}
int64_t osSeek(int fd, int64_t offset, int whence) { return lseek(fd, static_cast<off_t>(offset), whence); }
int64_t osSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}
bool osInterrupted() { return errno == EINTR; }
constexpr int kOsRead = O_RDONLY, kOsWrite = O_WRONLY, kOsReadWrite = O_RDWR;
constexpr int kOsCreate = O_CREAT, kOsTruncate = O_TRUNC, kOsExclusive = O_EXCL;
constexpr int kOsAppend = O_APPEND, kOsAlways = O_CLOEXEC;
constexpr int kOsBinary = 0, kOsText = 0;  // POSIX files have no text mode
constexpr int kOsWritable = 0644, kOsReadOnly = 0444;
#endif

// The C run-time's low-level mode and permission bits, as callers pass them.
constexpr int32_t kModeAccessMask = 0x0003;
constexpr int32_t kModeWriteOnly = 0x0001;
constexpr int32_t kModeAppend = 0x0008;
constexpr int32_t kModeExclusive = 0x0400;
constexpr int32_t kModeText = 0x4000;

constexpr int kMaxHandles = 4096;
constexpr int kFreeSlot = -1;

// Slot i holds the descriptor behind handle i plus one, so that the
// zero-initialised table starts out all free. Opening and closing take the
// lock; lookups only load the slot.
std::atomic<int> g_slots[kMaxHandles];
std::mutex g_slotLock;
std::atomic<int32_t> g_openHandles{0};

int descriptorOf(int32_t handle) {
    if (handle < 0 || handle >= kMaxHandles) return kFreeSlot;
    return g_slots[handle].load() - 1;
}

int osFlagsFromMode(int32_t mode) {
    int flags = kOsAlways;
    switch (mode & kModeAccessMask) {
        case KERNEL_O_RDONLY: flags |= kOsRead; break;
        case kModeWriteOnly: flags |= kOsWrite; break;
        case KERNEL_O_RDWR: flags |= kOsReadWrite; break;
        default: return -1;  // 3 is not an access mode
    }
    if (mode & KERNEL_O_CREAT) flags |= kOsCreate;
    if (mode & KERNEL_O_TRUNC) flags |= kOsTruncate;
    if (mode & kModeExclusive) flags |= kOsExclusive;
    if (mode & kModeAppend) flags |= kOsAppend;
    // Binary unless text is asked for explicitly: the kernel never translates.
    flags |= (mode & kModeText) && !(mode & KERNEL_O_BINARY) ? kOsText : kOsBinary;
    return flags;
}

}  // namespace

extern "C" {

int32_t VXAPI kernelOpen(const char* path, int32_t mode, int32_t permission) {
    if (path == nullptr || path[0] == '\0') return -1;
    int flags = osFlagsFromMode(mode);
    if (flags < 0) return -1;
    int creationMode = (permission & KERNEL_S_IWRITE) ? kOsWritable : kOsReadOnly;

    std::lock_guard<std::mutex> lock(g_slotLock);
    int32_t handle = 0;
    while (handle < kMaxHandles && g_slots[handle].load() != 0) handle++;
    if (handle == kMaxHandles) return -1;
    int fd = osOpen(path, flags, creationMode);
    if (fd < 0) return -1;
    g_slots[handle].store(fd + 1);
    g_openHandles.fetch_add(1);
    return handle;
}

int32_t VXAPI kernelClose(int32_t handle) {
    if (handle < 0 || handle >= kMaxHandles) return -1;
    int fd;
    {
        std::lock_guard<std::mutex> lock(g_slotLock);
        fd = g_slots[handle].exchange(0) - 1;
        if (fd == kFreeSlot) return -1;
        g_openHandles.fetch_sub(1);
    }
    return osClose(fd) == 0 ? 0 : -1;
}

int32_t VXAPI kernelRead(int32_t handle, void* buffer, uint32_t count) {
    int fd = descriptorOf(handle);
    if (fd == kFreeSlot) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    if (count > INT32_MAX) count = INT32_MAX;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int got = osRead(fd, out + done, count - done);
        if (got < 0 && osInterrupted()) continue;
        if (got < 0) return done > 0 ? static_cast<int32_t>(done) : -1;
        if (got == 0) break;  // end of file
        done += static_cast<uint32_t>(got);
    }
    return static_cast<int32_t>(done);
}

int32_t VXAPI kernelWrite(int32_t handle, const void* buffer, uint32_t count) {
    int fd = descriptorOf(handle);
    if (fd == kFreeSlot) return -1;
    if (count == 0) return 0;
    if (buffer == nullptr) return -1;
    if (count > INT32_MAX) count = INT32_MAX;
    count = kernelWriteAllowance(count);
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int put = osWrite(fd, in + done, count - done);
        if (put < 0 && osInterrupted()) continue;
        if (put <= 0) return done > 0 ? static_cast<int32_t>(done) : -1;
        done += static_cast<uint32_t>(put);
    }
    return static_cast<int32_t>(done);
}

int32_t VXAPI kernelSeek(int32_t handle, int32_t offset, int32_t origin) {
    int fd = descriptorOf(handle);
    if (fd == kFreeSlot) return -1;
    // Asking the position moves nothing: one call answers it.
    if (origin == 1 && offset == 0) {
        const int64_t here = osSeek(fd, 0, SEEK_CUR);
        return here < 0 || here > INT32_MAX ? -1 : static_cast<int32_t>(here);
    }
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = osSeek(fd, 0, SEEK_CUR); break;
        case 2: base = osSize(fd); break;
        default: return -1;
    }
    if (base < 0) return -1;
    // Positions are signed 32-bit: refuse a target the result cannot express,
    // leaving the file position where it was.
    int64_t target = base + offset;
    if (target < 0 || target > INT32_MAX) return -1;
    if (osSeek(fd, target, SEEK_SET) != target) return -1;
    return static_cast<int32_t>(target);
}

int32_t VXAPI kernelTestOpenHandles(void) { return g_openHandles.load(); }

}  // extern "C"
