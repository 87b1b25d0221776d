#pragma once
// TLogFileEx: a UTF-16 text log that starts a new file every day and after `maxLines` lines.
//
// File names: the base name (a path prefix, folder included), the local date, a three-digit
// index of the day and ".log", as "<base><yyyy>-<mm>-<dd>_<nnn>.log"; the part after the base
// name is cleaned of the characters a file name must not hold. An index whose file exists
// already is skipped, so a restarted process never writes into an earlier file. Missing folders
// are created.

#include "diagnostics/TimeZone.h"
#include "foundation/IOFile.h"

class TLogFileEx : public TIOFile {
 public:
  TLogFileEx(const TStringEx& baseName, int maxLines, const TTimeZone& timeZone);
  ~TLogFileEx() override;

  // Chooses the file for the current local date (the next free index of the day) and opens it
  // with TIOFile::Open(path, write, truncate), so a new file starts with the byte-order mark.
  bool Reopen(bool write, bool truncate) override;
  // Writes one line (with a line end when asked), first moving on to the next file when the
  // day has changed or the current file holds `maxLines` lines. False for a closed log or an
  // empty text, without side effects.
  bool WriteLine(const WCHAR* text, bool lineEnd) override;

  int LinesWritten() const { return linesWritten; }
  int FileIndex() const { return fileIndex; }

 private:
  // The local day of the year now, -1 when the time cannot be had.
  int CurrentDayOfYear() const;
  TStringEx FilePath(const TStringEx& dateText) const;

  TStringEx baseName;
  int maxLines;
  TTimeZone timeZone;
  int linesWritten = 0;
  int fileIndex = 0;
  int dayOfYear = 0;
};
