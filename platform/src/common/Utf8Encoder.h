#pragma once
// The UTF-8 form of one code point, for the code-page conversions and the file-name conversion.

#include <cstdint>

namespace extinfo::platform {

// Hands the 1 to 4 bytes of `code` (at most U+10FFFF) to `put`, one at a time. Surrogate
// values get their three-byte form: the file-name conversion writes unpaired surrogates so.
template <class Put>
void EncodeUtf8(std::uint32_t code, Put&& put) {
  if (code < 0x80) {
    put(static_cast<char>(code));
  } else if (code < 0x800) {
    put(static_cast<char>(0xC0 | (code >> 6)));
    put(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    put(static_cast<char>(0xE0 | (code >> 12)));
    put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    put(static_cast<char>(0xF0 | (code >> 18)));
    put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    put(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace extinfo::platform
