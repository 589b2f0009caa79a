// Windows: the library entry point and one TLS slot.
#include <windows.h>

#include "frame/thread_state.h"
#include "frame/tls_slot.h"

namespace {
DWORD slotIndex = TLS_OUT_OF_INDEXES;
}

bool tlsSlotCreate() {
    if (slotIndex != TLS_OUT_OF_INDEXES) return true;
    slotIndex = TlsAlloc();
    return slotIndex != TLS_OUT_OF_INDEXES;
}

bool tlsSlotReady() { return slotIndex != TLS_OUT_OF_INDEXES; }

void tlsSlotDestroy() {
    if (slotIndex == TLS_OUT_OF_INDEXES) return;
    TlsFree(slotIndex);
    slotIndex = TLS_OUT_OF_INDEXES;
}

void* tlsSlotGet() { return slotIndex == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slotIndex); }

bool tlsSlotSet(void* value) {
    return slotIndex != TLS_OUT_OF_INDEXES && TlsSetValue(slotIndex, value) != 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: return threadStateProcessAttach() ? TRUE : FALSE;
        case DLL_THREAD_ATTACH: return threadStateThreadAttach() ? TRUE : FALSE;
        case DLL_THREAD_DETACH: threadStateThreadDetach(); return TRUE;
        case DLL_PROCESS_DETACH: threadStateProcessDetach(); return TRUE;
        default: return TRUE;
    }
}
