// swscanf with the Windows runtime's rules for integer and character fields (WideRuntime.h).

#include "platform/WideRuntime.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "platform/HexDigits.h"
#include "SizePrefixes.h"

namespace {

// An integer conversion passes through this type: ReadSize turns the letters before the conversion
// into a Size, ScanInteger reads the digits into 64 bits whatever the size, and StoreInteger uses
// the Size to pick the pointer type it takes from the argument list. vswscanf drives these steps,
// and swscanf only wraps it.
enum class Size { kChar, kShort, kDefault, kLong32, kLongLong };

constexpr Size kPointerSized = sizeof(void*) == 8 ? Size::kLongLong : Size::kLong32;

// A va_list may be an array type, which decays when passed to a function. Wrapped in a struct it
// goes by reference, so an argument taken in StoreInteger is also consumed for vswscanf.
struct Arguments {
  va_list list;
};

// A hex digit too large for the base ends the number: '8' gives -1 in base 8.
int DigitOf(WCHAR ch, unsigned base) {
  const int value = HexDigitValue(ch);
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// Reads an integer field of at most `width` characters (after the skipped blanks) at `p`.
// base 0 picks 8, 10 or 16 by the prefix. The value is kept modulo 2^64. False when no digit
// was read (a matching failure).
//
// Within the width: an optional sign, then for base 16 (or 0) an optional "0x"/"0X", then
// digits. A "0x" with no hex digit after it reads as the value 0: its "0" is a digit.
bool ScanInteger(const WCHAR*& p, std::size_t width, unsigned base, ULONGLONG& value) {
  value = 0;
  std::size_t used = 0;
  bool negative = false;
  // The sign counts toward the width: "%2d" on "-123" reads "-1" and leaves "23" for the next
  // field.
  if (used < width && (*p == u'-' || *p == u'+')) {
    negative = *p == u'-';
    ++p;
    ++used;
  }
  bool sawDigit = false;
  // The leading zero is taken as a digit before the "x" is looked for, so "0" alone is a match.
  // With base 0, "010" gives 8, "0x1F" gives 31 and "19" falls through to base 10.
  if ((base == 16 || base == 0) && used < width && *p == u'0') {
    ++p;
    ++used;
    sawDigit = true;
    if (used < width && (*p == u'x' || *p == u'X')) {
      ++p;
      ++used;
      base = 16;
    } else if (base == 0) {
      base = 8;
    }
  }
  if (base == 0) base = 10;
  for (; used < width; ++p, ++used) {
    const int digit = DigitOf(*p, base);
    if (digit < 0) break;
    // Unsigned arithmetic wraps on overflow; there is no saturation and no error.
    value = value * base + static_cast<unsigned>(digit);
    sawDigit = true;
  }
  if (!sawDigit) return false;
  // "-1" becomes 2^64 - 1, which StoreInteger cuts down to -1 in an INT or 4294967295 in a UINT.
  if (negative) value = ULONGLONG{0} - value;
  return true;
}

// Takes exactly one pointer from the list and keeps the low bits of the value: 300 stored through
// "%hhu" is 44. The type given to va_arg has to match what the caller passed, hence a branch for
// each size and signedness.
void StoreInteger(Arguments& args, Size size, bool isSigned, ULONGLONG value) {
  switch (size) {
    case Size::kChar:
      if (isSigned)
        *va_arg(args.list, signed char*) = static_cast<signed char>(value);
      else
        *va_arg(args.list, unsigned char*) = static_cast<unsigned char>(value);
      return;
    case Size::kShort:
      if (isSigned)
        *va_arg(args.list, SHORT*) = static_cast<SHORT>(value);
      else
        *va_arg(args.list, WORD*) = static_cast<WORD>(value);
      return;
    case Size::kDefault:
    case Size::kLong32:
      if (isSigned)
        *va_arg(args.list, INT*) = static_cast<INT>(value);
      else
        *va_arg(args.list, UINT*) = static_cast<UINT>(value);
      return;
    case Size::kLongLong:
      if (isSigned)
        *va_arg(args.list, LONGLONG*) = static_cast<LONGLONG>(value);
      else
        *va_arg(args.list, ULONGLONG*) = value;
      return;
  }
}

// The size prefixes the runtime knows; a bare I, like z and t, names a pointer-sized destination.
constexpr extinfo::platform::SizePrefix<Size> kSizePrefixes[] = {
    {u"hh", Size::kChar},
    {u"h", Size::kShort},
    {u"ll", Size::kLongLong},
    {u"l", Size::kLong32},
    {u"w", Size::kDefault},
    {u"I64", Size::kLongLong},
    {u"I32", Size::kLong32},
    {u"I", kPointerSized},
    {u"j", Size::kLongLong},  // intmax_t: 64 bits on every Windows target, whatever the pointer size
    {u"z", kPointerSized},
    {u"t", kPointerSized},
};

// `narrow` is set by both h and hh and matters only to %c, where it selects char output.
Size ReadSize(const WCHAR*& p, bool& narrow) {
  const auto* prefix = extinfo::platform::TakeSizePrefix(p, kSizePrefixes);
  narrow = prefix != nullptr && prefix->letters[0] == u'h';
  return prefix != nullptr ? prefix->size : Size::kDefault;
}

}  // namespace

int vswscanf(const WCHAR* buffer, const WCHAR* format, va_list list) {
  if (buffer == nullptr || format == nullptr) return EOF;
  Arguments args;
  // Works on a copy, so the caller's list is not advanced. From here on every return goes through
  // `finish`, which ends the copy.
  va_copy(args.list, list);
  const WCHAR* in = buffer;
  int stored = 0;
  bool converted = false;  // any conversion attempted with input present
  // EOF is kept for input that ran out before any conversion began: "" with "%d" gives EOF, "abc"
  // with "%d" gives 0, and "5" with "%d%d" gives 1.
  auto finish = [&](bool inputEnded) {
    va_end(args.list);
    return (inputEnded && !converted && stored == 0) ? EOF : stored;
  };

  // The loop has no step of its own; each branch moves `f` past what it handled.
  for (const WCHAR* f = format; *f != 0;) {
    if (iswspace(*f)) {
      while (iswspace(*f)) ++f;
      while (iswspace(*in)) ++in;
      continue;
    }
    // A literal must match exactly, but %% also skips blanks in the input first.
    if (*f != u'%' || f[1] == u'%') {
      const WCHAR expected = *f == u'%' ? u'%' : *f;
      f += *f == u'%' ? 2 : 1;
      if (expected == u'%') {
        while (iswspace(*in)) ++in;
      }
      if (*in == 0) return finish(true);
      if (*in != expected) return finish(false);
      ++in;
      continue;
    }

    ++f;
    const bool suppress = *f == u'*';
    if (suppress) ++f;
    // 0 stands for no width, so an explicit "%0d" is unlimited as well.
    std::size_t width = 0;
    while (*f >= u'0' && *f <= u'9') {
      width = width * 10 + static_cast<std::size_t>(*f - u'0');
      if (width > INT_MAX) return finish(false);
      ++f;
    }
    bool narrow = false;
    const Size size = ReadSize(f, narrow);
    const WCHAR conversion = *f;
    // The format ended inside a conversion; stopping here keeps `f` from stepping past the
    // terminator.
    if (conversion == 0) return finish(false);
    ++f;

    switch (conversion) {
      case u'n':
        // Stores the number of WCHARs consumed so far. It ignores the size prefix, needs no input
        // left and does not add to the result.
        if (!suppress) *va_arg(args.list, INT*) = static_cast<INT>(in - buffer);
        continue;
      case u'c': {
        const std::size_t count = width == 0 ? 1 : width;
        if (*in == 0) return finish(true);
        converted = true;
        // The whole field must be present before an argument is taken or anything is written.
        // Stopping at the first 0 also keeps the check inside the buffer.
        for (std::size_t i = 0; i < count; ++i)
          if (in[i] == 0) return finish(false);
        if (!suppress) {
          if (narrow) {
            // Exactly `count` characters are written, with no terminator added. Those above 0xFF
            // become '?'.
            char* out = va_arg(args.list, char*);
            for (std::size_t i = 0; i < count; ++i)
              out[i] = in[i] <= 0xFF ? static_cast<char>(in[i]) : '?';
          } else {
            WCHAR* out = va_arg(args.list, WCHAR*);
            for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
          }
          ++stored;
        }
        in += count;
        continue;
      }
      case u'x':
      case u'X':
      case u'd':
      case u'u':
      case u'o':
      case u'i': {
        while (iswspace(*in)) ++in;
        // Tested after the blanks are skipped, so input of blanks alone counts as ended, not as a
        // mismatch.
        if (*in == 0) return finish(true);
        converted = true;
        const unsigned base = conversion == u'd' || conversion == u'u' ? 10
                              : conversion == u'o'                     ? 8
                              : conversion == u'i'                     ? 0
                                                                       : 16;
        ULONGLONG value = 0;
        if (!ScanInteger(in, width == 0 ? SIZE_MAX : width, base, value)) return finish(false);
        // A suppressed field consumes input but neither an argument nor a count: "%*d %d" on "5 7"
        // stores 7 and returns 1.
        if (!suppress) {
          StoreInteger(args, size, conversion == u'd' || conversion == u'i', value);
          ++stored;
        }
        continue;
      }
      default:
        // Strings and the other conversions are not offered.
        return finish(false);
    }
  }
  return finish(false);
}

int swscanf(const WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswscanf(buffer, format, args);
  va_end(args);
  return result;
}
