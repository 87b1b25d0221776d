// The library's entry point on Windows. The module object and the other static objects are
// built before it runs for the process attach (the runtime's start-up of the DLL calls it after
// them) and destroyed after it ran for the detach.

#include "module/ExtensionInfoModule.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  // No thread of the host needs the module's attention as it starts or ends.
  DisableThreadLibraryCalls(instance);
  // A module that could not start fails its load rather than answering without its strings.
  return ExtensionInfoModuleStarted() ? TRUE : FALSE;
}
