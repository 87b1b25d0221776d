#pragma once
// Opening a file that holds secrets (key material) only when nobody but the caller and the
// system can have put it there. Linux only: on Windows the file system's access lists decide who
// may replace a file, and the module opens such files with CreateFileW as any other.

#if !defined(_WIN32)

#include "platform/Files.h"
#include "platform/Types.h"

extern "C" {

// Opens the existing file `lpFileName` for reading (GENERIC_READ, FILE_SHARE_READ) after every
// link in its path is resolved, when the resolved file and the folder that holds it are each
// owned by the effective user or by root and writable by neither group nor others, as the
// registry store's own file must be. The file opened is the one checked: its identity (device
// and inode) after the open must be the one the check saw.
//
// INVALID_HANDLE_VALUE on failure: ERROR_ACCESS_DENIED for a file or folder that is not
// trusted and for anything but a plain file, the open's own code otherwise
// (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...).
EXTINFO_EXPORT HANDLE WINAPI OpenTrustedFileW(LPCWSTR lpFileName);

}  // extern "C"

#endif  // !_WIN32
