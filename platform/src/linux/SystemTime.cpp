// Clocks and calendar conversions over clock_gettime and the system's time-zone database.

#include "platform/SystemTime.h"

#include <ctime>
#include <cstdint>

namespace {

// Reads the system clocks and converts between file times, calendar fields and local time.
// Calendar work goes through one signed 64-bit count of 100-nanosecond ticks since 1601: fields
// become days and then ticks, and ticks are split back into fields. Local time is that count
// shifted by an offset, taken either from a zone description with its daylight rules or from the
// machine's time-zone database. The exported functions check their input before the helpers run,
// because the helpers rely on valid months, days and ranges. No state is kept between calls.
constexpr std::int64_t kTicksPerSecond = 10000000;        // 100-nanosecond units
constexpr std::int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Equals 134774 days of 864000000000 ticks, so it must agree with kFileTimeEpochDays below.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;  // 1970-01-01 as a file time
// 1601-01-01 counted in days from 1970-01-01.
constexpr std::int64_t kFileTimeEpochDays = -134774;

// The high half is widened before the shift, which would otherwise lose it. A value with the top
// bit set comes out negative, and FileTimeToSystemTime rejects it on that ground.
std::int64_t TicksOf(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

FILETIME FileTimeOf(std::int64_t ticks) {
  const auto value = static_cast<std::uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFFu), static_cast<DWORD>(value >> 32)};
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day falls at the very end.
  y -= m <= 2;
  // Rounds down for negative years as well, which keeps the year within its 400-year era in
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // For March and later the unsigned sum wraps and lands on 0..9; January and February give 10 and
  // 11.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days. For 1970-01-01 the era is 4, the year in it 369 and the day in it
  // 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years. Day 0 gives era 4, year 369 and
// day 306 of that year, which is month index 10 and so 1 January 1970.
void CivilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so the last day of a leap year does not spill
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the array unchecked.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Ticks since 1601 of a valid SYSTEMTIME.
std::int64_t TicksOfFields(const SYSTEMTIME& t) {
  const std::int64_t days = DaysFromCivil(t.wYear, t.wMonth, t.wDay) - kFileTimeEpochDays;
  return days * kTicksPerDay +
         ((static_cast<std::int64_t>(t.wHour) * 60 + t.wMinute) * 60 + t.wSecond) * kTicksPerSecond +
         static_cast<std::int64_t>(t.wMilliseconds) * 10000;
}

// The month is tested before DaysInMonth uses it. The upper year keeps the tick count within a
// signed 64-bit value. wDayOfWeek is not examined, since the conversion to ticks ignores it.
bool FieldsAreValid(const SYSTEMTIME& t) {
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= DaysInMonth(t.wYear, t.wMonth) && t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 &&
         t.wMilliseconds < 1000;
}

// Expects ticks of zero or more: division truncates towards zero, so a negative count would give
// negative fields.
SYSTEMTIME FieldsOfTicks(std::int64_t ticks) {
  const std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  std::int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days + kFileTimeEpochDays, year, month, day);
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  // 1601-01-01 was a Monday.
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  t.wHour = static_cast<WORD>(rest / (kTicksPerSecond * 3600));
  rest %= kTicksPerSecond * 3600;
  t.wMinute = static_cast<WORD>(rest / (kTicksPerSecond * 60));
  rest %= kTicksPerSecond * 60;
  t.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  // One millisecond is 10000 ticks; anything finer is dropped, so a round trip through fields can
  // lose up to 9999 ticks.
  t.wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10000);
  return t;
}

// The local ticks at which a daylight rule date starts in `year` (the week-of-month form, or an
// absolute date when the rule names its year).
std::int64_t RuleStart(const SYSTEMTIME& rule, std::int64_t year) {
  SYSTEMTIME day{};
  day.wYear = static_cast<WORD>(year);
  day.wMonth = rule.wMonth;
  if (rule.wYear != 0) {
    day.wDay = rule.wDay;
  } else {
    // The first wanted weekday of the month, then whole weeks, the last one for week 5.
    const std::int64_t first = DaysFromCivil(year, rule.wMonth, 1);
    // The remainder may be negative for days before 1970; adding 11 (4 for Thursday plus 7) keeps
    // the sum positive. Sunday is 0.
    const auto firstWeekday = static_cast<unsigned>(((first % 7) + 11) % 7);  // 1970-01-01: Thursday
    // For the second Sunday of March 2024, the 1st is a Friday (5): 1 + 2 + 7 = 10. Week 5 of a
    // Sunday rule in October 2024 gives 34, which the loop brings back to 27.
    unsigned dayOfMonth = 1 + (rule.wDayOfWeek + 7 - firstWeekday) % 7 + 7 * (rule.wDay - 1u);
    while (dayOfMonth > DaysInMonth(year, rule.wMonth)) dayOfMonth -= 7;
    day.wDay = static_cast<WORD>(dayOfMonth);
  }
  day.wHour = rule.wHour;
  day.wMinute = rule.wMinute;
  day.wSecond = rule.wSecond;
  day.wMilliseconds = rule.wMilliseconds;
  return TicksOfFields(day);
}

