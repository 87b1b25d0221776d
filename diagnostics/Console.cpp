/*
 * Composes diagnostic lines for a listener and a log file, and passes other texts to a replaceable
 * hook or the debugger. Report and the Print methods end in Compose, which builds the line in
 * shared buffers under the console's lock and calls the listener before the log. A static object
 * creates and destroys the console, and g_console is null outside that time. The put-string hook
 * and TraceInOut work apart from the console and do not take its lock.
 */
#include "diagnostics/Console.h"

#include <atomic>
#include <new>

#include "foundation/FileSystem.h"
#include "foundation/Guard.h"
#include "platform/Debugging.h"
#include "platform/Synchronization.h"
#include "platform/ToolHelp.h"
#include "platform/WideRuntime.h"

namespace {

// A message that fills scratch still leaves 65536 - 64000 = 1536 in line for the prefixes and the
// line end.
constexpr DWORD kLineCapacity = 65536;
constexpr DWORD kScratchCapacity = 64000;
constexpr int kConsoleLogLines = 100000;

std::atomic<TConsole*> g_console{nullptr};
std::atomic<TPutStringHook> g_putString{nullptr};

// Built when the module loads and destroyed when it unloads; ModuleConsole() answers null
// outside that time, so that a report from another static object's destructor does nothing.
struct ModuleConsoleLifetime {
  ModuleConsoleLifetime() : console(new (std::nothrow) TConsole) { g_console = console; }
  ~ModuleConsoleLifetime() {
    g_console = nullptr;
    delete console;
  }
  TConsole* console;
};
const ModuleConsoleLifetime theConsole;

}  // namespace

TConsole::TConsole() : lock(new TCriticalSection) {
  line.Allocate(kLineCapacity);
  scratch.Allocate(kScratchCapacity);
}

TConsole::~TConsole() { CloseLog(); }

void TConsole::Print(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Compose(false, format, args);
  va_end(args);
}

void TConsole::PrintLine(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  Compose(true, format, args);
  va_end(args);
}

void TConsole::PrintV(const WCHAR* format, va_list args) { Compose(false, format, args); }

void TConsole::PrintLineV(const WCHAR* format, va_list args) { Compose(true, format, args); }

void TConsole::AppendScratch() {
  if (!scratch.IsEmpty()) line += scratch;
}

// Both branches replace what the previous call left in line. Each reads args once, as a va_list
// cannot be formatted twice without a copy.
void TConsole::Compose(bool lineEnd, const WCHAR* format, va_list args) {
  lock->Enter();
  TGuard guard(lock.get());
  if (!printThreadId && !timeStamp && !printCurrentModule) {
    line.FormatV(format, args);
  } else {
    // Emptied in place: the buffer stays allocated for the parts that follow.
    if (line.GetBuffer() != nullptr) line.GetBuffer()[0] = 0;
    if (printThreadId) {
      scratch.Format(u"%05d - ", static_cast<int>(GetCurrentThreadId()));
      AppendScratch();
    }
    if (timeStamp) {
      // timeStamp starts as true, so a line may need the zone before SetTimeStamp has ever run.
      // Without a valid time the fields show -1; otherwise 9:05:07 and 42 ms gives "09h05:07.042 -
      // ".
      if (!timeZone) timeZone.reset(new (std::nothrow) TTimeZone);
      SYSTEMTIME local{};
      const bool valid = timeZone && timeZone->LocalNow(local);
      scratch.Format(u"%02dh%02d:%02d.%03d - ", valid ? local.wHour : -1, valid ? local.wMinute : -1,
                     valid ? local.wSecond : -1, valid ? local.wMilliseconds : -1);
      AppendScratch();
    }
    if (printCurrentModule) {
      // This module's file, not the executable's.
      if (!moduleNameKnown) {
        moduleName = ThisModuleFilePath(false);
        // The flag, not the text, records the lookup, so an empty answer is not looked up again.
        moduleNameKnown = true;
      }
      scratch.Format(u"%s - ", moduleName.c_str());
      AppendScratch();
    }
    scratch.FormatV(format, args);
    AppendScratch();
  }
  if (lineEnd) line += u"\r\n";
  // The listener gets the shared buffer itself, which the next line overwrites, so it must copy
  // any text it wants to keep.
  if (listener != nullptr) listener->OnConsoleText(line.c_str());
  if (logEnabled && logFile) logFile->WriteLine(line.c_str(), true);
}

