/*
 * Writes text lines to a log and moves to a fresh file when the local day or the line limit calls
 * for it. WriteLine decides this before writing and hands over to Reopen, which picks an unused
 * name through FilePath and resets the line count. The day and index kept between calls decide
 * where the search for a name starts.
 */
#include "diagnostics/LogFileEx.h"

#include "foundation/FileSystem.h"

TLogFileEx::TLogFileEx(const TStringEx& baseName, int maxLines, const TTimeZone& timeZone)
    : baseName(baseName), maxLines(maxLines), timeZone(timeZone) {}

TLogFileEx::~TLogFileEx() = default;

int TLogFileEx::CurrentDayOfYear() const {
  SYSTEMTIME local{};
  return timeZone.LocalNow(local) ? TTimeZone::DayOfYear(local) : -1;
}

TStringEx TLogFileEx::FilePath(const TStringEx& dateText) const {
  TStringEx name;
  name.Format(u"%s_%03d%s", dateText.c_str(), fileIndex, u".log");
  TStringEx path = baseName;
  path += CleanFileName(name);
  return path;
}

bool TLogFileEx::Reopen(bool write, bool truncate) {
  if (IsOpen()) Close();
  SYSTEMTIME local{};
  const bool valid = timeZone.LocalNow(local);
  TStringEx dateText;
  dateText.Format(u"%d-%02d-%02d", valid ? local.wYear : -1, valid ? local.wMonth : -1, valid ? local.wDay : -1);
  const int today = valid ? TTimeZone::DayOfYear(local) : -1;
  if (today != dayOfYear) {
    dayOfYear = today;
    fileIndex = 0;
  }
  TStringEx path = FilePath(dateText);
  // The search resumes from the kept index: with 000 and 001 on disk it stops at 002, and a file
  // that was just filled is skipped because it exists.
  while (PathExists(path)) {
    ++fileIndex;
    path = FilePath(dateText);
  }
  const TStringEx folder = FolderOfPath(path);
  if (!folder.IsEmpty() && !PathExists(folder)) CreateFolderTree(folder);
  linesWritten = 0;
  return TIOFile::Open(path, write, truncate);
}

bool TLogFileEx::WriteLine(const WCHAR* text, bool lineEnd) {
  if (!IsOpen() || text == nullptr || text[0] == 0) return false;
  const int today = CurrentDayOfYear();
  if (linesWritten >= maxLines || today != dayOfYear) {
    if (today != dayOfYear) {
      dayOfYear = today;
      fileIndex = 0;
    }
    if (!Reopen(true, true)) return false;
  }
  if (!TIOFile::WriteLine(text, lineEnd)) return false;
  ++linesWritten;
  return true;
}
