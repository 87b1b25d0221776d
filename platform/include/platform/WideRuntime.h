#pragma once
// The wide-character runtime functions of the Windows C runtime over char16_t, with the
// meanings of its default "C" locale and its legacy wide printf conventions.
//
// Where a name is also a C library function over wchar_t (wcslen, wcscmp, towlower, wcstol, ...)
// these are overloads on char16_t; the two never mix since the parameter types differ.
//
// Character classes and case: the runtime's default locale. Case folding is ASCII only
// (A-Z <-> a-z); every other code unit is its own case.

#include <cstdarg>
#include <cstddef>
// The C library's wide functions are declared (and taken into std::) before the char16_t
// overloads below, so that std::wcstol and friends keep naming the C functions alone.
#include <cwchar>
#include <cwctype>
#include <string>

#include "platform/Types.h"
#include "platform/Errors.h"

// The Windows runtime's headers define these two as macros; the project's constants take over.
#undef _TRUNCATE
#undef STRUNCATE
using errno_t = int;
// The count that asks the formatter and wcsncpy_s to truncate instead of failing.
inline constexpr std::size_t _TRUNCATE = static_cast<std::size_t>(-1);
// wcsncpy_s's result when it truncated.
inline constexpr errno_t STRUNCATE = 80;

// --- lengths, comparison and search --------------------------------------------------------

EXTINFO_EXPORT std::size_t wcslen(const WCHAR* text);
// At most `maxCount`; `maxCount` for a text without a terminator in that range.
EXTINFO_EXPORT std::size_t wcsnlen(const WCHAR* text, std::size_t maxCount);
// Sign of the first difference by unsigned 16-bit code units (-1, 0 or 1).
EXTINFO_EXPORT int wcscmp(const WCHAR* a, const WCHAR* b);
EXTINFO_EXPORT int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count);
// Compared after folding A-Z to a-z; the difference of the first folded code units that differ.
EXTINFO_EXPORT int _wcsicmp(const WCHAR* a, const WCHAR* b);
EXTINFO_EXPORT int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t count);

EXTINFO_EXPORT const WCHAR* wcschr(const WCHAR* text, WCHAR ch);
EXTINFO_EXPORT WCHAR* wcschr(WCHAR* text, WCHAR ch);
EXTINFO_EXPORT const WCHAR* wcsrchr(const WCHAR* text, WCHAR ch);
EXTINFO_EXPORT WCHAR* wcsrchr(WCHAR* text, WCHAR ch);
// An empty pattern is found at the start.
EXTINFO_EXPORT const WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern);
EXTINFO_EXPORT WCHAR* wcsstr(WCHAR* text, const WCHAR* pattern);
EXTINFO_EXPORT const WCHAR* wcspbrk(const WCHAR* text, const WCHAR* set);
EXTINFO_EXPORT WCHAR* wcspbrk(WCHAR* text, const WCHAR* set);
EXTINFO_EXPORT std::size_t wcsspn(const WCHAR* text, const WCHAR* set);
EXTINFO_EXPORT std::size_t wcscspn(const WCHAR* text, const WCHAR* set);

// --- bounded copies --------------------------------------------------------------------------
// 0 on success. EINVAL for a null destination or source (the destination, when there is one,
// becomes ""), ERANGE when the text does not fit (the destination becomes "").

EXTINFO_EXPORT errno_t wcscpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src);
EXTINFO_EXPORT errno_t wcscat_s(WCHAR* dest, std::size_t destSize, const WCHAR* src);
// Copies at most `count` characters; with count _TRUNCATE as much as fits, returning STRUNCATE
// when the text was cut.
EXTINFO_EXPORT errno_t wcsncpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src,
                                 std::size_t count);
// Tokens separated by any character of `delimiters`, empty tokens skipped: the first call
// passes the text, later calls null; `context` keeps the position. Null when no token is left.
EXTINFO_EXPORT WCHAR* wcstok_s(WCHAR* text, const WCHAR* delimiters, WCHAR** context);

// --- characters --------------------------------------------------------------------------------

EXTINFO_EXPORT WCHAR towlower(WCHAR ch);
EXTINFO_EXPORT WCHAR towupper(WCHAR ch);
// Blanks: U+0009..U+000D, U+0020, and the Unicode space separators (U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
EXTINFO_EXPORT int iswspace(WCHAR ch);
// '0'..'9' only.
EXTINFO_EXPORT int iswdigit(WCHAR ch);
EXTINFO_EXPORT int iswxdigit(WCHAR ch);
// ASCII letters, the Latin-1 letters, and above U+00FF every code unit outside the blanks,
// the punctuation and symbol blocks, the surrogates and the private-use area.
EXTINFO_EXPORT int iswalpha(WCHAR ch);
EXTINFO_EXPORT int iswalnum(WCHAR ch);
EXTINFO_EXPORT int iswupper(WCHAR ch);
EXTINFO_EXPORT int iswlower(WCHAR ch);

// --- numbers from text -------------------------------------------------------------------------
// Leading blanks, an optional sign, and for base 0 or 16 an optional "0x"/"0X" (base 0 takes a
// leading "0" as octal). Decimal digits of the Unicode digit blocks count as digits, as in the
// Windows runtime. *end (when given) is set after the last character used, or to `text` when no
// digit was read. Out of range: the signed functions saturate at their minimum or maximum, the
// unsigned ones at their maximum, errno = ERANGE; a "-" in front of an unsigned number negates
// it modulo 2^32 (2^64). An invalid base (1 or above 36) gives 0 and errno = EINVAL.

