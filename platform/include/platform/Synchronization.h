#pragma once
// Kernel objects of this process: handles, mutexes, waits and thread ids, under their Win32
// names and with the Windows rules.
//
// Handles: a HANDLE names a slot of the process's handle table together with the slot's
// generation, so that a closed handle (or one made up) is recognised as invalid and never
// dereferenced, even when its slot has been reused by a newer object. Handle values are
// non-null multiples of 4, as on Windows; INVALID_HANDLE_VALUE is no handle of the table.
//
// Mutexes (CreateMutexW): owned by a thread; the owner may wait on it again and must release it
// as often; a release by any other thread fails with ERROR_NOT_OWNER and changes nothing; when
// the owner ends without releasing it, the next wait makes it consistent again and answers
// WAIT_ABANDONED with the caller owning it. Timed waits run on the monotonic clock, so a change
// of the wall clock neither shortens nor lengthens them. Built on robust, recursive,
// process-private pthread mutexes: the owner-died case is the system's own report.

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/Registry.h"  // SECURITY_ATTRIBUTES

inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));

// The validity policy of holders of kernel handles whose opens fail with INVALID_HANDLE_VALUE
// (files, folder searches, snapshots): that value and null are both "no handle", so the result
// of a failed open or search is taken as it is and never closed (platform/UniqueHandle.h).
struct NullOrInvalidHandleValue {
  static HANDLE Empty() noexcept { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE handle) noexcept { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
};

extern "C" {

// A new mutex. Only unnamed mutexes of this process exist here: a name gives null with
// ERROR_NOT_SUPPORTED; lpMutexAttributes is ignored (there is no other process to inherit it).
// bInitialOwner: the calling thread owns it at once, with one level. Null with the last error
// set on failure.
EXTINFO_EXPORT HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                   LPCWSTR lpName);
// Releases one level of ownership. FALSE with ERROR_NOT_OWNER when the calling thread does not
// own the mutex, ERROR_INVALID_HANDLE for a handle that is no open mutex.
EXTINFO_EXPORT BOOL WINAPI ReleaseMutex(HANDLE hMutex);
// Closes a handle. FALSE with ERROR_INVALID_HANDLE for a null, closed or unknown handle. A mutex
// closed while a thread still owns it lives on until that thread lets it go or ends.
EXTINFO_EXPORT BOOL WINAPI CloseHandle(HANDLE hObject);
// Waits until the object is signalled or dwMilliseconds have passed (INFINITE: no limit;
// 0: a single test). WAIT_OBJECT_0 or WAIT_ABANDONED: the caller owns the mutex; WAIT_TIMEOUT:
// it does not; WAIT_FAILED with the last error ERROR_INVALID_HANDLE for a handle that is no open
// object, ERROR_NOT_ENOUGH_MEMORY when the owner's recursion count is exhausted.
EXTINFO_EXPORT DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// The kernel's id of the calling thread (the thread id the system tools show).
EXTINFO_EXPORT DWORD WINAPI GetCurrentThreadId();

}  // extern "C"
