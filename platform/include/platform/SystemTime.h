#pragma once
// Clocks and calendar times under their Win32 names.
//
//   GetSystemTimeAsFileTime   the wall clock (CLOCK_REALTIME) as 100-nanosecond units since
//                             1601-01-01 UTC, the Windows file-time epoch, so that values derived
//                             from it (a 32-bit millisecond clock) are what Windows gives
//   QueryPerformanceCounter   the monotonic clock (CLOCK_MONOTONIC) in nanoseconds
//   QueryPerformanceFrequency 1000000000 counts per second
//   SystemTimeToTzSpecificLocalTime
//                             universal to local time; a null zone is the machine's current zone
//                             from the system's time-zone database (the TZ rules), a given zone
//                             applies its bias and its daylight rule as Windows does

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/Registry.h"  // FILETIME

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// A time zone as Windows describes it: local time = UTC - (Bias + StandardBias or DaylightBias)
// minutes. A StandardDate with wMonth 0 means the zone has no daylight saving time. Otherwise
// both dates are rules: wMonth, wDayOfWeek, wDay = the week of the month (1-4, 5 = the last),
// and the local time of day at which the period starts.
struct TIME_ZONE_INFORMATION {
  LONG Bias;
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
using LPTIME_ZONE_INFORMATION = TIME_ZONE_INFORMATION*;

extern "C" {

EXTINFO_EXPORT void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
EXTINFO_EXPORT BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
EXTINFO_EXPORT BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);

// Calendar fields of a file time (years 1601 to 30827); FALSE with ERROR_INVALID_PARAMETER for
// a value beyond 0x7FFFFFFFFFFFFFFF or a null pointer.
EXTINFO_EXPORT BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// The file time of calendar fields (wDayOfWeek ignored); FALSE with ERROR_INVALID_PARAMETER for
// a field out of range.
EXTINFO_EXPORT BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// The local time of a universal time in the given zone (null: the machine's current zone).
EXTINFO_EXPORT BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* lpTimeZoneInformation,
                                                    const SYSTEMTIME* lpUniversalTime,
                                                    LPSYSTEMTIME lpLocalTime);

}  // extern "C"
