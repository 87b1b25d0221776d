#include "foundation/FileEx.h"

#include <limits>
#include <utility>

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"

namespace {

// The modes' share rules: every mode reads and lets others read; only the opens of existing
// files let others write.
constexpr DWORD ShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD ReadWrite = GENERIC_READ | GENERIC_WRITE;

// A failed call: `error` becomes the thread's last error.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

LARGE_INTEGER Distance(LONGLONG value) {
  LARGE_INTEGER distance{};
  distance.QuadPart = value;
  return distance;
}

// Where `origin` starts, without moving the position.
bool SeekBase(HANDLE file, DWORD origin, LONGLONG& base) {
  LARGE_INTEGER value{};
  switch (origin) {
    case TFileEx::SeekBegin:
      base = 0;
      return true;
    case TFileEx::SeekCurrent:
      if (!SetFilePointerEx(file, Distance(0), &value, FILE_CURRENT)) return false;
      break;
    case TFileEx::SeekEnd:
      if (!GetFileSizeEx(file, &value)) return false;
      break;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  base = value.QuadPart;
  return true;
}

// Moves to `origin` + `distance`. A position before the start fails with ERROR_NEGATIVE_SEEK
// and one past `largest` with ERROR_INVALID_PARAMETER; neither moves the position. The target
// is worked out here, so that a sum past the largest LONGLONG is refused the same way on every
// system (Windows itself would wrap it round and call it a negative seek).
bool SeekTo(HANDLE file, LONGLONG distance, DWORD origin, LONGLONG largest) {
  LONGLONG base = 0;
  if (!SeekBase(file, origin, base)) return false;
  // base >= 0, so only a positive distance can overflow.
  if (distance > 0 && base > std::numeric_limits<LONGLONG>::max() - distance) return Fail(ERROR_INVALID_PARAMETER);
  const LONGLONG target = base + distance;
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  if (target > largest) return Fail(ERROR_INVALID_PARAMETER);
  return SetFilePointerEx(file, Distance(target), nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

TFileEx::~TFileEx() { TFileEx::Close(); }

bool TFileEx::OpenHandle(const TStringEx& filePath, DWORD access, DWORD share, DWORD disposition) {
#if defined(EXTINFO_FAULT_INJECTION)
  // A planned failure of the test build, before anything happens to the file.
  if (const DWORD fault = TakePlatformFault(PlatformFaultFileOpen); fault != ERROR_SUCCESS) return Fail(fault);
#endif
  // The last error stays as the open left it (ERROR_ALREADY_EXISTS when an open-or-create found
  // the file): the holder is empty here, so taking the result closes nothing.
  handle.reset(CreateFileW(filePath.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(handle);
}

bool TFileEx::OpenExisting(const TStringEx& filePath, bool writable) {
  // No system call is made for a refusal of the object's own, so the last error stays.
  if (handle) return false;
  if (!OpenHandle(filePath, writable ? ReadWrite : GENERIC_READ, ShareReadWrite, OPEN_EXISTING)) return false;
  path = filePath;
  return true;
}

bool TFileEx::OpenExisting(const TStringEx& filePath) { return OpenExisting(filePath, false); }

bool TFileEx::OpenExisting() {
  TStringEx stored(path);
  return OpenExisting(stored);
}

bool TFileEx::Open(const TStringEx& filePath, bool write, bool truncate) {
  // Refusals of the object's own make no system call and leave the last error as it was.
  if (handle) return false;
  if (filePath.IsEmpty()) {
    isOpen = FALSE;
    return false;
  }
  const DWORD disposition = !write ? CREATE_NEW : truncate ? CREATE_ALWAYS : OPEN_ALWAYS;
  bool opened = OpenHandle(filePath, ReadWrite, FILE_SHARE_READ, disposition);
  // Appending starts at the end; moving there keeps the open's last error on success.
  if (opened && disposition == OPEN_ALWAYS && !SetFilePointerEx(handle.get(), Distance(0), nullptr, FILE_END)) {
    handle.reset();
    opened = false;
  }
  isOpen = opened ? TRUE : FALSE;
  if (opened) path = filePath;
  return opened;
}

bool TFileEx::Reopen(bool write, bool truncate) {
  TStringEx stored(path);
  return Open(stored, write, truncate);
}

bool TFileEx::Close() {
  isOpen = FALSE;
  if (!handle) return false;
  // The handle is gone whatever closing reports.
  return CloseHandle(handle.release()) != FALSE;
}

bool TFileEx::Read(void* buffer, DWORD size, DWORD& bytesRead) {
  bytesRead = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (size == 0) return true;
  if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  auto* cursor = static_cast<BYTE*>(buffer);
  // ReadFile gives a file's whole request unless the end comes first; reading on until it
  // answers 0 bytes keeps the promise for a device too.
  while (bytesRead < size) {
    DWORD got = 0;
    const BOOL ok = ReadFile(handle.get(), cursor + bytesRead, size - bytesRead, &got, nullptr);
    bytesRead += got;
    if (!ok) return false;
    if (got == 0) break;  // end of file: success with what was read
  }
  return true;
}

bool TFileEx::Write(const void* buffer, DWORD size, DWORD& bytesWritten) {
  bytesWritten = 0;
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (size == 0) return true;
  if (buffer == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  const auto* cursor = static_cast<const BYTE*>(buffer);
  while (bytesWritten < size) {
    DWORD put = 0;
    // A handle opened read only is refused with access denied.
    const BOOL ok = WriteFile(handle.get(), cursor + bytesWritten, size - bytesWritten, &put, nullptr);
    bytesWritten += put;
    if (!ok) return false;
    if (put == 0) return Fail(ERROR_WRITE_FAULT);
  }
  return true;
}

bool TFileEx::Flush() {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  return FlushFileBuffers(handle.get()) != FALSE;
}

bool TFileEx::Seek(LONGLONG distance, DWORD origin) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  return SeekTo(handle.get(), distance, origin, std::numeric_limits<LONGLONG>::max());
}

bool TFileEx::Seek32(LONG distance, DWORD origin) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  // The 32-bit form fails when the new position does not fit in 32 bits.
  return SeekTo(handle.get(), static_cast<LONGLONG>(distance), origin, 0xFFFFFFFFLL);
}

bool TFileEx::GetPosition(LONGLONG* position) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (position == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LARGE_INTEGER current{};
  if (!SetFilePointerEx(handle.get(), Distance(0), &current, FILE_CURRENT)) return false;
  *position = current.QuadPart;
  return true;
}

bool TFileEx::GetSize(ULONGLONG* size) {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  if (size == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(handle.get(), &value)) return false;
  *size = static_cast<ULONGLONG>(value.QuadPart);
  return true;
}

bool TFileEx::GetPosition32(INT* position) {
  if (position == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LONGLONG current = 0;
  if (!GetPosition(&current)) return false;
  if (current > std::numeric_limits<INT>::max()) return Fail(ERROR_ARITHMETIC_OVERFLOW);
  *position = static_cast<INT>(current);
  return true;
}

bool TFileEx::Truncate() {
  if (!handle) return Fail(ERROR_INVALID_HANDLE);
  // SetEndOfFile ends the file at the current position.
  return SetEndOfFile(handle.get()) != FALSE;
}
