// The Win32 error of a C library errno value, on both targets: the Linux back end's calls fail
// with errno, and so do the C++ runtime's locks on either system (std::system_error).

#include <cerrno>

#include "platform/Errors.h"

// Several errno values share one code, so the mapping cannot be reversed. Values not listed become
// ERROR_GEN_FAILURE, so a nonzero errno never turns into ERROR_SUCCESS.
extern "C" DWORD Win32ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    // ENOENT is also what a missing parent folder gives, so this code does not prove that the
    // folder exists.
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
    case ENOSPC: return ERROR_DISK_FULL;
#ifdef EDQUOT
    // Guarded because not every C library defines EDQUOT.
    case EDQUOT: return ERROR_DISK_FULL;
#endif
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
    // On Linux EWOULDBLOCK has the same value, so this case covers it; a second label would not
    // compile there.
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
  // errno is read before any other call can change it. The code is also returned, so a caller can
  // pass it on without GetLastError.
  const DWORD code = Win32ErrorFromErrno(errno);
  SetLastError(code);
  return code;
}
