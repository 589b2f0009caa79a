// A file written on a thread of its own while the caller fills the next
// buffer: for a large output (a bilevel page shown as RGB is 24 times its
// own size) the system's copying into the file then overlaps the decoding
// and converting that make the bytes, instead of following them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace vxhost {

struct WriteBehind {
    std::FILE* file = nullptr;
    // The buffers are left uncleared, so that a small file touches only the
    // memory it uses.
    size_t capacity = 0;
    std::unique_ptr<uint8_t[]> filling;  // the caller's buffer
    size_t filled = 0;
    std::unique_ptr<uint8_t[]> writing;  // the thread's buffer
    size_t toWrite = 0;             // bytes of writing still to go out (0: idle)
    bool stopping = false;
    bool failed = false;            // a write fell short
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    WriteBehind() = default;
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
};

// Sets the writer up for file with buffers of bufferBytes. The thread starts
// when the first buffer is full: a smaller file needs none.
void startWriteBehind(WriteBehind& w, std::FILE* file, size_t bufferBytes);

// Room for bytes (at most bufferBytes) at the end of the caller's buffer,
// handing the full buffer to the thread first when they do not fit; the
// caller writes them there and adds them to filled. Null once a write has
// failed.
uint8_t* writeSpace(WriteBehind& w, size_t bytes);

// Hands over what is left, waits for every write and ends the thread. False
// when a write failed. The file stays open.
bool finishWriteBehind(WriteBehind& w);

}  // namespace vxhost