// wDay is a day of the month when the rule has a year and a week number from 1 to 5 otherwise.
// RuleStart depends on these limits for its unsigned arithmetic and month lookup.
bool RuleIsValid(const SYSTEMTIME& rule) {
  return rule.wMonth >= 1 && rule.wMonth <= 12 && rule.wDayOfWeek <= 6 && rule.wDay >= 1 &&
         rule.wDay <= (rule.wYear != 0 ? 31 : 5) && rule.wHour < 24 && rule.wMinute < 60 &&
         rule.wSecond < 60 && rule.wMilliseconds < 1000;
}

constexpr std::int64_t kTicksPerMinute = kTicksPerSecond * 60;

// The local ticks of universal ticks in a described zone; false for a rule that names no date.
bool LocalTicksInZone(const TIME_ZONE_INFORMATION& zone, std::int64_t utc, std::int64_t& local) {
  // Biases are minutes to add to local time to reach universal time, so they are subtracted here:
  // a bias of 300 puts local time five hours behind.
  const std::int64_t standard = utc - (static_cast<std::int64_t>(zone.Bias) + zone.StandardBias) * kTicksPerMinute;
  // A month of zero means the zone has no changeover, so standard time holds all year.
  if (zone.StandardDate.wMonth == 0 || zone.DaylightDate.wMonth == 0) {
    local = standard;
    return true;
  }
  if (!RuleIsValid(zone.StandardDate) || !RuleIsValid(zone.DaylightDate)) return false;
  // The rules apply to the local year, which near New Year can differ from the universal one.
  const std::int64_t year = FieldsOfTicks(standard).wYear;
  // Daylight time begins at its date in standard time and ends at the standard date in
  // daylight time; both as universal ticks.
  const std::int64_t begins =
      RuleStart(zone.DaylightDate, year) + (static_cast<std::int64_t>(zone.Bias) + zone.StandardBias) * kTicksPerMinute;
  // With bias 300, standard bias 0 and daylight bias -60, a 02:00 end is 06:00 universal time,
  // while a 02:00 start is 07:00.
  const std::int64_t ends =
      RuleStart(zone.StandardDate, year) + (static_cast<std::int64_t>(zone.Bias) + zone.DaylightBias) * kTicksPerMinute;
  // When daylight time starts later in the year than it ends, as in the southern hemisphere, it
  // spans New Year: it then covers all but the stretch from the end to the next start.
  const bool daylight = begins < ends ? (utc >= begins && utc < ends) : !(utc >= ends && utc < begins);
  local = utc - (static_cast<std::int64_t>(zone.Bias) + (daylight ? zone.DaylightBias : zone.StandardBias)) *
                    kTicksPerMinute;
  return true;
}

}  // namespace

extern "C" void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime) {
  if (lpSystemTimeAsFileTime == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t ticks = kUnixEpochTicks + static_cast<std::int64_t>(now.tv_sec) * kTicksPerSecond +
                             now.tv_nsec / 100;
  *lpSystemTimeAsFileTime = FileTimeOf(ticks);
}

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
  if (lpPerformanceCount == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Nanoseconds, which must match the fixed rate QueryPerformanceFrequency reports. The monotonic
  // clock does not jump when the system time is set.
  lpPerformanceCount->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
  if (lpFrequency == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpFrequency->QuadPart = 1000000000LL;
  return TRUE;
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  if (lpFileTime == nullptr || lpSystemTime == nullptr || TicksOf(*lpFileTime) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpSystemTime = FieldsOfTicks(TicksOf(*lpFileTime));
  return TRUE;
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  if (lpSystemTime == nullptr || lpFileTime == nullptr || !FieldsAreValid(*lpSystemTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpFileTime = FileTimeOf(TicksOfFields(*lpSystemTime));
  return TRUE;
}

// Uses the given zone description, or the machine's zone when it is null. The output is written
// only after all checks have passed.
extern "C" BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                const SYSTEMTIME* lpUniversalTime, LPSYSTEMTIME lpLocalTime) {
  if (lpUniversalTime == nullptr || lpLocalTime == nullptr || !FieldsAreValid(*lpUniversalTime)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t utc = TicksOfFields(*lpUniversalTime);
  std::int64_t local = 0;
  if (lpTimeZoneInformation != nullptr) {
    if (!LocalTicksInZone(*lpTimeZoneInformation, utc, local)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  } else {
    // The machine's zone: the offset the time-zone database gives for that instant.
    const std::int64_t unixTicks = utc - kUnixEpochTicks;
    std::int64_t seconds = unixTicks / kTicksPerSecond;
    // Rounds down for instants before 1970: half a second before it is -5000000 ticks, which
    // divides to 0 but belongs to second -1.
    if (unixTicks % kTicksPerSecond < 0) --seconds;
    const auto when = static_cast<time_t>(seconds);
    tm fields{};
    if (localtime_r(&when, &fields) == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // tm_gmtoff is seconds east of universal time, so it is added, unlike a bias.
    local = utc + static_cast<std::int64_t>(fields.tm_gmtoff) * kTicksPerSecond;
  }
  // An instant early on 1601-01-01 falls before the first file time in a zone to the west, and
  // FieldsOfTicks cannot split a negative count.
  if (local < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpLocalTime = FieldsOfTicks(local);
  return TRUE;
}
