// The wide printf family with the Windows runtime's legacy meanings (WideRuntime.h lists them).
//
// One formatter writes every conversion into a Sink that stores at most `capacity` characters
// and counts all of them, so measuring (_vscwprintf), truncating and failing on overflow are the
// same walk over the format. The Sink is the only code that stores characters; it never stores
// at or beyond `capacity`, and every caller passes a capacity that leaves the terminator's
// place inside the buffer.

#include "platform/WideRuntime.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <clocale>
#include <locale.h>

#include "SizePrefixes.h"

namespace {

class Sink {
 public:
  Sink(WCHAR* buffer, std::size_t capacity) : buffer_(buffer), capacity_(buffer ? capacity : 0) {}

  void Put(WCHAR ch) {
    if (total_ < capacity_) buffer_[total_] = ch;
    ++total_;
  }
  void Repeat(WCHAR ch, std::size_t count) {
    if (total_ < capacity_) {
      const std::size_t room = capacity_ - total_;
      const std::size_t stored = count < room ? count : room;
      for (std::size_t i = 0; i < stored; ++i) buffer_[total_ + i] = ch;
    }
    total_ += count;
  }
  void Write(const WCHAR* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(text[i]);
  }
  void WriteAscii(const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(static_cast<WCHAR>(static_cast<unsigned char>(text[i])));
  }
  std::size_t Total() const { return total_; }

 private:
  WCHAR* buffer_;
  std::size_t capacity_;
  std::size_t total_ = 0;
};

// va_list travels by reference inside a struct, so every conversion consumes from one list.
struct Arguments {
  va_list list;
};

enum class Size { kDefault, kChar, kShort, kLong32, kLongLong, kPointerSized, kWide, kLongDouble };

struct Spec {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool alternate = false;
  bool zero = false;
  std::size_t width = 0;
  bool hasPrecision = false;
  std::size_t precision = 0;
  Size size = Size::kDefault;
  bool narrowPrefix = false;  // 'h' seen (for %s and %c: narrow)
};

// Pads `length` characters of `body` (written by `emit`) to the conversion's width.
template <class Emit>
void Padded(Sink& sink, const Spec& spec, std::size_t length, WCHAR padChar, Emit emit) {
  const std::size_t pad = spec.width > length ? spec.width - length : 0;
  if (!spec.left) sink.Repeat(padChar, pad);
  emit();
  if (spec.left) sink.Repeat(u' ', pad);
}

// --- integers ------------------------------------------------------------------------------------

void FormatInteger(Sink& sink, const Spec& spec, ULONGLONG magnitude, bool negative, bool isSigned,
                   unsigned base, bool upper) {
  char digits[24];
  std::size_t count = 0;
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (ULONGLONG v = magnitude; v != 0; v /= base) digits[count++] = alphabet[v % base];
  // Precision: the minimum number of digits; an explicit 0 prints nothing for the value 0.
  const std::size_t minDigits = spec.hasPrecision ? spec.precision : 1;
  std::size_t leadingZeros = minDigits > count ? minDigits - count : 0;

  char prefix[3] = {};
  std::size_t prefixLength = 0;
  if (isSigned) {
    if (negative)
      prefix[prefixLength++] = '-';
    else if (spec.plus)
      prefix[prefixLength++] = '+';
    else if (spec.blank)
      prefix[prefixLength++] = ' ';
  }
  if (spec.alternate && base == 16 && magnitude != 0) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = upper ? 'X' : 'x';
  }
  if (spec.alternate && base == 8 && leadingZeros == 0 && (count == 0 || digits[count - 1] != '0'))
    leadingZeros = 1;

  std::size_t length = prefixLength + leadingZeros + count;
  // The 0 flag fills the width with zeros after the sign and prefix, unless a precision or the
  // - flag is given.
  if (spec.zero && !spec.left && !spec.hasPrecision && spec.width > length) {
    leadingZeros += spec.width - length;
    length = spec.width;
  }
  Padded(sink, spec, length, u' ', [&] {
    sink.WriteAscii(prefix, prefixLength);
    sink.Repeat(u'0', leadingZeros);
    for (std::size_t i = count; i > 0; --i) sink.Put(static_cast<WCHAR>(digits[i - 1]));
  });
}

