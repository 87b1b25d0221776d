#include "diagnostics/Assertions.h"

#include <atomic>
#include <new>

#include "diagnostics/Console.h"
#include "diagnostics/ModuleLogFile.h"
#include "diagnostics/TimeZone.h"
#include "foundation/FileSystem.h"
#include "platform/Debugging.h"
#include "platform/Synchronization.h"
#include "platform/WideRuntime.h"

namespace {

constexpr std::size_t kReportCapacity = 1024;

std::atomic<TMutex> g_moduleMutex{nullptr};
std::atomic<TModuleOutputCallback> g_outputCallback{nullptr};
std::atomic<bool> g_reportTimeStamp{false};
// The report being built; used under the module mutex.
WCHAR g_report[kReportCapacity];

// The diagnostics start and exit routines: the module mutex lives from load to unload.
struct ModuleMutexLifetime {
  ModuleMutexLifetime() { g_moduleMutex = TMutex_Create(); }
  ~ModuleMutexLifetime() {
    if (TMutex mutex = g_moduleMutex.exchange(nullptr)) TMutex_Close(mutex);
  }
};
const ModuleMutexLifetime theModuleMutex;

std::size_t Length(const WCHAR* text) { return text == nullptr ? 0 : wcslen(text); }

// Whether the user can see a box of this process (false when the flags cannot be read).
bool WindowStationIsVisible() {
  USEROBJECTFLAGS flags{};
  DWORD needed = 0;
  HWINSTA station = GetProcessWindowStation();
  if (station == nullptr ||
      !GetUserObjectInformationW(static_cast<HANDLE>(station), UOI_FLAGS, &flags, sizeof flags, &needed))
    return false;
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace

bool TMutex_Wait(TMutex mutex, DWORD milliseconds) {
  const DWORD result = TMutex_Acquire(mutex, milliseconds);
  if (result == TMutexWaitSignalled) return true;
  if (result == TMutexWaitTimeout) return false;
  const DWORD lastError = GetLastError();
  Report(u"TMutex_Wait: Return Code (%x) Last Error (%x)\n", result, lastError);
  return false;
}

TMutex ModuleMutex() { return g_moduleMutex; }

void ModuleMutex_Take() {
  if (TMutex mutex = g_moduleMutex) TMutex_Wait(mutex, TMutexInfinite);
}

void ModuleMutex_Give() {
  // Released whatever the wait answered: after an abandoned wait this thread owns it, and a
  // release of a mutex this thread does not own fails harmlessly.
  if (TMutex mutex = g_moduleMutex) TMutex_Release(mutex);
}

bool SetModuleOutputCallback(TModuleOutputCallback callback) {
  g_outputCallback = callback;
  return true;
}

void SetModuleReportTimeStamp(bool flag) { g_reportTimeStamp = flag; }

int ReportAssertion(const WCHAR* expression, const WCHAR* file, int line) {
  ModuleMutex_Take();
  g_report[0] = 0;
  std::size_t used = 0;
  if (g_reportTimeStamp) {
    const int written = _snwprintf_s(g_report, kReportCapacity, _TRUNCATE, u"%x %d ", GetCurrentThreadId(),
                                     static_cast<int>(MillisecondClock()));
    used = written < 0 ? Length(g_report) : static_cast<std::size_t>(written);
  }
  // What does not fit in the rest of the buffer is cut.
  _snwprintf_s(g_report + used, kReportCapacity - used, _TRUNCATE, u"Assertion failed: %s, file %s, line %d\n",
               expression != nullptr ? expression : u"", file != nullptr ? file : u"", line);
  if (TModuleOutputCallback callback = g_outputCallback) {
    callback(g_report);
  } else {
    _cputws(g_report);
  }
  ModuleLog_Write(g_report);
  ModuleMutex_Give();
  return 0;
}

int AskAssertion(const WCHAR* expression, const WCHAR* file, int line) {
  if (expression == nullptr || file == nullptr) return 0;
  WCHAR processPath[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, processPath, MAX_PATH + 1);
  const TStringEx modulePath = ThisModuleFilePath(true);
  WCHAR lineText[16] = {};
  swprintf_s(lineText, 16, u"%d", line);

  const WCHAR* const parts[] = {u"Assertion failed!", u"\r\n", u"\r\n", u"Process: ", processPath, u"\r\n",
                                u"Module: ", modulePath.c_str(), u"\r\n", u"File: ", file, u"\r\n",
                                u"Line: ", lineText, u"\r\n", u"\r\n", u"Expression: ", expression};
  std::size_t total = 1;
  for (const WCHAR* part : parts) total += Length(part);
  WCHAR* text = new (std::nothrow) WCHAR[total];
  if (text == nullptr) return 0;
  text[0] = 0;
  for (const WCHAR* part : parts) wcscat_s(text, total, part);

  UINT type = MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND;
  // Nobody would see an ordinary box: it goes out as a service notification as well.
  if (!WindowStationIsVisible()) type |= MB_SERVICE_NOTIFICATION;
  const int answer = MessageBoxW(nullptr, text, u"Assertion Failed", type);
  delete[] text;
  switch (answer) {
    case IDRETRY: return 2;
    case IDIGNORE: return 1;
    default: return 0;
  }
}
