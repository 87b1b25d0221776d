// Clocks and calendar conversions.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/SystemTime.h"

namespace {

// Checks calendar-to-tick conversion in both directions, the refusal of impossible dates, the
// system and performance clocks, and the shift from UTC to local time. Fields builds both inputs
// and expected values and leaves the weekday at 0, so each test that compares whole values has to
// fill in or clear that field first. Text turns a value into one string, which serves both as the
// thing compared and as the failure message. The local time tests pass either a described zone or
// null, and null means the zone of the process, which the last test sets through TZ and then puts
// back.
SYSTEMTIME Fields(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(y);
  t.wMonth = static_cast<WORD>(mo);
  t.wDay = static_cast<WORD>(d);
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(mi);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
ULONGLONG Ticks(const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

std::string Text(const SYSTEMTIME& t) {
  char text[64];
  // The weekday is part of the text, so comparing two texts compares it as well. Eight fields of
  // five digits plus the separators come to 48 characters, so 64 is enough for any WORD values.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d w%d", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds, t.wDayOfWeek);
  return text;
}

TEST(FileTimes, CountHundredNanosecondsFrom1601) {
  struct Case {
    SYSTEMTIME fields;
    ULONGLONG ticks;
    int dayOfWeek;
  };
  // One tick is 100 ns, so the half second in the 2000 row adds 5000000 and the 7 ms in the 2026
  // row add 70000. The 1970 row is the distance from 1601 to the Unix epoch, 11644473600 seconds.
  // 29 February 2000 covers a century year that is a leap year.
  const Case cases[] = {
      {Fields(1601, 1, 1), 0, 1},
      {Fields(1970, 1, 1), 116444736000000000ULL, 4},
      {Fields(2000, 2, 29, 12, 0, 0, 500), 125962992005000000ULL, 2},
      {Fields(2026, 3, 5, 9, 5, 3, 7), 134171751030070000ULL, 4},
  };
  for (const Case& c : cases) {
    FILETIME time{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.fields, &time)) << Text(c.fields);
    EXPECT_EQ(Ticks(time), c.ticks) << Text(c.fields);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&time, &back));
    SYSTEMTIME expected = c.fields;
    // The input carried weekday 0, so a match here shows that the weekday was worked out from the
    // date and not copied through: 1 January 1601 must come back as 1, a Monday.
    expected.wDayOfWeek = static_cast<WORD>(c.dayOfWeek);
    EXPECT_EQ(Text(back), Text(expected));
  }
}

