// Numbers from wide text: wcstol, wcstoul, _wcstoi64, _wcstoui64, wcstod.

#include "platform/WideRuntime.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>

#include <locale.h>

namespace {

// The zero of every decimal digit block whose digits the Windows runtime reads as numbers.
constexpr WCHAR kDigitZeros[] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0,
                                 0x0F20, 0x1040, 0x17E0, 0x1810, 0xFF10};

// The value of `ch` as a digit of any base up to 36, or -1.
int DigitValue(WCHAR ch) {
  if (ch >= u'a' && ch <= u'z') return ch - u'a' + 10;
  if (ch >= u'A' && ch <= u'Z') return ch - u'A' + 10;
  for (const WCHAR zero : kDigitZeros) {
    if (ch >= zero && ch <= zero + 9) return ch - zero;
  }
  return -1;
}

struct ParsedInteger {
  ULONGLONG magnitude = 0;  // saturated at `limit` + 1 when overflowed
  bool negative = false;
  bool overflow = false;
  const WCHAR* end = nullptr;
};

// Reads an integer whose magnitude may reach `limit`; beyond it `overflow` is set.
// Assumes a valid base (0 or 2..36) and a non-null text.
ParsedInteger ParseInteger(const WCHAR* text, int base, ULONGLONG limit) {
  ParsedInteger result;
  result.end = text;
  const WCHAR* p = text;
  while (iswspace(*p)) ++p;
  if (*p == u'-' || *p == u'+') result.negative = *p++ == u'-';

  const bool hasHexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X');
  if (base == 0) base = hasHexPrefix ? 16 : (p[0] == u'0' ? 8 : 10);
  if (base == 16 && hasHexPrefix) {
    const int next = DigitValue(p[2]);
    if (next < 0 || next >= 16) {
      // "0x" without a hex digit: the number is the "0", the "x" is left unread.
      result.end = p + 1;
      return result;
    }
    p += 2;
  }

  const WCHAR* firstDigit = p;
  for (;; ++p) {
    const int digit = DigitValue(*p);
    if (digit < 0 || digit >= base) break;
    const auto d = static_cast<ULONGLONG>(digit);
    if (result.overflow) continue;
    if (result.magnitude > (limit - d) / static_cast<ULONGLONG>(base)) {
      result.overflow = true;
      continue;
    }
    result.magnitude = result.magnitude * static_cast<ULONGLONG>(base) + d;
  }
  if (p == firstDigit) return ParsedInteger{0, false, false, text};
  result.end = p;
  return result;
}

bool ValidBase(int base) { return base == 0 || (base >= 2 && base <= 36); }

void SetEnd(WCHAR** end, const WCHAR* at) {
  if (end != nullptr) *end = const_cast<WCHAR*>(at);
}

template <class Signed>
Signed ToSigned(const WCHAR* text, WCHAR** end, int base) {
  using Unsigned = std::make_unsigned_t<Signed>;
  SetEnd(end, text);
  if (text == nullptr || !ValidBase(base)) {
    errno = EINVAL;
    return 0;
  }
  constexpr auto kMax = static_cast<ULONGLONG>(std::numeric_limits<Signed>::max());
  // The magnitude of the minimum is one more than the maximum; read up to it and sort the sign
  // out afterwards.
  const ParsedInteger parsed = ParseInteger(text, base, kMax + 1);
  SetEnd(end, parsed.end);
  if (parsed.negative) {
    if (parsed.overflow) {
      errno = ERANGE;
      return std::numeric_limits<Signed>::min();
    }
    return static_cast<Signed>(static_cast<Unsigned>(0) - static_cast<Unsigned>(parsed.magnitude));
  }
  if (parsed.overflow || parsed.magnitude > kMax) {
    errno = ERANGE;
    return std::numeric_limits<Signed>::max();
  }
  return static_cast<Signed>(parsed.magnitude);
}

template <class Unsigned>
Unsigned ToUnsigned(const WCHAR* text, WCHAR** end, int base) {
  SetEnd(end, text);
  if (text == nullptr || !ValidBase(base)) {
    errno = EINVAL;
    return 0;
  }
  constexpr auto kMax = static_cast<ULONGLONG>(std::numeric_limits<Unsigned>::max());
  const ParsedInteger parsed = ParseInteger(text, base, kMax);
  SetEnd(end, parsed.end);
  if (parsed.overflow) {
    errno = ERANGE;
    return std::numeric_limits<Unsigned>::max();
  }
  const auto value = static_cast<Unsigned>(parsed.magnitude);
  // "-1" is the maximum: the magnitude negated modulo 2^N, as the runtime does.
  return parsed.negative ? static_cast<Unsigned>(static_cast<Unsigned>(0) - value) : value;
}

#if defined(_WIN32)
_locale_t ClassicLocale() {
  static const _locale_t locale = ::_create_locale(LC_ALL, "C");
  return locale;
}
double StrtodClassic(const char* text, char** end) { return ::_strtod_l(text, end, ClassicLocale()); }
#else
locale_t ClassicLocale() {
  static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}
double StrtodClassic(const char* text, char** end) { return ::strtod_l(text, end, ClassicLocale()); }
#endif

// The characters a floating-point number (with its inf/nan spellings and hex form) is made of.
bool MayBelongToNumber(WCHAR ch) {
  if (ch >= 128) return false;
  if (ch >= u'0' && ch <= u'9') return true;
  if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')) return true;
  return ch == u'+' || ch == u'-' || ch == u'.' || ch == u'(' || ch == u')' || ch == u'_';
}

}  // namespace

LONG wcstol(const WCHAR* text, WCHAR** end, int base) { return ToSigned<LONG>(text, end, base); }
ULONG wcstoul(const WCHAR* text, WCHAR** end, int base) { return ToUnsigned<ULONG>(text, end, base); }
LONGLONG _wcstoi64(const WCHAR* text, WCHAR** end, int base) { return ToSigned<LONGLONG>(text, end, base); }
ULONGLONG _wcstoui64(const WCHAR* text, WCHAR** end, int base) {
  return ToUnsigned<ULONGLONG>(text, end, base);
}
int _wtoi(const WCHAR* text) { return wcstol(text, nullptr, 10); }
LONGLONG _wtoi64(const WCHAR* text) { return _wcstoi64(text, nullptr, 10); }

double wcstod(const WCHAR* text, WCHAR** end) {
  SetEnd(end, text);
  if (text == nullptr) {
    errno = EINVAL;
    return 0.0;
  }
  const WCHAR* p = text;
  while (iswspace(*p)) ++p;
  // The C library's reader in the "C" locale does the arithmetic, on the ASCII run that can hold
  // the number; it tells how much of the run it used.
  std::string narrow;
  for (const WCHAR* q = p; MayBelongToNumber(*q); ++q) narrow.push_back(static_cast<char>(*q));
  if (narrow.empty()) return 0.0;
  char* narrowEnd = nullptr;
  const double value = StrtodClassic(narrow.c_str(), &narrowEnd);
  const std::size_t used = static_cast<std::size_t>(narrowEnd - narrow.c_str());
  if (used > 0) SetEnd(end, p + used);
  return value;
}
