#pragma once
// The value of one hexadecimal digit, for every layer that reads hexadecimal text (GUID texts,
// registry scripts, character references, identifiers written out in the code).

#include <cstdint>

// 0..15 for '0'-'9', 'a'-'f' and 'A'-'F' in any character type; -1 for every other value.
template <class Char>
constexpr int HexDigitValue(Char ch) {
  const auto code = static_cast<std::uint32_t>(ch);
  if (code >= '0' && code <= '9') return static_cast<int>(code - '0');
  if (code >= 'a' && code <= 'f') return static_cast<int>(code - 'a' + 10);
  if (code >= 'A' && code <= 'F') return static_cast<int>(code - 'A' + 10);
  return -1;
}
