// GetFullPathNameW on the POSIX working folder.

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "platform/FileNames.h"
#include "platform/Files.h"

namespace {

// "/a/./b/../c//d" -> "/a/c/d"; a trailing separator is kept.
std::string Resolved(const std::string& absolute) {
  std::vector<std::string> parts;
  std::size_t start = 1;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  const bool trailing = absolute.ends_with('/');
  return trailing ? out + "/" : out;
}

}  // namespace

extern "C" DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                         LPWSTR* lpFilePart) {
  if (lpFilePart != nullptr) *lpFilePart = nullptr;
  if (lpFileName == nullptr || lpFileName[0] == 0) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::string name = FileNameToNative(std::u16string_view(lpFileName));
  if (name[0] != '/') {
    char* folder = ::getcwd(nullptr, 0);
    if (folder == nullptr) {
      SetLastErrorFromErrno();
      return 0;
    }
    name = std::string(folder) + "/" + name;
    std::free(folder);
  }
  const std::u16string full = FileNameFromNative(Resolved(name));
  if (full.size() + 1 > nBufferLength || lpBuffer == nullptr) return static_cast<DWORD>(full.size() + 1);
  full.copy(lpBuffer, full.size());
  lpBuffer[full.size()] = 0;
  const std::size_t slash = full.rfind(u'/');
  if (lpFilePart != nullptr && slash + 1 < full.size()) *lpFilePart = lpBuffer + slash + 1;
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}
