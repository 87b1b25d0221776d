// The per-thread last error and the errno mapping behind every Win32 function of the platform.

#include "platform/Errors.h"

#include <cerrno>

#include <unistd.h>

#include "platform/UniqueHandle.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

extern "C" DWORD GetLastError() { return t_lastError; }

extern "C" void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

extern "C" DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_BUSY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ESPIPE: return ERROR_SEEK;
    case EIO: return ERROR_IO_DEVICE;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case EFAULT: return ERROR_NOACCESS;
    case ENOSYS:
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ECANCELED: return ERROR_OPERATION_ABORTED;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case ERANGE:
    case EOVERFLOW: return ERROR_ARITHMETIC_OVERFLOW;
    case ENXIO:
    case ENODEV: return ERROR_NOT_READY;
    default: return ERROR_GEN_FAILURE;
  }
}

extern "C" DWORD SetLastErrorFromErrno() {
  const DWORD code = Win32ErrorFromErrno(errno);
  SetLastError(code);
  return code;
}

void CloseFileDescriptor(int fd) noexcept { ::close(fd); }
