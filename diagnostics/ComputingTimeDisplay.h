#pragma once
// TComputingTimeDisplay: a scoped duration display on the debugger output. Construction writes
// an entry line, destruction an exit line with the time spent, indented by the number of
// displays alive (at most 49 dashes). A null label switches the object off.
//
// The time comes from the performance counter when it is available, otherwise from the 32-bit
// millisecond clock. The nesting depth is shared by all threads without a lock: under
// concurrent use the indentation is only approximate.

#include "foundation/StringEx.h"
#include "platform/Types.h"

class TComputingTimeDisplay {
 public:
  explicit TComputingTimeDisplay(const WCHAR* label);
  virtual ~TComputingTimeDisplay();
  TComputingTimeDisplay(const TComputingTimeDisplay&) = delete;
  TComputingTimeDisplay& operator=(const TComputingTimeDisplay&) = delete;

  // The displays alive in the process.
  static int NestingDepth();

 private:
  const WCHAR* label;
  DWORD startTicks = 0;
  TStringEx text;
  LONGLONG startCounter = 0;
  LONGLONG endCounter = 0;
};
