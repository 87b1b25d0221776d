#pragma once
// TTimeZone: converts the current universal time to local time, for the time-stamp prefix of
// console lines, the dates of log file names and the day of the year.
//
// A time zone is either the machine's current zone (the system's time-zone database, with its
// daylight saving rules, followed as it changes) or a zone described by the caller. The
// universal time comes from a clock: the module's clock by default, which is the system's wall
// clock unless replaced (TTimeZoneSupport_SetClock), or a clock of the object's own. Tests give
// log files a clock of their own to cross midnight without waiting.
//
// The module's time-zone support is started when the module loads and stopped when it unloads;
// starting it never fails the load: conversions work without it, only the first one then pays
// for loading the zone rules.

#include "platform/SystemTime.h"

// A clock of universal time: fills *now with the current time as a file time.
using TUniversalClock = void (*)(FILETIME* now);

class TTimeZone {
 public:
  // The machine's current zone on the module's clock.
  TTimeZone() noexcept = default;
  // A described zone; a null clock is the module's clock.
  explicit TTimeZone(const TIME_ZONE_INFORMATION& zone, TUniversalClock clock = nullptr) noexcept;
  // The machine's current zone on a clock of its own.
  explicit TTimeZone(TUniversalClock clock) noexcept : clock(clock) {}

  // The current universal time of this object's clock.
  FILETIME UniversalNow() const noexcept;
  // The local time now; false (and `local` untouched) when it cannot be had.
  bool LocalNow(SYSTEMTIME& local) const noexcept;
  // The local time of a universal time.
  bool ToLocal(const FILETIME& universal, SYSTEMTIME& local) const noexcept;

  // The day of the year of a date, 0 for 1 January to 365 for 31 December of a leap year.
  static int DayOfYear(const SYSTEMTIME& date) noexcept;

 private:
  bool described = false;
  TIME_ZONE_INFORMATION zone{};
  TUniversalClock clock = nullptr;
};

// Starts the module's time-zone support: loads the machine's zone rules so that the first trace
// or log line finds them ready. True when they could be read; the module ignores a failure.
bool TTimeZoneSupport_Start() noexcept;
// Stops it; conversions afterwards still work.
void TTimeZoneSupport_Stop() noexcept;
bool TTimeZoneSupport_IsStarted() noexcept;
// Replaces the module's clock (null: the system's wall clock again).
void TTimeZoneSupport_SetClock(TUniversalClock clock) noexcept;
// The module's clock.
FILETIME TTimeZoneSupport_UniversalNow() noexcept;

// The 32-bit millisecond clock of durations and reports: the system time as a file time divided
// by 10000, truncated to 32 bits (it wraps about every 49.7 days, as on Windows).
DWORD MillisecondClock() noexcept;
