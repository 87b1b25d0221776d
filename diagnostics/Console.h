#pragma once
// TConsole: the module's console. It composes diagnostic lines with optional prefixes (thread
// id, local time of day, this module's file name) and hands each line to the host's listener
// and, when one is open, to a log file.
//
// One module-wide instance lives from load to unload (ModuleConsole()). Every operation runs
// under its re-entrant lock, listener calls and log writes included, so a listener must not
// wait for another thread that prints. Lines are composed in two buffers allocated once, so an
// ordinary line allocates nothing.

#include <cstdarg>
#include <memory>

#include "diagnostics/LogFileEx.h"
#include "diagnostics/TimeZone.h"
#include "foundation/CriticalSection.h"
#include "foundation/StringEx.h"

#include <ExtensionInfo.h>

// TConsoleListener, what the host attaches to the console, is declared with the client interfaces
// so that the module and every host share one type.
class TConsole {
 public:
  TConsole();
  virtual ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;

  // One line, composed and output, without and with "\r\n" at its end.
  void Print(const WCHAR* format, ...);
  void PrintLine(const WCHAR* format, ...);
  void PrintV(const WCHAR* format, va_list args);
  void PrintLineV(const WCHAR* format, va_list args);

  // The listener (not owned; null detaches). It must stay valid until replaced or detached.
  void SetListener(TConsoleListener* listener);
  void SetPrintThreadId(bool flag);
  void SetPrintCurrentModule(bool flag);
  // Creates the time-zone object when there is none yet, then stores the flag.
  void SetTimeStamp(bool flag);

  // Closes an open log, then opens a TLogFileEx with `fileName` as base name, 100000 lines per
  // file and the machine's current time zone; true when it opened.
  bool OpenLog(const TStringEx& fileName);
  // Writes "\n" and the character 0x1A, closes and deletes the log; the close result (false
  // when no log was open).
  bool CloseLog();

  bool PrintsThreadId() const { return printThreadId; }
  bool PrintsTimeStamp() const { return timeStamp; }
  bool PrintsCurrentModule() const { return printCurrentModule; }
  bool HasTimeZone() const { return timeZone != nullptr; }

 private:
  void Compose(bool lineEnd, const WCHAR* format, va_list args);
  void AppendScratch();

  std::unique_ptr<TCriticalSection> lock;
  std::unique_ptr<TLogFileEx> logFile;
  TStringEx line;
  TStringEx scratch;
  bool logEnabled = false;
  bool printThreadId = false;
  bool timeStamp = true;
  bool printCurrentModule = false;
  TConsoleListener* listener = nullptr;
  std::unique_ptr<TTimeZone> timeZone;
  // This module's file name, looked up for the first line that shows it (it never changes while
  // the module is loaded), so that prefixed lines allocate nothing.
  TStringEx moduleName;
  bool moduleNameKnown = false;
};

// The module's console; null before load and after unload.
TConsole* ModuleConsole();

// PrintV on the module console.
void Report(const WCHAR* format, ...);

// The module's put-string hook: one function taking one text, set by the host.
using TPutStringHook = void (*)(const WCHAR* text);
void SetPutStringHook(TPutStringHook hook);
// Hands `text` to the hook when one is set.
void PutString(const WCHAR* text);
// Calls the Module_SetPutString export of every library of the process with `hook`. False
// when no module snapshot could be taken or read.
bool SetPutStringForAllModules(TPutStringHook hook);

// Writes "Time :mm:ss.mmm - TID : <id> - <name> (IN <count> )" (or OUT) and "\r\n" to the
// debugger output, with the local time of now.
void TraceInOut(const WCHAR* name, bool in, int count);
