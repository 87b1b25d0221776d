#include "Text.h"

#include <cstdint>

namespace extinfo {

std::string Utf8(std::u16string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

std::string Utf8(BSTR text) {
  return text == nullptr ? std::string() : Utf8(std::u16string_view(text, SysStringLen(text)));
}

namespace {

// Returns 0 on failure. Empty input returns 1 because the system call rejects a length of zero,
// which would look like an error. It fills the caller's string in place, so the storage
// ReadPassword reserves beforehand is the one used.
int ToUtf16(std::string_view bytes, DWORD flags, std::u16string& text) {
  text.clear();
  if (bytes.empty()) return 1;
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(CP_UTF8, flags, bytes.data(), length, nullptr, 0);
  if (needed <= 0) return 0;
  text.resize(static_cast<std::size_t>(needed));
  return MultiByteToWideChar(CP_UTF8, flags, bytes.data(), length, text.data(), needed);
}

}  // namespace

bool Utf16FromUtf8(std::string_view bytes, std::u16string& text) {
  if (ToUtf16(bytes, MB_ERR_INVALID_CHARS, text) > 0) return true;
  text.clear();
  return false;
}

// The lenient counterpart of Utf16FromUtf8: without the flag, invalid bytes do not make the
// conversion fail.
std::u16string Utf16(std::string_view bytes) {
  std::u16string text;
  ToUtf16(bytes, 0, text);
  return text;
}

namespace {

// Characters a terminal shows two columns wide: the East Asian wide and full-width blocks.
bool IsWide(std::uint32_t code) {
  return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
         (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
         (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
         (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
         (code >= 0x20000 && code <= 0x3FFFD);
}

}  // namespace

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte: E4 B8 AD has length 3, so E4 & 0F = 4, and
    // the two following bytes make it 0x4E2D, which is two columns wide.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    // The bound on i + k keeps a sequence cut off at the end of the text from being read past it.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    width += IsWide(code) ? 2 : 1;
    i += length;
  }
  return width;
}

std::string Counted(std::size_t count, const std::string& noun, const std::string& plural) {
  return std::to_string(count) + " " + (count == 1 ? noun : plural.empty() ? noun + "s" : plural);
}

std::string JsonKey(std::string_view name) {
  std::string key(name);
  if (!key.empty() && key[0] >= 'A' && key[0] <= 'Z') key[0] = static_cast<char>(key[0] - 'A' + 'a');
  return key;
}

}  // namespace extinfo
