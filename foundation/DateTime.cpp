/*
 * Checks dates and times by range, taking the last valid day from the Gregorian leap rule.
 */
#include "foundation/DateTime.h"

bool TDateTime::IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int TDateTime::DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month 0 or 13 gives length 0, so IsValidDate accepts no day.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool TDateTime::IsValidDate() const {
  if (year < 1601 || year > 9999) return false;
  return day >= 1 && day <= DaysInMonth(year, month);
}

bool TDateTime::IsValidTime() const {
  // The fields are unsigned, so only upper bounds need a test.
  return hours <= 23 && minutes <= 59 && seconds <= 59 && milliseconds <= 999;
}
