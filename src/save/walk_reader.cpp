// The append walk's windowed reads.
#include "save/walk_reader.h"

#include <cstring>

#include "frame/file_seek.h"
#include "vxtiff/vxtiff.h"

WalkReader::WalkReader(int32_t file, uint32_t windowBytes, int32_t fileSize)
    : file_(file), windowBytes_(windowBytes), fileSize_(fileSize) {
    if (windowBytes_ && !window_.allocate(windowBytes_)) windowBytes_ = 0;
}

int32_t WalkReader::readDirect(uint32_t at, void* out, uint32_t n) {
    if (!seekTo(file_, at)) return VX_ERR_SEEK;
    return kernelRead(file_, out, n) == int32_t(n) ? 1 : VX_ERR_READ;
}

int32_t WalkReader::read(uint32_t at, void* out, uint32_t n) {
    if (n == 0 || n > windowBytes_) return readDirect(at, out, n);
    const auto held = [&] {
        return at >= windowAt_ && uint64_t(at) + n <= uint64_t(windowAt_) + windowHeld_;
    };
    if (!held()) {
        // The walk moves forward through a file of appended pages, so the
        // window starts at the request and reads ahead of it.
        windowHeld_ = 0;
        // Asking past the end would cost a read that only finds the end.
        const int64_t left = fileSize_ - int64_t(at);
        const uint32_t wanted = left < int64_t(windowBytes_) ? uint32_t(left > 0 ? left : 0) : windowBytes_;
        if (wanted >= n && seekTo(file_, at)) {
            const int32_t got = kernelRead(file_, window_.get(), wanted);
            if (got > 0) {
                windowAt_ = at;
                windowHeld_ = uint32_t(got);
            }
        }
        // A window that does not reach the request's end (end of file, a
        // failed seek or read) leaves the answer to the plain read.
        if (!held()) return readDirect(at, out, n);
    }
    std::memcpy(out, window_.get() + (at - windowAt_), n);
    return 1;
}
