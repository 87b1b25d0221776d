#pragma once
// Opening a key file of the installation for reading, as each target can trust one.
//
//   Linux    through the platform's OpenTrustedFileW: links resolved, and the file and its folder
//            owned by the caller or root and writable by nobody else, as the registry store's
//            file must be (manager/KeyFileAccessLinux.cpp)
//   Windows  CreateFileW, a disk file only: who may replace a file is what the access lists of
//            the installation's folder allow (manager/KeyFileAccessWindows.cpp)

#include "foundation/StringEx.h"
#include "platform/Types.h"

// An open handle for reading the key file at `path`, or INVALID_HANDLE_VALUE when it cannot be
// opened or is not trusted. The caller closes it.
HANDLE OpenKeyFile(const TStringEx& path);
