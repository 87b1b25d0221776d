// Files that hold secrets, opened only when nobody but the caller and root can have put them
// there: the rule the registry store applies to its own file, applied to the resolved path.

#include "platform/TrustedFiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "TrustRule.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"

namespace {

struct FreeResolved {
  void operator()(char* path) const noexcept { std::free(path); }
};

// The identity GetFileInformationByHandle gives the file of `info`.
bool IsSameFile(const struct stat& info, const BY_HANDLE_FILE_INFORMATION& opened) {
  const auto device = static_cast<ULONGLONG>(info.st_dev);
  const auto inode = static_cast<ULONGLONG>(info.st_ino);
  return opened.dwVolumeSerialNumber == static_cast<DWORD>(device ^ (device >> 32)) &&
         opened.nFileIndexHigh == static_cast<DWORD>(inode >> 32) &&
         opened.nFileIndexLow == static_cast<DWORD>(inode & 0xFFFFFFFFu);
}

HANDLE Refuse(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE OpenTrusted(LPCWSTR lpFileName) {
  const std::string native = FileNameToNative(lpFileName);
  if (native.empty()) return Refuse(ERROR_PATH_NOT_FOUND);
  // Every link resolved, so that what is checked below is the file itself and its own folder,
  // not a link and the folder that happens to hold the link.
  const std::unique_ptr<char, FreeResolved> resolved(::realpath(native.c_str(), nullptr));
  if (!resolved) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  const std::string path(resolved.get());
  struct stat file {};
  if (::stat(path.c_str(), &file) != 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISREG(file.st_mode) || !platform_linux::IsTrustedByOwnerAndMode(file)) return Refuse(ERROR_ACCESS_DENIED);
  struct stat folder {};
  if (::stat(platform_linux::HoldingFolder(path).c_str(), &folder) != 0) {
    SetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  if (!platform_linux::IsTrustedByOwnerAndMode(folder)) return Refuse(ERROR_ACCESS_DENIED);

  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return handle;
  // A file put in the checked one's place between the check and the open is not the one checked.
  BY_HANDLE_FILE_INFORMATION opened{};
  if (!GetFileInformationByHandle(handle, &opened) || !IsSameFile(file, opened)) {
    CloseHandle(handle);
    return Refuse(ERROR_ACCESS_DENIED);
  }
  return handle;
}

}  // namespace

extern "C" HANDLE WINAPI OpenTrustedFileW(LPCWSTR lpFileName) {
  if (lpFileName == nullptr) return Refuse(ERROR_INVALID_PARAMETER);
  try {
    return OpenTrusted(lpFileName);
  } catch (const std::bad_alloc&) {
    return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  }
}