LONGLONG FetchSigned(Arguments& args, Size size) {
  switch (size) {
    case Size::kChar: return static_cast<signed char>(va_arg(args.list, int));
    case Size::kShort: return static_cast<SHORT>(va_arg(args.list, int));
    case Size::kDefault:
    case Size::kLong32:
    case Size::kWide: return va_arg(args.list, int);
    case Size::kLongLong:
    case Size::kLongDouble: return va_arg(args.list, long long);
    case Size::kPointerSized: return static_cast<LONGLONG>(va_arg(args.list, std::intptr_t));
  }
  return 0;
}

ULONGLONG FetchUnsigned(Arguments& args, Size size) {
  switch (size) {
    case Size::kChar: return static_cast<unsigned char>(va_arg(args.list, unsigned int));
    case Size::kShort: return static_cast<USHORT>(va_arg(args.list, unsigned int));
    case Size::kDefault:
    case Size::kLong32:
    case Size::kWide: return va_arg(args.list, unsigned int);
    case Size::kLongLong:
    case Size::kLongDouble: return va_arg(args.list, unsigned long long);
    case Size::kPointerSized: return static_cast<ULONGLONG>(va_arg(args.list, std::uintptr_t));
  }
  return 0;
}

// --- characters and strings ----------------------------------------------------------------------

constexpr WCHAR kNullText[] = u"(null)";

void FormatWideString(Sink& sink, const Spec& spec, const WCHAR* text, WCHAR pad) {
  if (text == nullptr) text = kNullText;
  // With a precision the text need not be terminated within it: never read further.
  std::size_t length = 0;
  const std::size_t limit = spec.hasPrecision ? spec.precision : SIZE_MAX;
  while (length < limit && text[length] != 0) ++length;
  Padded(sink, spec, length, pad, [&] { sink.Write(text, length); });
}

void FormatNarrowString(Sink& sink, const Spec& spec, const char* text, WCHAR pad) {
  if (text == nullptr) {
    FormatWideString(sink, spec, kNullText, pad);
    return;
  }
  std::size_t length = 0;
  const std::size_t limit = spec.hasPrecision ? spec.precision : SIZE_MAX;
  while (length < limit && text[length] != 0) ++length;
  // The runtime's "C" locale widens each byte to the code point of the same value.
  Padded(sink, spec, length, pad, [&] { sink.WriteAscii(text, length); });
}

// --- floating point ------------------------------------------------------------------------------

// Texts of the values that have no digits, as the Windows runtime spells them.
const char* NonFiniteText(double value, bool upper) {
  if (std::isinf(value)) return upper ? "INF" : "inf";
  if (std::signbit(value)) return upper ? "NAN(IND)" : "nan(ind)";
  // A signalling NaN has the top mantissa bit clear.
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  const bool quiet = (bits & (std::uint64_t{1} << 51)) != 0;
  if (!quiet) return upper ? "NAN(SNAN)" : "nan(snan)";
  return upper ? "NAN" : "nan";
}

constexpr std::size_t kExactDigits = 1100;

// The digits are made in the "C" locale whatever locale the process has set, so the decimal
// point is always '.', as in the runtime's default locale.
#if defined(_WIN32)
// The Windows runtime switches the locale per thread once asked to, and back afterwards.
class ClassicNumericLocale {
 public:
  ClassicNumericLocale() : previousMode_(::_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
    const char* current = std::setlocale(LC_NUMERIC, nullptr);
    if (current != nullptr) previous_ = current;
    std::setlocale(LC_NUMERIC, "C");
  }
  ~ClassicNumericLocale() {
    if (!previous_.empty()) std::setlocale(LC_NUMERIC, previous_.c_str());
    ::_configthreadlocale(previousMode_);
  }
  ClassicNumericLocale(const ClassicNumericLocale&) = delete;
  ClassicNumericLocale& operator=(const ClassicNumericLocale&) = delete;

 private:
  int previousMode_;
  std::string previous_;
};
#else
class ClassicNumericLocale {
 public:
  ClassicNumericLocale() : previous_(::uselocale(Classic())) {}
  ~ClassicNumericLocale() { ::uselocale(previous_); }
  ClassicNumericLocale(const ClassicNumericLocale&) = delete;
  ClassicNumericLocale& operator=(const ClassicNumericLocale&) = delete;

