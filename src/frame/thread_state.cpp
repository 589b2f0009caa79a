#include "frame/thread_state.h"

#include "frame/tls_slot.h"
#include "vxkernel.h"

// Gives the calling thread a zero-filled block in the module's slot.
bool threadStateThreadAttach() {
    void* block = kernelAllocZeroed(sizeof(ThreadState), 1);
    if (!block) return false;
    if (!tlsSlotSet(block)) {
        kernelFree(block);
        return false;
    }
    return true;
}

void threadStateThreadDetach() {
    void* block = tlsSlotGet();
    if (block) {
        tlsSlotSet(nullptr);
        kernelFree(block);
    }
}

bool threadStateProcessAttach() {
    if (!tlsSlotCreate()) return false;
    if (!threadStateThreadAttach()) {
        tlsSlotDestroy();
        return false;
    }
    return true;
}

void threadStateProcessDetach() {
    // The detaching thread's own block goes back too, so nothing is left over.
    threadStateThreadDetach();
    tlsSlotDestroy();
}

ThreadState* currentThreadState() {
    void* block = tlsSlotGet();
    if (!block) {
        if (!tlsSlotReady() && !tlsSlotCreate()) return nullptr;
        if (!threadStateThreadAttach()) return nullptr;
        block = tlsSlotGet();
    }
    return static_cast<ThreadState*>(block);
}
