// The Win32 file functions over POSIX file descriptors.

#include "platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <new>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "LastError.h"
#include "FileAttributes.h"
#include "SystemObjects.h"
#include "platform/FileNames.h"

namespace platform_linux {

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
void SetOpenError(int error, const char* systemPath) {
  if (error != ENOENT) {
    SetLastError(Win32ErrorOf(error));
    return;
  }
  const char* slash = std::strrchr(systemPath, '/');
  const std::size_t folderLength = slash == nullptr ? 0 : static_cast<std::size_t>(slash - systemPath);
  // A name longer than the system takes would not have been looked up at all.
  char folderPath[PATH_MAX];
  if (folderLength == 0 || folderLength >= sizeof folderPath) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return;
  }
  std::memcpy(folderPath, systemPath, folderLength);
  folderPath[folderLength] = 0;
  struct stat folder {};
  bool folderExists = ::stat(folderPath, &folder) == 0 && S_ISDIR(folder.st_mode);
  SetLastError(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
}

// --- share modes ---------------------------------------------------------------------------
//
// POSIX has no mandatory sharing. Each open announces itself with a shared lock on one marker
// byte per fact, far past any real data (open file description locks: per open, released when
// the descriptor closes, and conflicting between two opens of the same process too):
//
//   byte             | held (shared) by
//   -----------------+--------------------------------------
//   ReaderMarker     | every open with read access
//   WriterMarker     | every open with write access
//   DenyReadMarker   | every open that does not share read
//   DenyWriteMarker  | every open that does not share write
//
// After announcing, an open asks whether an exclusive lock on each marker it must not meet
// would conflict. Two opens that race both see each other and both fail, never both succeed.

constexpr off_t ReaderMarker = std::numeric_limits<off_t>::max() - 18;
constexpr off_t DenyReadMarker = std::numeric_limits<off_t>::max() - 17;
constexpr off_t WriterMarker = std::numeric_limits<off_t>::max() - 16;
constexpr off_t DenyWriteMarker = std::numeric_limits<off_t>::max() - 15;

enum class ShareCheck { Granted, Violation, Unsupported };

// A lock of `type` on the one byte `marker`.
struct flock MarkerLock(short type, off_t marker) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = marker;
  lock.l_len = 1;
  return lock;
}

ShareCheck LockMarker(int fd, off_t marker) {
  struct flock lock = MarkerLock(F_RDLCK, marker);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return ShareCheck::Granted;
  return (errno == EAGAIN || errno == EACCES) ? ShareCheck::Violation : ShareCheck::Unsupported;
}

// Whether another open holds `marker`.
ShareCheck MarkerHeldByOthers(int fd, off_t marker) {
  struct flock lock = MarkerLock(F_WRLCK, marker);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return ShareCheck::Unsupported;
  return lock.l_type == F_UNLCK ? ShareCheck::Granted : ShareCheck::Violation;
}

// Announces this open and checks it against the others, for reading and then for writing. A
// file system without these locks cannot express sharing; the open goes ahead there, as on
// POSIX generally.
bool ApplyShareMode(int fd, DWORD access, DWORD share) {
  struct Right {
    DWORD accessBit;
    DWORD shareBit;
    off_t holderMarker;
    off_t denyMarker;
  };
  static constexpr Right kRights[] = {
      {GENERIC_READ, FILE_SHARE_READ, ReaderMarker, DenyReadMarker},
      {GENERIC_WRITE, FILE_SHARE_WRITE, WriterMarker, DenyWriteMarker},
  };
  ShareCheck result = ShareCheck::Granted;
  for (const Right& right : kRights) {
    const bool uses = (access & right.accessBit) != 0;
    const bool denies = (share & right.shareBit) == 0;
    if (result == ShareCheck::Granted && uses) result = LockMarker(fd, right.holderMarker);
    if (result == ShareCheck::Granted && denies) result = LockMarker(fd, right.denyMarker);
  }
  for (const Right& right : kRights) {
    const bool uses = (access & right.accessBit) != 0;
    const bool denies = (share & right.shareBit) == 0;
    if (result == ShareCheck::Granted && uses) result = MarkerHeldByOthers(fd, right.denyMarker);
    if (result == ShareCheck::Granted && denies) result = MarkerHeldByOthers(fd, right.holderMarker);
  }
  return result != ShareCheck::Violation;
}

// --- descriptors ---------------------------------------------------------------------------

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