 private:
  static locale_t Classic() {
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
  }
  locale_t previous_;
};
#endif

bool WriteFloatBody(Sink& sink, const Spec& spec, const std::string& body, std::size_t zerosAt,
                    std::size_t zeros);

bool FormatFloat(Sink& sink, const Spec& spec, double value, char conversion) {
  const bool upper = conversion == 'E' || conversion == 'F' || conversion == 'G' || conversion == 'A';
  std::string body;
  if (!std::isfinite(value)) {
    if (std::signbit(value))
      body = "-";
    else if (spec.plus)
      body = "+";
    else if (spec.blank)
      body = " ";
    body += NonFiniteText(value, upper);
    Padded(sink, spec, body.size(), u' ', [&] { sink.WriteAscii(body.data(), body.size()); });
    return true;
  }

  // The digits come from the C library; width and the 0 flag are applied here, so a huge width
  // costs no memory.
  std::string format = "%";
  if (spec.plus) format += '+';
  if (spec.blank) format += ' ';
  if (spec.alternate) format += '#';
  std::size_t precision = spec.precision;
  bool hasPrecision = spec.hasPrecision;
  // The Windows runtime prints %a with all 13 hex digits of the mantissa by default.
  if (!hasPrecision && (conversion == 'a' || conversion == 'A')) {
    hasPrecision = true;
    precision = 13;
  }
  // A double's exact decimal expansion ends within 1074 digits after the point (767 significant
  // digits), its hex mantissa within 13 digits: every digit a larger precision asks for is a
  // zero. Those zeros are added here rather than by the C library, so that the memory a
  // conversion takes does not grow with its precision.
  std::size_t extraZeros = 0;
  if (hasPrecision) {
    if (precision > INT_MAX) return false;
    const bool dropsTrailingZeros = (conversion == 'g' || conversion == 'G') && !spec.alternate;
    if (precision > kExactDigits) {
      extraZeros = dropsTrailingZeros ? 0 : precision - kExactDigits;
      precision = kExactDigits;
    }
    format += '.';
    format += std::to_string(precision);
  }
  format += conversion;
  {
    const ClassicNumericLocale classic;
    const int needed = std::snprintf(nullptr, 0, format.c_str(), value);
    if (needed < 0) return false;
    body.resize(static_cast<std::size_t>(needed) + 1);
    std::snprintf(body.data(), body.size(), format.c_str(), value);
    body.resize(static_cast<std::size_t>(needed));
  }
  if (extraZeros > 0) {
    // The zeros belong to the digits, before an exponent.
    const bool hex = conversion == 'a' || conversion == 'A';
    std::size_t exponentAt = body.find_first_of(hex ? "pP" : "eE");
    if (exponentAt == std::string::npos) exponentAt = body.size();
    return WriteFloatBody(sink, spec, body, exponentAt, extraZeros);
  }
  return WriteFloatBody(sink, spec, body, body.size(), 0);
}

// Writes a formatted number (`zeros` zeros inserted at `zerosAt`) padded to the conversion's width;
// the 0 flag pads after the sign and a "0x" prefix.
bool WriteFloatBody(Sink& sink, const Spec& spec, const std::string& body, std::size_t zerosAt,
                    std::size_t zeros) {
  const auto emitDigits = [&](std::size_t from) {
    sink.WriteAscii(body.data() + from, zerosAt - from);
    sink.Repeat(u'0', zeros);
    sink.WriteAscii(body.data() + zerosAt, body.size() - zerosAt);
  };
  const std::size_t length = body.size() + zeros;

  if (spec.zero && !spec.left && spec.width > length) {
    std::size_t insertAt = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) insertAt = 1;
    if (body.size() >= insertAt + 2 && body[insertAt] == '0' &&
        (body[insertAt + 1] == 'x' || body[insertAt + 1] == 'X'))
      insertAt += 2;
    sink.WriteAscii(body.data(), insertAt);
    sink.Repeat(u'0', spec.width - length);
    emitDigits(insertAt);
    return true;
  }
  Padded(sink, spec, length, u' ', [&] { emitDigits(0); });
  return true;
}

// --- the format walk -----------------------------------------------------------------------------

