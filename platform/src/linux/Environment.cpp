/*
 * Replaces %NAME% references in UTF-16 text with environment values; the Win32-style wrapper turns
 * exceptions into error codes and copies the result out only when it fits whole.
 */
#include "platform/Environment.h"

#include <cstdlib>
#include <limits>

#include "platform/Errors.h"
#include "platform/FileNames.h"

std::u16string ExpandEnvironmentText(std::u16string_view text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find(u'%', i);
    const std::size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::string name = FileNameToNative(text.substr(open + 1, close - open - 1));
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value != nullptr) {
      // The value goes straight to the output, so any '%' inside it is not expanded again.
      out += FileNameFromNative(value);
      i = close + 1;
    } else {
      out.append(text.substr(open, close - open));  // keep "%NAME" and look again from the second '%'
      // With only B set, to x, "%A%B%" gives "%Ax": the '%' that ended A starts B.
      i = close;
    }
  }
  return out;
}

DWORD ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize) {
  if (lpSrc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string expanded;
  try {
    expanded = ExpandEnvironmentText(lpSrc);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // Keeps the + 1 below from wrapping the DWORD to 0.
  if (expanded.size() >= std::numeric_limits<DWORD>::max()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
  // Counts the terminator: "ab" needs 3, so nSize 2 returns 3 and leaves lpDst untouched.
  if (lpDst == nullptr || needed > nSize) return needed;
  expanded.copy(lpDst, expanded.size());
  lpDst[expanded.size()] = u'\0';
  return needed;
}
