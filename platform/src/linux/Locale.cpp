#include "platform/Locale.h"

#include "platform/Errors.h"

namespace {

// Each thread starts with the user default, which is the platform's one locale.
thread_local LCID threadLocale = LOCALE_EN_US;

// LCID layout: bits 0-15 language (0-9 primary, 10-15 sublanguage), 16-19 sort order,
// 20-31 reserved (must be 0).
constexpr DWORD kSortMask = 0x000F0000;
constexpr DWORD kReservedMask = 0xFFF00000;

}  // namespace

LCID GetThreadLocale() { return threadLocale; }

BOOL SetThreadLocale(LCID Locale) {
  if (Locale == LOCALE_SYSTEM_DEFAULT || Locale == LOCALE_USER_DEFAULT || Locale == LOCALE_NEUTRAL) {
    threadLocale = LOCALE_EN_US;
    return TRUE;
  }
  const bool namesLanguage = PRIMARYLANGID(LANGIDFROMLCID(Locale)) != 0;
  if (!namesLanguage || (Locale & (kSortMask | kReservedMask)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  threadLocale = Locale;
  return TRUE;
}
