#include "manager/KeyFileAccess.h"

#include "platform/Files.h"

HANDLE OpenKeyFile(const TStringEx& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  // A device or a pipe under the key file's name is no key file.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}