// One open file or folder: the descriptor and the access it was opened with.
class FileObject : public SystemObject {
 public:
  // Takes the descriptor over; closing the handle closes it once no call uses the object any
  // more.
  FileObject(UniqueFd&& fd, DWORD access, bool folder) : fd_(std::move(fd)), access_(access), folder_(folder) {}

  int fd() const { return fd_.get(); }
  bool CanRead() const { return !folder_ && (access_ & GENERIC_READ) != 0; }
  bool CanWrite() const { return !folder_ && (access_ & GENERIC_WRITE) != 0; }

 private:
  UniqueFd fd_;
  DWORD access_;
  bool folder_;
};

// open(2) flags of a disposition; false (ERROR_INVALID_PARAMETER) for an unknown one.
bool DispositionFlags(DWORD disposition, int& flags) {
  switch (disposition) {
    case CREATE_NEW: flags = O_CREAT | O_EXCL; return true;
    case CREATE_ALWAYS: flags = O_CREAT | O_TRUNC; return true;
    case OPEN_EXISTING: flags = 0; return true;
    case OPEN_ALWAYS: flags = O_CREAT; return true;
    case TRUNCATE_EXISTING: flags = O_TRUNC; return true;
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
}

// A handle for the open folder `fd`.
HANDLE AddFolderHandle(UniqueFd&& fd) {
  // Without memory for the object the descriptor stays with `fd` and is closed there.
  HANDLE handle = AddSystemObject<FileObject>(std::move(fd), 0, true);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  SetLastError(ERROR_SUCCESS);
  return handle;
}

// Opens `systemPath` (the system's bytes). Makes no allocation of the program's heap, so that
// what a program plans for its own allocations never reaches here.
HANDLE OpenFile(const char* systemPath, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                DWORD disposition, DWORD flagsAndAttributes) {
  if (security != nullptr && security->lpSecurityDescriptor != nullptr)
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  int dispositionFlags = 0;
  if (!DispositionFlags(disposition, dispositionFlags)) return INVALID_HANDLE_VALUE;
  if (systemPath[0] == 0) return Fail(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
  struct stat status {};
  // A folder opens only to be looked at, as FILE_FLAG_BACKUP_SEMANTICS allows on Windows. The
  // open tries for a folder first, which a file refuses with ENOTDIR; only an open that fails
  // otherwise asks what the name is, to fail as a folder or to go on as a file.
  if ((flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0 && disposition == OPEN_EXISTING &&
      (access & GENERIC_WRITE) == 0) {
    UniqueFd folder(OpenRetrying(systemPath, O_RDONLY | O_DIRECTORY));
    if (folder) return AddFolderHandle(std::move(folder));
    const int folderError = errno;
    if (folderError != ENOTDIR && ::stat(systemPath, &status) == 0 && S_ISDIR(status.st_mode)) {
      SetOpenError(folderError, systemPath);
      return INVALID_HANDLE_VALUE;
    }
  }

  const bool reads = (access & GENERIC_READ) != 0;
  const bool writes = (access & GENERIC_WRITE) != 0;
  const int accessFlags = writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
  const bool truncate = (dispositionFlags & O_TRUNC) != 0;
  if (truncate && !writes) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  // Truncating waits until the share check has passed, as a refused open changes nothing.
  // Opened without blocking so that a FIFO under the name cannot hold the open itself; the
  // flag is taken off again below, once the name is known to be a file.
  // A write-only open asks for reading too where the file allows it: the share locks below
  // need a readable descriptor. What the handle may do is held apart, in its access.
  bool existed = false;
  const int otherFlags = (dispositionFlags & ~O_TRUNC) | O_NONBLOCK;
  UniqueFd fd(OpenNoting(systemPath, (accessFlags == O_WRONLY ? O_RDWR : accessFlags) | otherFlags, existed));
  if (!fd && accessFlags == O_WRONLY && errno == EACCES) fd.reset(OpenNoting(systemPath, accessFlags | otherFlags, existed));
  if (!fd) {
    SetOpenError(errno, systemPath);
    return INVALID_HANDLE_VALUE;
  }
  if (::fstat(fd.get(), &status) != 0) {
    SetLastErrorFromErrnoValue();
    return INVALID_HANDLE_VALUE;
  }
  // A folder is refused as Windows refuses it. So are a FIFO and a socket: the files read and
  // written here are plain files, and reading a pipe would wait for another program.
  if (S_ISDIR(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
    return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
  // Of the flags F_SETFL sets (append, async, direct, no-atime, non-blocking) the open above
  // asked for none but O_NONBLOCK: setting none clears it without asking for the others first.
  if (::fcntl(fd.get(), F_SETFL, 0) != 0) {
    SetLastErrorFromErrnoValue();
    return INVALID_HANDLE_VALUE;
  }
  if (!ApplyShareMode(fd.get(), access, share)) return Fail(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
  if (truncate && ::ftruncate(fd.get(), 0) != 0) {
    SetLastErrorFromErrnoValue();
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddSystemObject<FileObject>(std::move(fd), access, false);
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  const bool reportsExisting = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// Where `origin` starts, without moving the position (Windows leaves it where it was when a
// seek fails, so the end is taken from the file's size, not by seeking there).
bool SeekBase(int fd, DWORD origin, LONGLONG& base) {
  switch (origin) {
    case FILE_BEGIN:
      base = 0;
      return true;
    case FILE_CURRENT: {
      off_t current = ::lseek(fd, 0, SEEK_CUR);
      if (current < 0) break;
      base = current;
      return true;
    }
    case FILE_END: {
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

// 100-nanosecond intervals since 1601 of a POSIX time.
FILETIME FileTimeOf(const struct timespec& time) {
  constexpr LONGLONG kSecondsFrom1601To1970 = 11644473600LL;
  const ULONGLONG ticks = static_cast<ULONGLONG>(time.tv_sec + kSecondsFrom1601To1970) * 10000000ULL +
                          static_cast<ULONGLONG>(time.tv_nsec / 100);
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// ReadFile and WriteFile: the same checks in Windows' order, then read(2) or write(2) of what
// is left, again after an interrupted call, until all `size` bytes are moved or a call moves
// none (a read at the end of the file: success with what was read); *moved: how many were.
template <bool kWrite, typename Byte>
BOOL MoveBytes(HANDLE hFile, Byte* buffer, DWORD size, LPDWORD moved, LPOVERLAPPED overlapped) {
  if (moved != nullptr) *moved = 0;
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  if (overlapped != nullptr || moved == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!(kWrite ? file->CanWrite() : file->CanRead())) return Fail(ERROR_ACCESS_DENIED);
  if (size == 0) return TRUE;
  if (buffer == nullptr) return Fail(ERROR_NOACCESS);
  DWORD done = 0;
  while (done < size) {
    ssize_t count = 0;
    if constexpr (kWrite) count = ::write(file->fd(), buffer + done, size - done);
    else count = ::read(file->fd(), buffer + done, size - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      *moved = done;
      SetLastErrorFromErrnoValue();
      return FALSE;
    }
    if (count == 0) break;
    done += static_cast<DWORD>(count);
  }
  *moved = done;
  return TRUE;
}

}  // namespace

DWORD AttributesOf(const struct stat& status) {
  DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

void FillAttributeData(const struct stat& status, WIN32_FILE_ATTRIBUTE_DATA& data) {
  data.dwFileAttributes = AttributesOf(status);
  data.ftCreationTime = FileTimeOf(status.st_ctim);
  data.ftLastAccessTime = FileTimeOf(status.st_atim);
  data.ftLastWriteTime = FileTimeOf(status.st_mtim);
  const auto size = S_ISDIR(status.st_mode) ? 0ULL : static_cast<ULONGLONG>(status.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
}

}  // namespace platform_linux

using namespace platform_linux;

extern "C" HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  if (lpFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return OrOutOfMemory(INVALID_HANDLE_VALUE, [&] {
    return OpenFile(FileNameToNative(lpFileName).c_str(), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                    dwCreationDisposition, dwFlagsAndAttributes);
  });
}

extern "C" HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                     LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                     DWORD dwFlagsAndAttributes, HANDLE /*hTemplateFile*/) {
  if (lpFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  return OpenFile(lpFileName, dwDesiredAccess, dwShareMode, lpSecurityAttributes, dwCreationDisposition,
                  dwFlagsAndAttributes);
}

extern "C" BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
  return MoveBytes<false>(hFile, static_cast<BYTE*>(lpBuffer), nNumberOfBytesToRead, lpNumberOfBytesRead,
                          lpOverlapped);
}

extern "C" BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                 LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
  return MoveBytes<true>(hFile, static_cast<const BYTE*>(lpBuffer), nNumberOfBytesToWrite, lpNumberOfBytesWritten,
                         lpOverlapped);
}

extern "C" BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove, PLARGE_INTEGER lpNewFilePointer,
                                        DWORD dwMoveMethod) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  LONGLONG base = 0;
  if (!SeekBase(file->fd(), dwMoveMethod, base)) return FALSE;
  const LONGLONG distance = liDistanceToMove.QuadPart;
  // base >= 0, so only a positive distance can overflow; Windows adds with wrap-around, which
  // makes such a sum a negative position.
  if (distance > 0 && base > std::numeric_limits<LONGLONG>::max() - distance) return Fail(ERROR_NEGATIVE_SEEK);
  const LONGLONG target = base + distance;
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  if (::lseek(file->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrnoValue();
    return FALSE;
  }
  if (lpNewFilePointer != nullptr) lpNewFilePointer->QuadPart = target;
  return TRUE;
}

extern "C" BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  if (lpFileSize == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  LONGLONG end = 0;
  if (!SeekBase(file->fd(), FILE_END, end)) return FALSE;
  lpFileSize->QuadPart = end;
  return TRUE;
}

extern "C" DWORD WINAPI GetFileType(HANDLE hFile) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FILE_TYPE_UNKNOWN;
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) {
    SetLastErrorFromErrnoValue();
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(status.st_mode)) return FILE_TYPE_CHAR;
  // FIFOs and sockets are refused by the open, so no other kind reaches here.
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ? FILE_TYPE_PIPE : FILE_TYPE_UNKNOWN;
}

// Windows flushes and ends a file only through a handle with write access, and refuses the
// others with access denied; fsync accepts any descriptor and ftruncate answers EINVAL.
extern "C" BOOL WINAPI SetEndOfFile(HANDLE hFile) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  const off_t current = ::lseek(file->fd(), 0, SEEK_CUR);
  if (current < 0 || ::ftruncate(file->fd(), current) != 0) {
    SetLastErrorFromErrnoValue();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI FlushFileBuffers(HANDLE hFile) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  if (!file->CanWrite()) return Fail(ERROR_ACCESS_DENIED);
  if (::fsync(file->fd()) != 0) {
    SetLastErrorFromErrnoValue();
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  std::shared_ptr<FileObject> file = LookUp<FileObject>(hFile);
  if (!file) return FALSE;
  if (lpFileInformation == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat status {};
  if (::fstat(file->fd(), &status) != 0) {
    SetLastErrorFromErrnoValue();
    return FALSE;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  FillAttributeData(status, data);
  BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
  info.dwFileAttributes = data.dwFileAttributes;
  info.ftCreationTime = data.ftCreationTime;
  info.ftLastAccessTime = data.ftLastAccessTime;
  info.ftLastWriteTime = data.ftLastWriteTime;
  // The volume serial number stands for the device, the file index for the inode.
  const auto device = static_cast<ULONGLONG>(status.st_dev);
  info.dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  info.nFileSizeHigh = data.nFileSizeHigh;
  info.nFileSizeLow = data.nFileSizeLow;
  info.nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  const auto inode = static_cast<ULONGLONG>(status.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  info.nFileIndexLow = static_cast<DWORD>(inode & 0xFFFFFFFFu);
  return TRUE;
}

extern "C" BOOL WINAPI GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                                            LPVOID lpFileInformation) {
  if (lpFileName == nullptr || lpFileInformation == nullptr || fInfoLevelId != GetFileExInfoStandard)
    return Fail(ERROR_INVALID_PARAMETER);
  struct stat status {};
  const BOOL found = OrOutOfMemory(FALSE, [&] {
    const std::string systemPath = FileNameToNative(lpFileName);
    if (!systemPath.empty() && ::stat(systemPath.c_str(), &status) == 0) return TRUE;
    SetOpenError(systemPath.empty() ? ENOENT : errno, systemPath.c_str());
    return FALSE;
  });
  if (!found) return FALSE;
  FillAttributeData(status, *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation));
  return TRUE;
}

extern "C" DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(lpFileName, GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

extern "C" BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  if (lpPathName == nullptr || (lpSecurityAttributes != nullptr && lpSecurityAttributes->lpSecurityDescriptor != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  return OrOutOfMemory(FALSE, [&] {
    const std::string systemPath = FileNameToNative(lpPathName);
    if (systemPath.empty()) return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(systemPath.c_str(), 0777) != 0) {
      // A missing parent is ERROR_PATH_NOT_FOUND on Windows; EEXIST is ERROR_ALREADY_EXISTS.
      if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
      else SetLastErrorFromErrno();
      return FALSE;
    }
    return TRUE;
  });
}
