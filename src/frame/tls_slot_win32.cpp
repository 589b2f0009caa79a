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

namespace {
// The same four notifications, whichever way the module is linked.
BOOL attachNotification(DWORD reason) {
    switch (reason) {
        case DLL_PROCESS_ATTACH: return threadStateProcessAttach() ? TRUE : FALSE;
        case DLL_THREAD_ATTACH: return threadStateThreadAttach() ? TRUE : FALSE;
        case DLL_THREAD_DETACH: threadStateThreadDetach(); return TRUE;
        case DLL_PROCESS_DETACH: threadStateProcessDetach(); return TRUE;
        default: return TRUE;
    }
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) { return attachNotification(reason); }

// A program that links a static copy of the module (the unit tests) never runs
// DllMain; the system sends it the same notifications through a TLS callback.
// There, as on Linux, the starting thread gets its block at once and other
// threads only when they first need one: the program's own helper threads
// (the system starts some) would otherwise hold blocks the tests count.
// In the DLL the callback stands aside, so each notification is handled once.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
void NTAPI staticCopyNotification(PVOID, DWORD reason, PVOID) {
    if (reinterpret_cast<HMODULE>(&__ImageBase) != GetModuleHandleW(nullptr)) return;
    if (reason == DLL_THREAD_ATTACH) return;
    attachNotification(reason);
}
}  // namespace

extern "C" __attribute__((section(".CRT$XLV"), used))
const PIMAGE_TLS_CALLBACK vxtiffStaticCopyNotification = staticCopyNotification;
