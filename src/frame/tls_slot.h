// The module's one thread-local storage slot (platform specific).
#pragma once

bool tlsSlotCreate();
bool tlsSlotReady();
void tlsSlotDestroy();
void* tlsSlotGet();
bool tlsSlotSet(void* value);
