/*
 * Keeps one module-wide text log that is split over numbered files. The ModuleLog_ functions share
 * a single pointer and take the module mutex around their use of it, while TModuleLogFile does the
 * file work without locking of its own. Open must succeed before Write accepts text, and Write
 * calls Open again once the line limit is reached. A change of day is noticed in Open, so a file
 * started before midnight goes on until its limit.
 */
#include "diagnostics/ModuleLogFile.h"

#include <memory>
#include <new>

#include "diagnostics/Assertions.h"

namespace {

constexpr int kModuleLogLines = 100000;

bool WriteText(TFileEx& file, const WCHAR* text, DWORD characters) {
  DWORD written = 0;
  const DWORD bytes = characters * static_cast<DWORD>(sizeof(WCHAR));
  return file.Write(text, bytes, written) && written == bytes;
}

DWORD Length(const WCHAR* text) {
  DWORD n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The module log while it is open (null otherwise); used under the module mutex only.
TModuleLogFile* g_moduleLog = nullptr;

}  // namespace

TModuleLogFile::TModuleLogFile(const TStringEx& name, int maxLines, const TTimeZone& timeZone)
    : baseName(name), maxLines(maxLines), timeZone(timeZone) {
  const int length = baseName.GetLength();
  // The length test keeps the pointer to the last four characters inside the text; "trace.LOG"
  // becomes "trace".
  if (length >= 4 && TStringEx(baseName.c_str() + length - 4).CompareNoCase(u".log") == 0)
    baseName = TStringEx(baseName.c_str(), length - 4);
}

bool TModuleLogFile::Open() {
  SYSTEMTIME local{};
  const bool valid = timeZone.LocalNow(local);
  const int today = valid ? TTimeZone::DayOfYear(local) : -1;
  if (today != dayOfYear) {
    dayOfYear = today;
    fileIndex = 0;
  }
  // The first name that cannot be opened for reading is free.
  TStringEx path;
  for (;;) {
    path.Format(u"%s_%03d_%03d.log", baseName.c_str(), dayOfYear, fileIndex);
    // The index advances before the probe, so it ends up one past the file in use: when 000 exists
    // and 001 is free, the log opens 001 and keeps 2 for the next call.
    ++fileIndex;
    TFileEx probe;
    if (!probe.OpenExisting(path, false)) break;
  }
  if (!handle.Open(path, true, true)) return false;
  linesWritten = 0;
  static const WCHAR kByteOrderMark[] = {0xFEFF};
  // The runtime's ctime text: "Www Mmm dd hh:mm:ss yyyy\n", 25 characters.
  static const WCHAR* const kDays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  static const WCHAR* const kMonths[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  TStringEx started;
  // The range checks guard the two name tables; without a valid time the file starts with the
  // byte-order mark alone.
  if (valid && local.wDayOfWeek < 7 && local.wMonth >= 1 && local.wMonth <= 12) {
    started.Format(u"%s %s %2d %02d:%02d:%02d %d\n", kDays[local.wDayOfWeek], kMonths[local.wMonth - 1], local.wDay,
                   local.wHour, local.wMinute, local.wSecond, local.wYear);
  }
  const DWORD startedLength = started.IsEmpty() ? 0 : Length(started.c_str());
  return WriteText(handle, kByteOrderMark, 1) &&
         (startedLength == 0 || WriteText(handle, started.c_str(), startedLength < 25 ? startedLength : 25));
}

bool TModuleLogFile::Write(const WCHAR* text) {
  if (!handle.IsOpen() || text == nullptr || text[0] == 0) return false;
  const DWORD length = Length(text);
  if (!WriteText(handle, text, length)) return false;
  bool hasLineFeed = false;
  for (DWORD i = 0; i < length && !hasLineFeed; ++i) hasLineFeed = text[i] == u'\n';
  if (hasLineFeed) ++linesWritten;
  // The limit is tested after the text is in the file, so the result here tells whether the next
  // file opened. Closing the handle directly leaves out the end mark that Close writes.
  if (linesWritten >= maxLines) {
    handle.Close();
    linesWritten = 0;
    return Open();
  }
  return true;
}

bool TModuleLogFile::Close() {
  if (!handle.IsOpen()) return false;
  static const WCHAR kEnd[] = {u'\n', 0x1A};
  WriteText(handle, kEnd, 2);
  return handle.Close();
}

bool ModuleLog_Open(const TStringEx& baseName) {
  ModuleMutex_Take();
  bool opened = false;
  // A log that is open already is finished first, so that one file is never left unclosed.
  if (g_moduleLog != nullptr) {
    g_moduleLog->Close();
    delete g_moduleLog;
    g_moduleLog = nullptr;
  }
  std::unique_ptr<TModuleLogFile> log(new (std::nothrow) TModuleLogFile(baseName, kModuleLogLines));
  // The shared pointer is set after a successful Open; otherwise the unique_ptr deletes the object
  // and the module has no log.
  if (log && log->Open()) {
    g_moduleLog = log.release();
    opened = true;
  }
  ModuleMutex_Give();
  return opened;
}

bool ModuleLog_Write(const WCHAR* text) {
  ModuleMutex_Take();
  const bool written = g_moduleLog != nullptr && g_moduleLog->Write(text);
  ModuleMutex_Give();
  return written;
}

bool ModuleLog_Close() {
  ModuleMutex_Take();
  bool closed = false;
  if (g_moduleLog != nullptr) {
    closed = g_moduleLog->Close();
    delete g_moduleLog;
    g_moduleLog = nullptr;
  }
  ModuleMutex_Give();
  return closed;
}

bool ModuleLog_IsOpen() {
  ModuleMutex_Take();
  const bool open = g_moduleLog != nullptr;
  ModuleMutex_Give();
  return open;
}
