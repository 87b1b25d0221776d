/*
 * Reads numbers and booleans from parser text and formats values back into wide text. The integer
 * readers share SkipSpaceAndSign, then add up digits until the first other character, and differ
 * on overflow: two saturate and StrictUInt32 throws.
 */
#include "xml/XmlStrings.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace xmlstrings {
namespace {

struct NumberStart {
  std::size_t digits;  // index of the first digit
  bool negative;
};

// " -7x" gives digits 2 and negative true. `digits` may equal text.size() or point at a non-digit,
// so callers check for both.
NumberStart SkipSpaceAndSign(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= 0x09 && text[i] <= 0x0D))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  return {i, negative};
}

bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

}  // namespace

int LeadingInt(std::u16string_view text) {
  const NumberStart start = SkipSpaceAndSign(text);
  // Accumulate the magnitude, saturating once it passes what an int can hold.
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  long long magnitude = 0;
  for (std::size_t i = start.digits; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + (text[i] - u'0');
    // Clamping in each round keeps the long long from overflowing however many digits follow. The
    // limit is one above the int maximum so that -2147483648 is still reached exactly, while
    // 2147483648 becomes 2147483647.
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (start.negative) return static_cast<int>(-magnitude);
  return magnitude >= kLimit ? std::numeric_limits<int>::max() : static_cast<int>(magnitude);
}

ULONGLONG LeadingUInt64(std::u16string_view text) {
  const NumberStart start = SkipSpaceAndSign(text);
  ULONGLONG value = 0;
  for (std::size_t i = start.digits; i < text.size() && IsDigit(text[i]); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - u'0');
    // Tests whether value * 10 + digit would pass the maximum without computing it, as it could
    // wrap. After 1844674407370955161 a 5 is accepted and a 6 saturates, whatever the sign.
    if (value > (std::numeric_limits<ULONGLONG>::max() - digit) / 10) {
      return std::numeric_limits<ULONGLONG>::max();
    }
    value = value * 10 + digit;
  }
  return start.negative ? 0 - value : value;
}

ULONG StrictUInt32(std::u16string_view text) {
  const NumberStart start = SkipSpaceAndSign(text);
  if (start.digits >= text.size() || !IsDigit(text[start.digits])) {
    throw std::invalid_argument("invalid stoul argument");
  }
  unsigned long long magnitude = 0;
  for (std::size_t i = start.digits; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - u'0');
    // Checked after each digit, so the 64-bit magnitude cannot wrap: 4294967295 passes, 4294967296
    // throws.
    if (magnitude > 0xFFFFFFFFull) throw std::out_of_range("stoul argument out of range");
  }
  // As the runtime's unsigned conversion does, a minus sign negates within 32 bits.
  const ULONG value = static_cast<ULONG>(magnitude);
  return start.negative ? 0u - value : value;
}

double LeadingDouble(std::u16string_view text) {
  // The conversion sees the text as far as it is ASCII; no digit of a number is beyond.
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t ch : text) {
    if (ch == 0 || ch >= 0x80) break;
    narrow.push_back(static_cast<char>(ch));
  }
  return std::strtod(narrow.c_str(), nullptr);
}

int BoolValue(std::u16string_view text) {
  // Only the text is lowered, so `word` must be given in lower case. Nothing is trimmed: " true"
  // gives -1.
  auto equalsNoCase = [text](std::u16string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char16_t ch = text[i];
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
      if (ch != word[i]) return false;
    }
    return true;
  };
  if (equalsNoCase(u"true")) return 1;
  if (equalsNoCase(u"false")) return 0;
  return -1;
}

std::u16string FormatAscii(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::u16string text;
  if (length < 0) return text;
  // vsnprintf returns the length without the terminator, so 511 characters still fit and 512 take
  // the second pass.
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    text.assign(buffer, buffer + length);
    return text;
  }
  // A long double value: format again into a buffer of the exact size.
  std::string large(static_cast<std::size_t>(length) + 1, '\0');
  // The first vsnprintf used up `args`, so it is started again.
  va_start(args, format);
  std::vsnprintf(large.data(), large.size(), format, args);
  va_end(args);
  text.assign(large.begin(), large.begin() + length);
  return text;
}

}  // namespace xmlstrings
