// File-name and UTF-8 conversions on arbitrary bytes: bytes -> UTF-16 -> bytes gives the same
// bytes, and the code-page functions' size queries match the conversions they size.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/FileNames.h"
#include "platform/TextConversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string name = FileNameFromNative(bytes);
  if (FileNameToNative(name) != bytes) std::abort();
  if (FileNameFromNative(FileNameToNative(name)) != name) std::abort();
  if (size == 0 || size > 1 << 16) return 0;

  for (const UINT page : {CP_UTF8, CP_ACP}) {
    const int needed = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(size), nullptr, 0);
    if (needed <= 0) std::abort();
    std::u16string wide(static_cast<std::size_t>(needed), u'\0');
    if (MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(size), wide.data(), needed) != needed)
      std::abort();
    if (needed > 1 && MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(size), wide.data(), needed - 1) != 0)
      std::abort();
    const int narrowNeeded =
        WideCharToMultiByte(page, 0, wide.data(), needed, nullptr, 0, nullptr, nullptr);
    if (narrowNeeded <= 0) std::abort();
    std::string narrow(static_cast<std::size_t>(narrowNeeded), '\0');
    if (WideCharToMultiByte(page, 0, wide.data(), needed, narrow.data(), narrowNeeded, nullptr, nullptr) !=
        narrowNeeded)
      std::abort();
    // Windows-1252 maps every byte, so its text comes back whole.
    if (page == CP_ACP && narrow != bytes) std::abort();
  }
  return 0;
}
