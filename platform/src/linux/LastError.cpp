// The per-thread last error behind every Win32 function of the Linux back end.

#include "platform/Errors.h"

#include <unistd.h>

#include "platform/UniqueHandle.h"

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

}  // namespace

extern "C" DWORD GetLastError() { return t_lastError; }

extern "C" void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

void CloseFileDescriptor(int fd) noexcept { ::close(fd); }
