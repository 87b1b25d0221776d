#pragma once
// Conversions between the wrappers' strings and the parser's, and the number texts the
// accessors read and write. Internal to the XML layer.

#include <string>
#include <string_view>

#include "foundation/StringEx.h"
#include "platform/Types.h"

namespace xmlstrings {

// A terminated wide string as a view; null is the empty text.
inline std::u16string_view View(const WCHAR* text) {
  return text == nullptr ? std::u16string_view{} : std::u16string_view(text);
}
inline void Assign(TStringEx& out, std::u16string_view text) {
  out.Assign(text.data(), static_cast<int>(text.size()));
}
inline void Append(TStringEx& out, std::u16string_view text) {
  out.Append(text.data(), static_cast<int>(text.size()));
}

// Leading decimal integer after optional whitespace and sign, 0 when there is none; values
// beyond the range saturate (the runtime's wide-to-integer conversion).
int LeadingInt(std::u16string_view text);
// Unsigned 64-bit decimal with the same prefix rules; a minus sign negates modulo 2^64,
// overflow saturates.
ULONGLONG LeadingUInt64(std::u16string_view text);
// Unsigned 32-bit decimal: throws std::invalid_argument("invalid stoul argument") when no
// number starts the text, std::out_of_range("stoul argument out of range") beyond 32 bits.
ULONG StrictUInt32(std::u16string_view text);
// Decimal floating point of the longest valid prefix; 0 when there is none.
double LeadingDouble(std::u16string_view text);
// "true" -> 1, "false" -> 0 in any case; -1 otherwise.
int BoolValue(std::u16string_view text);

// printf into wide text (ASCII-only results).
std::u16string FormatAscii(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace xmlstrings
