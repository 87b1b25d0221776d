#pragma once
// TDateTime: a calendar date and time of day (Gregorian calendar, no time zone), with the
// field widths of the Windows SYSTEMTIME it stands for.

#include "platform/Types.h"

struct TDateTime {
  WORD year = 1601;
  WORD month = 1;
  WORD day = 1;
  WORD hours = 0;
  WORD minutes = 0;
  WORD seconds = 0;
  WORD milliseconds = 0;

  // Years 1601 to 9999 (four digits, the range a file time covers), month 1-12, a day of that
  // month, 0-23 hours, 0-59 minutes and seconds, 0-999 milliseconds.
  bool IsValidDate() const;
  bool IsValidTime() const;
  bool IsValid() const { return IsValidDate() && IsValidTime(); }

  static bool IsLeapYear(int year);
  static int DaysInMonth(int year, int month);

  bool operator==(const TDateTime& other) const = default;
};
