#include "config/InstallationFile.h"

#include "foundation/FileEx.h"

bool ReadInstallationFile(const TStringEx& path, std::vector<unsigned char>& bytes) {
  bytes.clear();
  TFileEx file;
  if (!file.OpenExisting(path, false)) return false;
  ULONGLONG size = 0;
  if (!file.GetSize(&size) || size > kInstallationFileCap) return false;
  // One byte of room beyond the file, for the terminator a reader of text puts after it.
  bytes.reserve(static_cast<std::size_t>(size) + 1);
  bytes.resize(static_cast<std::size_t>(size));
  DWORD total = 0;
  while (total < size) {
    DWORD read = 0;
    if (!file.Read(bytes.data() + total, static_cast<DWORD>(size) - total, read)) {
      bytes.clear();
      return false;
    }
    if (read == 0) break;  // the file shrank meanwhile: what it still had
    total += read;
  }
  bytes.resize(total);
  return true;
}
