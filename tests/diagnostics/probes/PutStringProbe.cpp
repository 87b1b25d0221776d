// A library with a Module_SetPutString export, as every module of the product has: it counts
// the calls and keeps the hook it was given.

#include "platform/Types.h"

using PutStringHook = void (*)(const WCHAR*);

namespace {
int g_calls = 0;
PutStringHook g_hook = nullptr;
}  // namespace

extern "C" EXTINFO_EXPORT int Module_SetPutString(PutStringHook hook) {
  ++g_calls;
  g_hook = hook;
  return 1;
}

extern "C" EXTINFO_EXPORT int PutStringProbe_Calls() { return g_calls; }

extern "C" EXTINFO_EXPORT void PutStringProbe_Say(const WCHAR* text) {
  if (g_hook != nullptr) g_hook(text);
}
