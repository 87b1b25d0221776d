#pragma once
// How a Win32 function fails: `error` becomes the thread's last error and `failure` (FALSE,
// INVALID_HANDLE_VALUE, ...) its answer.

#include "platform/Errors.h"

namespace platform_linux {

template <typename Result = BOOL>
Result Fail(DWORD error, Result failure = FALSE) {
  SetLastError(error);
  return failure;
}

}  // namespace platform_linux
