#include "foundation/FileEx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "platform/AllocationFaults.h"
#include "platform/Errors.h"
#include "platform/FileNames.h"

namespace {

// --- errors --------------------------------------------------------------------------------

// Windows reports writing through a read-only handle, and opening a folder as a file, as
// access denied, and a file that a create-new open finds as ERROR_FILE_EXISTS.
DWORD Win32ErrorOf(int error) {
  if (error == EBADF || error == EISDIR) return ERROR_ACCESS_DENIED;
  if (error == EEXIST) return ERROR_FILE_EXISTS;
  return Win32ErrorFromErrno(error);
}

void SetLastErrorFromErrnoValue() { SetLastError(Win32ErrorOf(errno)); }

// A missing file is ERROR_FILE_NOT_FOUND when its folder exists and ERROR_PATH_NOT_FOUND when
// the folder is missing too, as Windows tells the two apart.
void SetOpenError(int error, const std::string& systemPath) {
  if (error != ENOENT) {
    SetLastError(Win32ErrorOf(error));
    return;
  }
  std::string::size_type slash = systemPath.find_last_of('/');
  if (slash == std::string::npos || slash == 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return;
  }
  struct stat folder {};
  bool folderExists = ::stat(systemPath.substr(0, slash).c_str(), &folder) == 0 && S_ISDIR(folder.st_mode);
  SetLastError(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// --- share modes ---------------------------------------------------------------------------
//
// Each open announces itself with a shared lock on one marker byte per fact, far past any real
// data (open file description locks: per open, released when the descriptor closes, and
// conflicting between two opens of the same process too):
//
//   byte             | held (shared) by
//   -----------------+--------------------------------------
//   WriterMarker     | every open with write access
//   DenyWriteMarker  | every open that does not share write
//
// After announcing, an open asks whether an exclusive lock on the marker it must not meet
// would conflict. Two opens that race both see each other and both fail, never both succeed.

constexpr off_t WriterMarker = std::numeric_limits<off_t>::max() - 16;
constexpr off_t DenyWriteMarker = std::numeric_limits<off_t>::max() - 15;

enum class ShareCheck { Granted, Violation, Unsupported };

ShareCheck LockMarker(int fd, off_t marker, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return ShareCheck::Granted;
  return (errno == EAGAIN || errno == EACCES) ? ShareCheck::Violation : ShareCheck::Unsupported;
}

// Whether another open holds `marker`.
ShareCheck MarkerHeldByOthers(int fd, off_t marker) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return ShareCheck::Unsupported;
  return lock.l_type == F_UNLCK ? ShareCheck::Granted : ShareCheck::Violation;
}

// Announces this open and checks it against the others. A file system without these locks
// cannot express sharing; the open goes ahead there, as on POSIX generally.
bool ApplyShareMode(int fd, bool writeAccess, bool shareWrite) {
  ShareCheck result = ShareCheck::Granted;
  if (writeAccess) result = LockMarker(fd, WriterMarker, F_RDLCK);
  if (result == ShareCheck::Granted && !shareWrite) result = LockMarker(fd, DenyWriteMarker, F_RDLCK);
  if (result == ShareCheck::Granted && writeAccess) result = MarkerHeldByOthers(fd, DenyWriteMarker);
  if (result == ShareCheck::Granted && !shareWrite) result = MarkerHeldByOthers(fd, WriterMarker);
  return result != ShareCheck::Violation;
}

// --- descriptor helpers --------------------------------------------------------------------

int OpenRetrying(const char* systemPath, int flags) {
  int fd;
  do {
    fd = ::open(systemPath, flags | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens, telling for an open-or-create whether the file was there already (Windows then
// reports ERROR_ALREADY_EXISTS on success): create exclusively first, else open the existing
// file. A name that exists but cannot be opened without creating (a dangling symbolic link,
// or a file removed in between) gets the plain open-or-create in the end.
int OpenNoting(const char* systemPath, int flags, bool& existed) {
  existed = false;
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) != 0) return OpenRetrying(systemPath, flags);
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = OpenRetrying(systemPath, flags | O_EXCL);
    if (fd >= 0 || errno != EEXIST) return fd;
    fd = OpenRetrying(systemPath, flags & ~O_CREAT);
    if (fd >= 0) {
      existed = true;
      return fd;
    }
    if (errno != ENOENT) return fd;
  }
  return OpenRetrying(systemPath, flags);
}

// Windows flushes and ends a file only through a handle with write access, and refuses the
// others with access denied; fsync accepts any descriptor and ftruncate answers EINVAL.
bool RefuseWithoutWriteAccess(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) {
    SetLastErrorFromErrnoValue();
    return true;
  }
  if ((flags & O_ACCMODE) != O_RDONLY) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

// Where `origin` starts on `fd`, without moving the position (Windows leaves it where it was
// when a seek fails, so the end is taken from the file's size, not by seeking there).
bool SeekBase(int fd, DWORD origin, LONGLONG& base) {
  switch (origin) {
    case TFileEx::SeekBegin:
      base = 0;
      return true;
    case TFileEx::SeekCurrent: {
      off_t current = ::lseek(fd, 0, SEEK_CUR);
      if (current < 0) break;
      base = current;
      return true;
    }
    case TFileEx::SeekEnd: {
      struct stat status {};
      if (::fstat(fd, &status) != 0) break;
      if (S_ISREG(status.st_mode)) {
        base = status.st_size;
        return true;
      }
      // Not a plain file: ask the system for its end and go back.
      off_t current = ::lseek(fd, 0, SEEK_CUR);
      off_t end = current < 0 ? -1 : ::lseek(fd, 0, SEEK_END);
      if (end < 0) break;
      if (::lseek(fd, current, SEEK_SET) < 0) break;
      base = end;
      return true;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
  }
  SetLastErrorFromErrnoValue();
  return false;
}

// Moves to `origin` + `distance`. A position before the start fails with ERROR_NEGATIVE_SEEK
// and one past `largest` with ERROR_INVALID_PARAMETER; neither moves the position.
bool SeekTo(int fd, LONGLONG distance, DWORD origin, LONGLONG largest) {
  LONGLONG base = 0;
  if (!SeekBase(fd, origin, base)) return false;
  // base >= 0, so only a positive distance can overflow.
  if (distance > 0 && base > std::numeric_limits<LONGLONG>::max() - distance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LONGLONG target = base + distance;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  if (target > largest) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (::lseek(fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  return true;
}

}  // namespace

TFileEx::~TFileEx() { TFileEx::Close(); }

bool TFileEx::OpenDescriptor(const TStringEx& filePath, int openFlags, bool writeAccess,
                             bool shareWrite) {
#if defined(EXTINFO_FAULT_INJECTION)
  // A planned failure of the test build, before anything happens to the file.
  if (const DWORD fault = TakePlatformFault(PlatformFaultFileOpen); fault != ERROR_SUCCESS) {
    SetLastError(fault);
    return false;
  }
#endif
  std::string systemPath = FileNameToNative(filePath.c_str());
  bool truncate = (openFlags & O_TRUNC) != 0;
  // Truncating waits until the share check has passed, as a refused open changes nothing.
  bool existed = false;
  // Opened without blocking so that a FIFO under the name cannot hold the open itself; the
  // flag is taken off again below, once the name is known to be a file.
  UniqueFd fd(OpenNoting(systemPath.c_str(), (openFlags & ~O_TRUNC) | O_NONBLOCK, existed));
  if (!fd) {
    SetOpenError(errno, systemPath);
    return false;
  }
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  // A folder is refused as Windows refuses it. So are a FIFO and a socket: the files read and
  // written here are plain files, and reading a pipe would wait for another program.
  if (S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const int statusFlags = ::fcntl(fd.get(), F_GETFL);
  if (statusFlags < 0 || ::fcntl(fd.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  if (!ApplyShareMode(fd.get(), writeAccess, shareWrite)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  if (truncate && ::ftruncate(fd.get(), 0) != 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  handle = std::move(fd);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return true;
}

bool TFileEx::OpenExisting(const TStringEx& filePath, bool writable) {
  // No system call is made for a refusal of the object's own, so the last error stays.
  if (handle) return false;
  if (!OpenDescriptor(filePath, writable ? O_RDWR : O_RDONLY, writable, true)) return false;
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
  int flags = O_RDWR | O_CREAT;
  if (!write) flags |= O_EXCL;
  else if (truncate) flags |= O_TRUNC;

  bool opened = OpenDescriptor(filePath, flags, true, false);
  if (opened && write && !truncate && ::lseek(handle.get(), 0, SEEK_END) < 0) {
    SetLastErrorFromErrnoValue();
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
  int fd = handle.release();
  // The descriptor is gone whatever close reports (EINTR included), so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  return true;
}

bool TFileEx::Read(void* buffer, DWORD size, DWORD& bytesRead) {
  bytesRead = 0;
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (size == 0) return true;
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto* cursor = static_cast<BYTE*>(buffer);
  while (bytesRead < size) {
    ssize_t got = ::read(handle.get(), cursor + bytesRead, size - bytesRead);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Reading from a descriptor opened for writing only cannot happen: every mode reads.
      SetLastErrorFromErrnoValue();
      return false;
    }
    if (got == 0) break;  // end of file: success with what was read
    bytesRead += static_cast<DWORD>(got);
  }
  return true;
}

bool TFileEx::Write(const void* buffer, DWORD size, DWORD& bytesWritten) {
  bytesWritten = 0;
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (size == 0) return true;
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* cursor = static_cast<const BYTE*>(buffer);
  while (bytesWritten < size) {
    ssize_t put = ::write(handle.get(), cursor + bytesWritten, size - bytesWritten);
    if (put < 0) {
      if (errno == EINTR) continue;
      // A descriptor opened read only answers EBADF: access denied.
      SetLastErrorFromErrnoValue();
      return false;
    }
    bytesWritten += static_cast<DWORD>(put);
  }
  return true;
}

bool TFileEx::Flush() {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (RefuseWithoutWriteAccess(handle.get())) return false;
  if (::fsync(handle.get()) != 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  return true;
}

bool TFileEx::Seek(LONGLONG distance, DWORD origin) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return SeekTo(handle.get(), distance, origin, std::numeric_limits<LONGLONG>::max());
}

bool TFileEx::Seek32(LONG distance, DWORD origin) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The 32-bit form fails when the new position does not fit in 32 bits.
  return SeekTo(handle.get(), static_cast<LONGLONG>(distance), origin, 0xFFFFFFFFLL);
}

bool TFileEx::GetPosition(LONGLONG* position) {
  if (!handle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (position == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  off_t current = ::lseek(handle.get(), 0, SEEK_CUR);
  if (current < 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  *position = static_cast<LONGLONG>(current);
  return true;
}

bool TFileEx::GetPosition32(INT* position) {
  if (position == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  LONGLONG current = 0;
  if (!GetPosition(&current)) return false;
  if (current > std::numeric_limits<INT>::max()) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return false;
  }
  *position = static_cast<INT>(current);
  return true;
}

bool TFileEx::Truncate() {
  LONGLONG current = 0;
  if (!GetPosition(&current)) return false;
  if (RefuseWithoutWriteAccess(handle.get())) return false;
  if (::ftruncate(handle.get(), static_cast<off_t>(current)) != 0) {
    SetLastErrorFromErrnoValue();
    return false;
  }
  return true;
}
