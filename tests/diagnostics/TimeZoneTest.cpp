// The time-zone support: conversions of the current universal time, days of the year, and the
// module's clock.

#include <gtest/gtest.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/TimeZone.h"

namespace {

// Sets the calendar date only; the weekday and the time of day stay zero.
SYSTEMTIME Date(int year, int month, int day) {
  SYSTEMTIME date{};
  date.wYear = static_cast<WORD>(year);
  date.wMonth = static_cast<WORD>(month);
  date.wDay = static_cast<WORD>(day);
  return date;
}

TEST(TimeZone, DaysOfTheYearCountFromZero) {
  struct Case {
    SYSTEMTIME date;
    int day;
  };
  // 5 March 2026 is 31 + 28 + 5 - 1 = 63. The 1 March cases show the leap rule: 60 in 2024 and
  // 2000, but 59 in 1900, a century not divisible by 400.
  const Case cases[] = {{Date(2026, 1, 1), 0},   {Date(2026, 3, 5), 63},   {Date(2026, 12, 31), 364},
                        {Date(2024, 3, 1), 60},  {Date(2024, 12, 31), 365}, {Date(1900, 3, 1), 59},
                        {Date(2000, 3, 1), 60}};
  for (const Case& c : cases) EXPECT_EQ(TTimeZone::DayOfYear(c.date), c.day) << c.date.wYear << "-" << c.date.wMonth;
}

TEST(TimeZone, ADescribedZoneConvertsItsOwnClocksTime) {
  diagnostics_test::SetFakeUniversalTime(2026, 12, 31, 23, 30, 0, 5);
  // An hour added to 23:30 carries through day, month and year to 00:30 on 1 January 2027. The
  // zone brings its own clock, so the module's clock is not involved.
  const TTimeZone zone(diagnostics_test::FixedZone(60), &diagnostics_test::FakeUniversalClock);
  SYSTEMTIME local{};
  ASSERT_TRUE(zone.LocalNow(local));
  EXPECT_EQ(local.wYear, 2027);
  EXPECT_EQ(local.wMonth, 1);
  EXPECT_EQ(local.wDay, 1);
  EXPECT_EQ(local.wHour, 0);
  EXPECT_EQ(local.wMinute, 30);
  EXPECT_EQ(local.wMilliseconds, 5);
  const TTimeZone copy = zone;  // a log keeps a copy of the zone it is given
  ASSERT_TRUE(copy.LocalNow(local));
  EXPECT_EQ(local.wYear, 2027);
}

TEST(TimeZone, TheModuleClockCanBeReplacedAndRestored) {
  // Keeps the expected hour at 8 whatever zone the machine is set to.
  diagnostics_test::UtcZone utc;
  diagnostics_test::SetFakeUniversalTime(2030, 6, 15, 8, 0, 0, 0);
  TTimeZoneSupport_SetClock(&diagnostics_test::FakeUniversalClock);
  SYSTEMTIME local{};
  ASSERT_TRUE(TTimeZone().LocalNow(local));
  EXPECT_EQ(local.wYear, 2030);
  EXPECT_EQ(local.wHour, 8);
  // Null puts the system clock back, which later tests rely on.
  TTimeZoneSupport_SetClock(nullptr);
  ASSERT_TRUE(TTimeZone().LocalNow(local));
  EXPECT_NE(local.wYear, 2030);
}

TEST(TimeZone, TheSupportStartsAndStopsAndConversionsWorkEitherWay) {
  EXPECT_TRUE(TTimeZoneSupport_Start());
  EXPECT_TRUE(TTimeZoneSupport_IsStarted());
  // Set before stopping, so that there is a replaced clock for the stop to undo.
  TTimeZoneSupport_SetClock(&diagnostics_test::FakeUniversalClock);
  TTimeZoneSupport_Stop();
  EXPECT_FALSE(TTimeZoneSupport_IsStarted());
  FILETIME now = TTimeZoneSupport_UniversalNow();
  FILETIME fake{};
  diagnostics_test::FakeUniversalClock(&fake);
  // The high half of a FILETIME advances about every 429 seconds, so it tells the two clocks apart
  // without depending on the exact moment of the call.
  EXPECT_NE(now.dwHighDateTime, fake.dwHighDateTime) << "stopping restores the system clock";
  SYSTEMTIME local{};
  EXPECT_TRUE(TTimeZone().LocalNow(local));
}

}  // namespace
