// Linux: a pthread key stands for the thread-local slot; the module's
// constructor and destructor stand for process attach and detach, and the
// key's destructor for thread detach.
#include <pthread.h>

#include <atomic>

#include "frame/thread_state.h"
#include "frame/tls_slot.h"
#include "vxkernel.h"

namespace {
pthread_key_t slotKey;
std::atomic<bool> slotReady{false};

void freeBlockAtThreadExit(void* block) { kernelFree(block); }

__attribute__((constructor)) void moduleAttach() { threadStateProcessAttach(); }
__attribute__((destructor)) void moduleDetach() { threadStateProcessDetach(); }
}  // namespace

bool tlsSlotCreate() {
    if (slotReady.load()) return true;
    if (pthread_key_create(&slotKey, freeBlockAtThreadExit) != 0) return false;
    slotReady.store(true);
    return true;
}

bool tlsSlotReady() { return slotReady.load(); }

void tlsSlotDestroy() {
    if (!slotReady.exchange(false)) return;
    pthread_key_delete(slotKey);
}

void* tlsSlotGet() { return slotReady.load() ? pthread_getspecific(slotKey) : nullptr; }

bool tlsSlotSet(void* value) {
    return slotReady.load() && pthread_setspecific(slotKey, value) == 0;
}
