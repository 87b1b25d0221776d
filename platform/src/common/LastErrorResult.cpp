// The HRESULT of the last Win32 error, on both targets (the last error itself is the system's
// on Windows and the Linux back end's here).

#include "platform/Errors.h"

extern "C" HRESULT HResultFromLastError() {
  const DWORD code = GetLastError();
  // A failed call that forgot its error must still read as a failure.
  if (code == ERROR_SUCCESS) return E_FAIL;
  return HRESULT_FROM_WIN32(code);
}