// Reads a decimal number of the format; false when it does not fit in an int.
bool ReadNumber(const WCHAR*& p, std::size_t& value) {
  value = 0;
  while (*p >= u'0' && *p <= u'9') {
    const std::size_t digit = static_cast<std::size_t>(*p - u'0');
    // Checked before the step, so that a 32-bit size_t cannot wrap back below the limit.
    if (value > (static_cast<std::size_t>(INT_MAX) - digit) / 10) return false;
    value = value * 10 + digit;
    ++p;
  }
  return true;
}

// The size prefixes the runtime knows.
constexpr extinfo::platform::SizePrefix<Size> kSizePrefixes[] = {
    {u"hh", Size::kChar},
    {u"h", Size::kShort},
    {u"ll", Size::kLongLong},
    {u"l", Size::kLong32},
    {u"w", Size::kWide},
    {u"L", Size::kLongDouble},
    {u"j", Size::kLongLong},  // intmax_t: 64 bits on every Windows target, whatever the pointer size
    {u"z", Size::kPointerSized},
    {u"t", Size::kPointerSized},
    {u"I64", Size::kLongLong},
    {u"I32", Size::kLong32},
    {u"I", Size::kPointerSized},
};

void ReadSize(const WCHAR*& p, Spec& spec) {
  const auto* prefix = extinfo::platform::TakeSizePrefix(p, kSizePrefixes);
  if (prefix == nullptr) return;
  spec.size = prefix->size;
  if (prefix->letters[0] == u'h') spec.narrowPrefix = true;
}

// Formats the whole text into `sink`; false for a format the runtime refuses.
bool FormatInto(Sink& sink, const WCHAR* format, Arguments& args) {
  for (const WCHAR* p = format; *p != 0;) {
    if (*p != u'%') {
      sink.Put(*p++);
      continue;
    }
    ++p;
    if (*p == u'%') {
      sink.Put(u'%');
      ++p;
      continue;
    }

    Spec spec;
    for (;; ++p) {
      if (*p == u'-') spec.left = true;
      else if (*p == u'+') spec.plus = true;
      else if (*p == u' ') spec.blank = true;
      else if (*p == u'#') spec.alternate = true;
      else if (*p == u'0') spec.zero = true;
      else break;
    }
    if (*p == u'*') {
      ++p;
      const int width = va_arg(args.list, int);
      if (width < 0) {
        spec.left = true;
        spec.width = static_cast<std::size_t>(-static_cast<LONGLONG>(width));
      } else {
        spec.width = static_cast<std::size_t>(width);
      }
    } else if (!ReadNumber(p, spec.width)) {
      return false;
    }
    if (*p == u'.') {
      ++p;
      spec.hasPrecision = true;
      if (*p == u'*') {
        ++p;
        const int precision = va_arg(args.list, int);
        spec.hasPrecision = precision >= 0;
        spec.precision = precision >= 0 ? static_cast<std::size_t>(precision) : 0;
      } else if (!ReadNumber(p, spec.precision)) {
        return false;
      }
    }
    ReadSize(p, spec);

    const WCHAR conversion = *p;
    if (conversion == 0) return false;
    ++p;
    const WCHAR charPad = spec.zero && !spec.left ? u'0' : u' ';
    switch (conversion) {
      case u'd':
      case u'i': {
        const LONGLONG value = FetchSigned(args, spec.size);
        const bool negative = value < 0;
        const ULONGLONG magnitude =
            negative ? ULONGLONG{0} - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
        FormatInteger(sink, spec, magnitude, negative, true, 10, false);
        break;
      }
      case u'u':
        FormatInteger(sink, spec, FetchUnsigned(args, spec.size), false, false, 10, false);
        break;
      case u'o':
        FormatInteger(sink, spec, FetchUnsigned(args, spec.size), false, false, 8, false);
        break;
      case u'x':
      case u'X':
        FormatInteger(sink, spec, FetchUnsigned(args, spec.size), false, false, 16, conversion == u'X');
        break;
      case u'p': {
        // 16 upper-case digits, the width of a pointer here; flags other than - and width unused.
        Spec pointer;
        pointer.left = spec.left;
        pointer.width = spec.width;
        pointer.hasPrecision = true;
        pointer.precision = 2 * sizeof(void*);
        const auto value = reinterpret_cast<std::uintptr_t>(va_arg(args.list, void*));
        FormatInteger(sink, pointer, value, false, false, 16, true);
        break;
      }
      case u'c':
      case u'C': {
        const bool narrow = conversion == u'C' ? spec.size != Size::kLong32 && spec.size != Size::kWide
                                               : spec.narrowPrefix;
        const unsigned int raw = va_arg(args.list, unsigned int);
        const WCHAR ch = narrow ? static_cast<WCHAR>(raw & 0xFFu) : static_cast<WCHAR>(raw & 0xFFFFu);
        Padded(sink, spec, 1, charPad, [&] { sink.Put(ch); });
        break;
      }
      case u's':
      case u'S': {
        const bool narrow = conversion == u'S' ? spec.size != Size::kLong32 && spec.size != Size::kWide
                                               : spec.narrowPrefix;
        const void* text = va_arg(args.list, const void*);
        if (narrow)
          FormatNarrowString(sink, spec, static_cast<const char*>(text), charPad);
        else
          FormatWideString(sink, spec, static_cast<const WCHAR*>(text), charPad);
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A': {
        const double value = va_arg(args.list, double);
        if (!FormatFloat(sink, spec, value, static_cast<char>(conversion))) return false;
        break;
      }
      default:
        // %n is refused, as the runtime refuses it; so is every conversion it does not know.
        return false;
    }
  }
  return true;
}

