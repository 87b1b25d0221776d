#pragma once
// Failure reports of the module: the checked wait on a mutex, the one-line assertion report and
// the assertion message box, and the module-wide state behind them (the module mutex, the
// output callback, the time-stamp flag; the module log is in ModuleLogFile.h).

#include "foundation/Mutex.h"
#include "platform/Types.h"

// A function that receives one report text.
using TModuleOutputCallback = void (*)(const WCHAR* text);

// Waits on `mutex` for at most `milliseconds` (TMutexInfinite: no limit). True only when the
// wait was signalled. A time-out gives false quietly; every other result (abandoned, failed)
// is written to the module console as "TMutex_Wait: Return Code (<result>) Last Error
// (<error>)" in hexadecimal and gives false. After an abandoned wait the caller owns the mutex
// all the same and must release it as usual.
bool TMutex_Wait(TMutex mutex, DWORD milliseconds);

// The module mutex: created by the diagnostics start routine when the module loads, closed by
// its exit routine. Take waits with TMutex_Wait without a limit; Give releases whatever the
// wait returned. Both do nothing while there is no mutex.
void ModuleMutex_Take();
void ModuleMutex_Give();
TMutex ModuleMutex();

// The module output callback (null: reports go to the process console); always true.
bool SetModuleOutputCallback(TModuleOutputCallback callback);
// Reports start with the thread id in hexadecimal and the millisecond clock when set.
void SetModuleReportTimeStamp(bool flag);

// Reports "Assertion failed: <expression>, file <file>, line <line>" and a line feed (cut to
// the 1024-character report buffer) to the output callback or the process console, and to the
// module log when it is open; serialised by the module mutex. Returns 0.
int ReportAssertion(const WCHAR* expression, const WCHAR* file, int line);

// Shows the failed assertion with the process, module, file, line and expression in a message
// box with Abort, Retry and Ignore (as a service notification as well when the window station
// is not visible). Returns 2 for Retry, 1 for Ignore, 0 for Abort, any other answer, a failure,
// or a null expression or file (no box then).
int AskAssertion(const WCHAR* expression, const WCHAR* file, int line);