EXTINFO_EXPORT LONG wcstol(const WCHAR* text, WCHAR** end, int base);
EXTINFO_EXPORT ULONG wcstoul(const WCHAR* text, WCHAR** end, int base);
EXTINFO_EXPORT LONGLONG _wcstoi64(const WCHAR* text, WCHAR** end, int base);
EXTINFO_EXPORT ULONGLONG _wcstoui64(const WCHAR* text, WCHAR** end, int base);
// Decimal and hexadecimal ("0x1.8p3") numbers, "inf", "infinity", "nan", "nan(...)" in any case;
// '.' is the decimal point whatever the process locale. Overflow gives +-HUGE_VAL and ERANGE,
// underflow the nearest representable value and ERANGE.
EXTINFO_EXPORT double wcstod(const WCHAR* text, WCHAR** end);
// wcstol / _wcstoi64 in base 10 without an end pointer.
EXTINFO_EXPORT int _wtoi(const WCHAR* text);
EXTINFO_EXPORT LONGLONG _wtoi64(const WCHAR* text);

// --- formatting ----------------------------------------------------------------------------------
// The Windows runtime's wide printf language with its legacy meanings:
//   conversions  d i u o x X c C s S e E f F g G a A p n %
//   flags        - + 0 # blank
//   width, precision, both also as * (a negative * width left-aligns, a negative * precision
//   counts as none)
//   sizes        hh h l ll w L I I32 I64 j z t
// %s and %c (and %ls, %ws, %lc, %wc) take wide arguments; %S, %C, %hs, %hc narrow ones, whose
// bytes are widened one to one as in the runtime's "C" locale. A null string argument prints
// "(null)". %l on integers is 32 bits (Windows long); %I, %z, %t and %j are 64 bits. %p prints
// the pointer as 16 upper-case hex digits. The 0 flag also pads %s and %c with zeros, as
// Windows does. %L takes a double (long double is double on Windows).
// %n is refused, as by the Windows runtime, and so is any unknown conversion: the call then
// fails with -1 and errno = EINVAL.
//
// _vsnwprintf_s(buffer, size, count, ...): writes at most `count` characters (all that fit in
// `size` - 1 when count is _TRUNCATE) and always a terminator when buffer and size are valid.
//   returns  the characters written, terminator not counted, when the whole text fits;
//            -1 when it was cut (count reached, or _TRUNCATE and the buffer full): the buffer
//               holds the cut text, terminated;
//            -1 with buffer[0] = 0 and errno = ERANGE when the text does not fit in `size` and
//               count is neither _TRUNCATE nor below `size`;
//            -1 with errno = EINVAL for a null buffer or format or a size of 0 (buffer null with
//               size and count 0 returns 0).
// Nothing is ever written at or beyond buffer[size].

EXTINFO_EXPORT int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count,
                                 const WCHAR* format, va_list args);
EXTINFO_EXPORT int _snwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count,
                                const WCHAR* format, ...);
// As _vsnwprintf_s with count _TRUNCATE, except that a text that does not fit is an error:
// buffer[0] = 0 and -1.
EXTINFO_EXPORT int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format,
                               va_list args);
EXTINFO_EXPORT int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...);
// The number of characters the text would have, terminator not counted; -1 for a null or
// invalid format.
EXTINFO_EXPORT int _vscwprintf(const WCHAR* format, va_list args);
EXTINFO_EXPORT int _scwprintf(const WCHAR* format, ...);

// --- scanning ------------------------------------------------------------------------------------
// swscanf with the Windows runtime's rules for the conversions the system scans with:
//   %x %X   hexadecimal: leading blanks skipped (not counted in the width), then within the
//           width an optional sign, an optional "0x"/"0X" and hex digits of either case; a "-"
//           negates modulo the destination's width; the value is kept modulo 2^64 and stored
//           truncated to the destination
//   %d %u   decimal, same rules;  %o octal;  %i decimal, octal ("0") or hex ("0x") by prefix
//   %c      `width` characters (1 by default) copied as they are, blanks included, no
//           terminator; %hc stores narrow bytes ('?' for a character above U+00FF)
//   %n      stores the characters consumed so far (not counted as a field)
//   %%      a literal '%'
// Size prefixes: hh (unsigned char / char), h (WORD / SHORT), none (UINT / INT), l (ULONG /
// LONG, 32 bits as on Windows), ll and I64 (ULONGLONG / LONGLONG), I32 (32 bits), and I, z, t,
// j (pointer-sized, as on Windows). '*' reads without storing.
// A blank in the format matches any run of blanks; another character must match exactly.
// Strings (%s, %[) are not offered: without a buffer size they cannot be scanned safely.
// Returns the fields stored, or EOF (-1) when the input ended before the first conversion.
EXTINFO_EXPORT int vswscanf(const WCHAR* buffer, const WCHAR* format, va_list args);
EXTINFO_EXPORT int swscanf(const WCHAR* buffer, const WCHAR* format, ...);