TEST(FileTimes, InvalidFieldsAreRefused) {
  // Each entry breaks one rule: a year before 1601, 29 February outside a leap year, month 13, 31
  // April, hour 24, minute 60 and millisecond 1000.
  const SYSTEMTIME invalid[] = {Fields(1600, 12, 31), Fields(2023, 2, 29), Fields(2026, 13, 1), Fields(2026, 4, 31),
                                Fields(2026, 1, 1, 24), Fields(2026, 1, 1, 0, 60), Fields(2026, 1, 1, 0, 0, 0, 1000)};
  for (const SYSTEMTIME& fields : invalid) {
    FILETIME time{};
    // Cleared on each round so that an error left by the previous entry cannot satisfy the check.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&fields, &time)) << Text(fields);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Clocks, TheWallClockIsTheSystemTimeAndTheCounterIsMonotonicNanoseconds) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // The epoch distance comes off first, then 10000000 ticks make one second. The subtraction is
  // unsigned, so a clock set before 1970 would wrap to a huge number.
  const auto unixSeconds = static_cast<long long>((Ticks(now) - 116444736000000000ULL) / 10000000ULL);
  // The two clocks are read one after the other and cut to whole seconds, so they may differ
  // slightly even when both are right.
  EXPECT_LE(std::llabs(unixSeconds - static_cast<long long>(std::time(nullptr))), 2);
  LARGE_INTEGER frequency{}, first{}, second{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 1000000000);
  ASSERT_TRUE(QueryPerformanceCounter(&first));
  ASSERT_TRUE(QueryPerformanceCounter(&second));
  // Equality is allowed because two quick reads can return the same count.
  EXPECT_GE(second.QuadPart, first.QuadPart);
}

// Central European time as Windows describes it: UTC+1, daylight time (UTC+2) from the last
// Sunday of March at 02:00 to the last Sunday of October at 03:00.
TIME_ZONE_INFORMATION CentralEurope() {
  // A year of 0 in a change date makes it a yearly rule: wDay then counts occurrences of the
  // weekday in the month, and 5 means the last one.
  TIME_ZONE_INFORMATION zone{};
  // Bias is what must be added to local time to get UTC, so zones east of Greenwich are negative.
  zone.Bias = -60;
  zone.StandardDate = Fields(0, 10, 5, 3);
  zone.StandardDate.wDayOfWeek = 0;
  zone.DaylightDate = Fields(0, 3, 5, 2);
  zone.DaylightDate.wDayOfWeek = 0;
  // Added to Bias while daylight time holds: -60 - 60 = -120, which is UTC+2.
  zone.DaylightBias = -60;
  return zone;
}

// The southern rule: UTC-3, daylight time (UTC-2) from the first Sunday of October to the
// third Sunday of February.
TIME_ZONE_INFORMATION SouthernZone() {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = 180;
  // Standard time starts in February and daylight time in October, so the daylight period runs
  // across the new year. January and December must both be two hours behind UTC, and June three.
  zone.StandardDate = Fields(0, 2, 3, 0);
  zone.StandardDate.wDayOfWeek = 0;
  zone.DaylightDate = Fields(0, 10, 1, 0);
  zone.DaylightDate.wDayOfWeek = 0;
  zone.DaylightBias = -60;
  return zone;
}

TEST(LocalTime, DescribedZonesApplyTheirBiasAndDaylightRules) {
  struct Case {
    TIME_ZONE_INFORMATION zone;
    SYSTEMTIME utc;
    SYSTEMTIME local;
  };
  TIME_ZONE_INFORMATION fixed{};
  fixed.Bias = -330;  // UTC+5:30, no daylight time
  // Change times are given in the local time in force just before the change. In March 02:00 at
  // UTC+1 is 01:00 UTC, so 00:59 UTC gives 01:59 and a minute later the clock shows 03:00. In
  // October 03:00 at UTC+2 is also 01:00 UTC, so 02:59 is followed by 02:00 and that hour occurs
  // twice.
  const Case cases[] = {
      {fixed, Fields(2026, 12, 31, 20, 0), Fields(2027, 1, 1, 1, 30)},
      {CentralEurope(), Fields(2026, 1, 15, 12, 0), Fields(2026, 1, 15, 13, 0)},
      {CentralEurope(), Fields(2026, 3, 29, 0, 59), Fields(2026, 3, 29, 1, 59)},  // last Sunday of March 2026
      {CentralEurope(), Fields(2026, 3, 29, 1, 0), Fields(2026, 3, 29, 3, 0)},
      {CentralEurope(), Fields(2026, 7, 1, 12, 0), Fields(2026, 7, 1, 14, 0)},
      {CentralEurope(), Fields(2026, 10, 25, 0, 59), Fields(2026, 10, 25, 2, 59)},
      {CentralEurope(), Fields(2026, 10, 25, 1, 0), Fields(2026, 10, 25, 2, 0)},
      {SouthernZone(), Fields(2026, 1, 10, 12, 0), Fields(2026, 1, 10, 10, 0)},
      {SouthernZone(), Fields(2026, 6, 10, 12, 0), Fields(2026, 6, 10, 9, 0)},
      {SouthernZone(), Fields(2026, 12, 10, 12, 0), Fields(2026, 12, 10, 10, 0)},
  };
  for (const Case& c : cases) {
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&c.zone, &c.utc, &local)) << Text(c.utc);
    // The rows hold no weekday, so the computed one is dropped before the comparison.
    local.wDayOfWeek = 0;
    SYSTEMTIME expected = c.local;
    EXPECT_EQ(Text(local), Text(expected)) << "from " << Text(c.utc);
  }
}

TEST(LocalTime, TheMachineZoneFollowsTheTimeZoneDatabase) {
  const char* previous = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned. After that, previous only
  // tells an unset variable from an empty one.
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  ::tzset();
  // The rule puts daylight time between the second Sunday of March and the first Sunday of
  // November, so noon UTC is 07:00 in January (UTC-5) and 08:00 in July (UTC-4).
  SYSTEMTIME winter = Fields(2026, 1, 15, 12, 0), summer = Fields(2026, 7, 1, 12, 0, 0, 250), local{};
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &winter, &local));
  EXPECT_EQ(local.wHour, 7);
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &summer, &local));
  EXPECT_EQ(local.wHour, 8);
  EXPECT_EQ(local.wMilliseconds, 250);
  if (previous != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
