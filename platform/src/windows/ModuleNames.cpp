// Windows libraries are the modules whose file names end in ".dll", in any case.

#include "platform/ToolHelp.h"

#include <string_view>

bool IsLibraryModuleName(LPCWSTR fileName) {
  if (fileName == nullptr) return false;
  const std::u16string_view name(fileName);
  if (name.size() <= 4) return false;
  const std::u16string_view extension = name.substr(name.size() - 4);
  constexpr std::u16string_view kDll = u".dll";
  for (std::size_t i = 0; i < kDll.size(); ++i) {
    const char16_t c = extension[i] >= u'A' && extension[i] <= u'Z' ? static_cast<char16_t>(extension[i] + 32) : extension[i];
    if (c != kDll[i]) return false;
  }
  return true;
}
