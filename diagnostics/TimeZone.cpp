/*
 * Turns universal time into local time and supplies the clocks it starts from. An object uses its
 * own clock when it has one and the module's replaceable clock otherwise, and LocalNow passes that
 * reading to ToLocal. The module clock is an atomic shared by objects without a clock of their
 * own, and stopping the support puts it back to the system clock.
 */
#include "diagnostics/TimeZone.h"

#include <atomic>

namespace {

std::atomic<TUniversalClock> g_moduleClock{nullptr};
std::atomic<bool> g_started{false};

}  // namespace

TTimeZone::TTimeZone(const TIME_ZONE_INFORMATION& zone, TUniversalClock clock) noexcept
    : described(true), zone(zone), clock(clock) {}

FILETIME TTimeZone::UniversalNow() const noexcept {
  if (clock == nullptr) return TTimeZoneSupport_UniversalNow();
  FILETIME now{};
  clock(&now);
  return now;
}

bool TTimeZone::ToLocal(const FILETIME& universal, SYSTEMTIME& local) const noexcept {
  SYSTEMTIME utc{};
  if (!FileTimeToSystemTime(&universal, &utc)) return false;
  SYSTEMTIME converted{};
  // A null zone stands for the machine's current one.
  if (!SystemTimeToTzSpecificLocalTime(described ? &zone : nullptr, &utc, &converted)) return false;
  local = converted;
  return true;
}

bool TTimeZone::LocalNow(SYSTEMTIME& local) const noexcept { return ToLocal(UniversalNow(), local); }

int TTimeZone::DayOfYear(const SYSTEMTIME& date) noexcept {
  static const int daysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (date.wMonth < 1 || date.wMonth > 12) return -1;
  const int year = date.wYear;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 1 March of a leap year gives 59 + 1 + 1 - 1 = 60, in other years 59.
  return daysBefore[date.wMonth - 1] + (leap && date.wMonth > 2 ? 1 : 0) + date.wDay - 1;
}

bool TTimeZoneSupport_Start() noexcept {
  // One conversion loads the zone rules of the machine.
  SYSTEMTIME local{};
  const bool ready = TTimeZone().LocalNow(local);
  g_started = true;
  return ready;
}

void TTimeZoneSupport_Stop() noexcept {
  g_started = false;
  g_moduleClock = nullptr;
}

bool TTimeZoneSupport_IsStarted() noexcept { return g_started; }

void TTimeZoneSupport_SetClock(TUniversalClock clock) noexcept { g_moduleClock = clock; }

FILETIME TTimeZoneSupport_UniversalNow() noexcept {
  FILETIME now{};
  // One load serves both the test and the call, so a clock removed in between cannot lead to a
  // call through null.
  if (TUniversalClock clock = g_moduleClock.load()) {
    clock(&now);
  } else {
    GetSystemTimeAsFileTime(&now);
  }
  return now;
}

DWORD MillisecondClock() noexcept {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // File times count units of 100 nanoseconds, so 10000 of them make a millisecond.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return static_cast<DWORD>(ticks / 10000);
}