// Formats into `buffer` (capacity characters, terminator not included); the full length, or
// -1 for a refused format or a length beyond int.
LONGLONG Run(WCHAR* buffer, std::size_t capacity, const WCHAR* format, va_list args) {
  Sink sink(buffer, capacity);
  Arguments copy;
  va_copy(copy.list, args);
  const bool ok = FormatInto(sink, format, copy);
  va_end(copy.list);
  if (!ok) return -1;
  if (sink.Total() > INT_MAX) return -2;
  return static_cast<LONGLONG>(sink.Total());
}

// A refused call: the buffer, where there is one, holds the empty text; errno says why.
int Refused(WCHAR* emptied, int error) {
  if (emptied != nullptr) emptied[0] = 0;
  errno = error;
  return -1;
}

}  // namespace

int _vsnwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format,
                  va_list args) {
  if (buffer == nullptr) return sizeOfBuffer == 0 && count == 0 ? 0 : Refused(nullptr, EINVAL);
  if (sizeOfBuffer == 0) return Refused(nullptr, EINVAL);
  if (format == nullptr) return Refused(buffer, EINVAL);
  // Characters that may be stored; buffer[limit] always stays free for the terminator.
  const bool truncate = count == _TRUNCATE || count < sizeOfBuffer;
  const std::size_t limit = count < sizeOfBuffer ? count : sizeOfBuffer - 1;
  const LONGLONG length = Run(buffer, limit, format, args);
  if (length == -1) return Refused(buffer, EINVAL);
  if (length >= 0 && static_cast<std::size_t>(length) <= limit) {
    buffer[length] = 0;
    return static_cast<int>(length);
  }
  if (truncate) {
    buffer[limit] = 0;
    return -1;
  }
  return Refused(buffer, ERANGE);
}

int _snwprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, std::size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vsnwprintf_s(buffer, sizeOfBuffer, count, format, args);
  va_end(args);
  return result;
}

int vswprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, va_list args) {
  if (buffer == nullptr || sizeOfBuffer == 0) return Refused(nullptr, EINVAL);
  if (format == nullptr) return Refused(buffer, EINVAL);
  const std::size_t limit = sizeOfBuffer - 1;
  const LONGLONG length = Run(buffer, limit, format, args);
  if (length >= 0 && static_cast<std::size_t>(length) <= limit) {
    buffer[length] = 0;
    return static_cast<int>(length);
  }
  return Refused(buffer, length == -1 ? EINVAL : ERANGE);
}

int swprintf_s(WCHAR* buffer, std::size_t sizeOfBuffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf_s(buffer, sizeOfBuffer, format, args);
  va_end(args);
  return result;
}

int _vscwprintf(const WCHAR* format, va_list args) {
  if (format == nullptr) {
    errno = EINVAL;
    return -1;
  }
  const LONGLONG length = Run(nullptr, 0, format, args);
  if (length < 0) {
    errno = length == -1 ? EINVAL : ERANGE;
    return -1;
  }
  return static_cast<int>(length);
}

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = _vscwprintf(format, args);
  va_end(args);
  return result;
}
