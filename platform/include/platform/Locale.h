#pragma once
// The thread locale. Each thread starts with the user default locale; this platform has one
// locale, English (United States), 1033 (0x409), to which the default locales resolve.

#include "platform/Types.h"

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_INVARIANT = 0x007F;
inline constexpr LCID LOCALE_EN_US = 0x0409;

constexpr LANGID MAKELANGID(WORD primary, WORD sub) { return static_cast<LANGID>((sub << 10) | primary); }
constexpr LCID MAKELCID(LANGID language, WORD sort) { return (static_cast<DWORD>(sort) << 16) | language; }
constexpr LANGID LANGIDFROMLCID(LCID lcid) { return static_cast<LANGID>(lcid & 0xFFFF); }
constexpr WORD PRIMARYLANGID(LANGID language) { return static_cast<WORD>(language & 0x3FF); }
constexpr WORD SUBLANGID(LANGID language) { return static_cast<WORD>(language >> 10); }

// The calling thread's locale, as set by SetThreadLocale (the default locales already resolved).
STDAPI_(LCID) EXTINFO_EXPORT GetThreadLocale();
// Sets the calling thread's locale. LOCALE_SYSTEM_DEFAULT, LOCALE_USER_DEFAULT and LOCALE_NEUTRAL
// resolve to 1033; any other identifier with a language and sort order 0 is taken as it is.
// FALSE (last error ERROR_INVALID_PARAMETER) for an identifier that names no locale.
STDAPI_(BOOL) EXTINFO_EXPORT SetThreadLocale(LCID Locale);