void TConsole::SetListener(TConsoleListener* newListener) {
  lock->Enter();
  TGuard guard(lock.get());
  // Compose calls the listener under this same lock, so once this method returns no other thread
  // is still inside the old listener.
  listener = newListener;
}

void TConsole::SetPrintThreadId(bool flag) {
  lock->Enter();
  TGuard guard(lock.get());
  printThreadId = flag;
}

void TConsole::SetPrintCurrentModule(bool flag) {
  lock->Enter();
  TGuard guard(lock.get());
  printCurrentModule = flag;
}

void TConsole::SetTimeStamp(bool flag) {
  lock->Enter();
  TGuard guard(lock.get());
  if (!timeZone) timeZone.reset(new (std::nothrow) TTimeZone);
  timeStamp = flag;
}

bool TConsole::OpenLog(const TStringEx& fileName) {
  lock->Enter();
  TGuard guard(lock.get());
  // CloseLog enters the lock again, so the lock has to be re-entrant. The old log is gone even if
  // the new one then fails to open.
  CloseLog();
  logFile.reset(new (std::nothrow) TLogFileEx(fileName, kConsoleLogLines, TTimeZone()));
  logEnabled = logFile && logFile->Reopen(true, true);
  // Keeps the rule that logEnabled implies a log object, which CloseLog relies on when it uses
  // logFile without a test.
  if (!logEnabled) logFile.reset();
  return logEnabled;
}

bool TConsole::CloseLog() {
  lock->Enter();
  TGuard guard(lock.get());
  if (!logEnabled) return false;
  static const WCHAR kEnd[] = {u'\n', 0x1A, 0};
  logFile->WriteLine(kEnd, true);
  const bool closed = logFile->Close();
  logFile.reset();
  logEnabled = false;
  return closed;
}

TConsole* ModuleConsole() { return g_console; }

void Report(const WCHAR* format, ...) {
  TConsole* console = ModuleConsole();
  if (console == nullptr) return;
  va_list args;
  va_start(args, format);
  console->PrintV(format, args);
  va_end(args);
}

void SetPutStringHook(TPutStringHook hook) { g_putString = hook; }

void PutString(const WCHAR* text) {
  // The hook is loaded once, so another thread setting it to null cannot come between the test and
  // the call.
  if (TPutStringHook hook = g_putString) hook(text);
}

bool SetPutStringForAllModules(TPutStringHook hook) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32W entry{};
  // Module32FirstW fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  const bool first = Module32FirstW(snapshot, &entry) != FALSE;
  for (bool more = first; more; more = Module32NextW(snapshot, &entry) != FALSE) {
    if (!IsLibraryModuleName(entry.szModule)) continue;
    using SetPutStringExport = int (*)(TPutStringHook);
    auto* setPutString =
        reinterpret_cast<SetPutStringExport>(GetProcAddress(entry.hModule, "Module_SetPutString"));
    if (setPutString != nullptr) setPutString(hook);
  }
  CloseHandle(snapshot);
  // Tells whether the module list could be read, not whether a library had the export or accepted
  // the hook.
  return first;
}

void TraceInOut(const WCHAR* name, bool in, int count) {
  WCHAR direction[32] = {};
  // A count of 3 gives "IN 3 "; the longest text, "OUT -2147483648 ", has 16 characters and fits.
  swprintf_s(direction, 32, in ? u"IN %d " : u"OUT %d ", count);
  SYSTEMTIME local{};
  const bool valid = TTimeZone().LocalNow(local);
  WCHAR text[1024] = {};
  _snwprintf_s(text, 1024, _TRUNCATE, u"Time :%02d:%02d.%03d - TID : %d - %s (%s)\r\n", valid ? local.wMinute : -1,
               valid ? local.wSecond : -1, valid ? local.wMilliseconds : -1, static_cast<int>(GetCurrentThreadId()),
               name != nullptr ? name : u"", direction);
  OutputDebugStringW(text);
}
