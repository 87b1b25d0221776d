#include "Text.h"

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

std::u16string Utf16(std::string_view bytes) {
  std::u16string text;
  ToUtf16(bytes, 0, text);
  return text;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;  // every byte that starts a code point
  return width;
}

}  // namespace extinfo
