/*
 * Output goes through two buffers: the caller fills one while a thread writes the other to the
 * file. After startWriteBehind, writeSpace hands out room and, when it runs short, handOver swaps
 * the buffers under the lock; finishWriteBehind hands over the rest and joins the thread. Once the
 * thread runs, the lock guards toWrite, failed and stopping, while filling and filled stay on the
 * caller's side.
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
        // toWrite is tested before stopping, so a buffer handed over just before the stop is still
        // written.
        if (w->toWrite == 0) return;
        const size_t bytes = w->toWrite;
        // The lock is dropped for the slow write; the caller cannot swap this buffer away, because
        // handOver waits until toWrite is 0.
        held.unlock();
        const bool ok = std::fwrite(w->writing.get(), 1, bytes, w->file) == bytes;
        held.lock();
        if (!ok) w->failed = true;
        w->toWrite = 0;
        w->changed.notify_all();
    }
}

// Writes the caller's bytes on the caller's thread.
bool writeHere(WriteBehind& w) {
    const size_t bytes = w.filled;
    w.filled = 0;
    if (bytes > 0 && std::fwrite(w.filling.get(), 1, bytes, w.file) != bytes) w.failed = true;
    return !w.failed;
}

bool startThread(WriteBehind& w) {
    w.writing.reset(new uint8_t[w.capacity]);
    try {
        w.thread = std::thread(writeLoop, &w);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

// Gives the caller's bytes to the thread once it is idle. A file of one
// buffer is written here, without a thread; so is every buffer when no
// thread can be started.
bool handOver(WriteBehind& w, bool last) {
    if (!w.thread.joinable() && (last || !startThread(w))) return writeHere(w);
    std::unique_lock<std::mutex> held(w.lock);
    w.changed.wait(held, [&w] { return w.toWrite == 0; });
    // A failed write shows up here, at the next hand-over, one buffer late.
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

void startWriteBehind(WriteBehind& w, std::FILE* file, size_t bufferBytes) {
    w.file = file;
    w.capacity = bufferBytes;
    w.filling.reset(new uint8_t[bufferBytes]);
}

uint8_t* writeSpace(WriteBehind& w, size_t bytes) {
    if (w.capacity - w.filled < bytes && !handOver(w, false)) return nullptr;
    return w.filling.get() + w.filled;
}

bool finishWriteBehind(WriteBehind& w) {
    bool ok = handOver(w, true);
    stop(w);
    std::lock_guard<std::mutex> held(w.lock);
    return ok && !w.failed;
}

}  // namespace vxhost
