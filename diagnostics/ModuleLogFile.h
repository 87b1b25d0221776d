#pragma once
// TModuleLogFile: the module's own rotating log, written by the failure reports.
//
// File names "<base>_<day of the year>_<index>.log" with three digits each (a base name ending
// in ".log", in any case, loses it first); the index of the day counts up past every file that
// exists already. A file starts with the UTF-16 byte-order mark and the local time in the
// runtime's ctime form ("Www Mmm dd hh:mm:ss yyyy" and a line feed); every text is written as
// UTF-16 without terminator, and a text with a line feed counts as one line.
//
// One module-wide instance may be open; it is written under the module mutex
// (ModuleLog_... below).

#include "diagnostics/TimeZone.h"
#include "foundation/FileEx.h"

struct TModuleLogFile {
  TModuleLogFile(const TStringEx& baseName, int maxLines, const TTimeZone& timeZone = TTimeZone());

  // Opens the next file of the day; false when it cannot be created.
  bool Open();
  // Writes `text`; moves on to the next file after `maxLines` lines. False for a closed log or
  // an empty text.
  bool Write(const WCHAR* text);
  // Writes "\n" and the end-of-file character 0x1A, then closes. False when it was not open.
  bool Close();

  TFileEx handle;
  TStringEx baseName;
  int maxLines;
  int linesWritten = 0;
  int fileIndex = 0;
  int dayOfYear = 0;
  TTimeZone timeZone;
};

// The module-wide log, under the module mutex.
bool ModuleLog_Open(const TStringEx& baseName);
bool ModuleLog_Write(const WCHAR* text);
bool ModuleLog_Close();
bool ModuleLog_IsOpen();
