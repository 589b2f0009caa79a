/*
 * Writes a file on a second thread while the caller fills the next buffer. The two buffers swap
 * roles at each hand-over; toWrite, guarded by the lock, says who owns the writing one: nonzero
 * means the thread.
 */
#include "write_behind.h"

#include <system_error>
#include <utility>

namespace vxhost {

namespace {

void writeLoop(WriteBehind* w) {
    std::unique_lock<std::mutex> held(w->lock);
    for (;;) {
        w->changed.wait(held, [w] { return w->toWrite > 0 || w->stopping; });
        // Reached with nothing to write only when stopping, so bytes handed over before the stop
        // are still written.
        if (w->toWrite == 0) return;
        const size_t bytes = w->toWrite;
        // The write runs unlocked; handOver leaves this buffer alone until toWrite is 0 again.
        held.unlock();
        const bool ok = std::fwrite(w->writing.data(), 1, bytes, w->file) == bytes;
        held.lock();
        if (!ok) w->failed = true;
        w->toWrite = 0;
        w->changed.notify_all();
    }
}

// Waits for the thread to be idle, then gives it the caller's bytes.
bool handOver(WriteBehind& w) {
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&w] { return w.toWrite == 0; });
    if (w.failed) return false;
    if (w.filled == 0) return true;
    std::swap(w.filling, w.writing);
    w.toWrite = w.filled;
    w.filled = 0;
    w.changed.notify_all();
    return true;
}

void stop(WriteBehind& w) {
    if (!w.thread.joinable()) return;
    {
        std::lock_guard<std::mutex> held(w.lock);
        w.stopping = true;
    }
    w.changed.notify_all();
    w.thread.join();
}

}  // namespace

WriteBehind::~WriteBehind() { stop(*this); }

bool startWriteBehind(WriteBehind& w, std::FILE* file, size_t bufferBytes) {
    w.file = file;
    w.filling.resize(bufferBytes);
    w.writing.resize(bufferBytes);
    try {
        w.thread = std::thread(writeLoop, &w);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// The caller adds what it stores to filled itself; bytes must not exceed the buffer size.
uint8_t* writeSpace(WriteBehind& w, size_t bytes) {
    if (w.filling.size() - w.filled < bytes && !handOver(w)) return nullptr;
    return w.filling.data() + w.filled;
}

bool finishWriteBehind(WriteBehind& w) {
    bool ok = handOver(w);
    // Joining comes before the last look at failed, because handOver returns before its final
    // bytes are written.
    stop(w);
    std::lock_guard<std::mutex> held(w.lock);
    return ok && !w.failed;
}

}  // namespace vxhost
