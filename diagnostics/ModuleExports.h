#pragma once
// The Module_ exports through which a host process steers the diagnostics of every module of
// the product alike. Plain C functions with the C calling convention, each returning int.

#include "diagnostics/Console.h"
#include "platform/Types.h"

extern "C" {

// Module_ParseDebugArgEx with the file name of the process's executable as label.
EXTINFO_EXPORT int Module_ParseDebugArg(const WCHAR* arg);
// Raises, lowers or lists debug levels by name; 1 when every token was handled, 0 when one
// matched no debug item.
EXTINFO_EXPORT int Module_ParseDebugArgEx(const WCHAR* label, const WCHAR* arg);
// Nothing to do in this module: always 0.
EXTINFO_EXPORT int Module_ParseStatusArg(const WCHAR* arg);
// The console listener (null detaches); 1.
EXTINFO_EXPORT int Module_SetConsoleListener(TConsoleListener* listener);
// Console prefixes, from the low byte of `flag`; 1.
EXTINFO_EXPORT int Module_SetPrintCurrentMod(int flag);
EXTINFO_EXPORT int Module_SetPrintThreadId(int flag);
EXTINFO_EXPORT int Module_SetTimeStamp(int flag);
// The module's put-string hook; 1.
EXTINFO_EXPORT int Module_SetPutString(TPutStringHook hook);
// Runs a debug command by name on the command manager; 1.
EXTINFO_EXPORT int Module_SpecificDebugCommand(const WCHAR* command, int a, int b);
// The registered commands as a malloc'd array of malloc'd texts (name, description, ...) that
// the caller frees with free; 0 when a pointer is null, 1 otherwise.
EXTINFO_EXPORT int Module_ListSpecificDebugCommands(int* count, WCHAR*** list);

}  // extern "C"
