// Windows libraries are the modules whose file names end in ".dll", in any case.

#include "platform/ToolHelp.h"

#include <string_view>

#include "platform/WideRuntime.h"

bool IsLibraryModuleName(LPCWSTR fileName) {
  if (fileName == nullptr) return false;
  constexpr std::size_t kExtensionLength = 4;  // ".dll"
  const std::size_t length = std::u16string_view(fileName).size();
  return length > kExtensionLength && _wcsicmp(fileName + length - kExtensionLength, u".dll") == 0;
}
