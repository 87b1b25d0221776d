#pragma once
// TMutex: an unnamed mutex handle of this process with the Windows mutex rules.
//
//   - Owned by a thread; the owner may acquire it again and must release it as often.
//   - Releasing it from a thread that does not own it fails with ERROR_NOT_OWNER.
//   - When its owner ends without releasing it, the next acquisition succeeds and reports the
//     mutex as abandoned (the new owner holds it all the same).
//   - Handles are checked: an operation on a closed or unknown handle fails with
//     ERROR_INVALID_HANDLE instead of touching freed memory.
//
// A TMutex is the system's mutex handle (CreateMutexW and its waits), so these rules are the
// system's own.

#include "platform/Types.h"
#include "platform/Errors.h"
#include "platform/UniqueHandle.h"

struct TMutexObject;
using TMutex = TMutexObject*;

// The results of TMutex_Acquire, with the values of WaitForSingleObject.
enum TMutexWaitResult : DWORD {
  TMutexWaitSignalled = 0x00000000,  // WAIT_OBJECT_0: the caller owns the mutex
  TMutexWaitAbandoned = 0x00000080,  // WAIT_ABANDONED: owner died; the caller owns the mutex
  TMutexWaitTimeout = 0x00000102,    // WAIT_TIMEOUT: not acquired
  TMutexWaitFailed = 0xFFFFFFFF,     // WAIT_FAILED: not acquired; see GetLastError
};

// A time-out that never ends (INFINITE).
inline constexpr DWORD TMutexInfinite = 0xFFFFFFFF;

// A new mutex, not owned (CreateMutexW with no name and no security attributes); null on
// failure with the last error set.
TMutex TMutex_Create();
// ReleaseMutex: false (ERROR_NOT_OWNER) when the calling thread does not own it, false
// (ERROR_INVALID_HANDLE) for a null or closed handle.
bool TMutex_Release(TMutex mutex);
// CloseHandle: false (ERROR_INVALID_HANDLE) for a null or closed handle. A mutex closed while
// another thread still owns it lives on until that thread lets it go or ends, but its handle is
// invalid from then on.
bool TMutex_Close(TMutex mutex);
// WaitForSingleObject on the mutex: waits at most `milliseconds` (TMutexInfinite: no limit;
// 0: a single try). Returns one of TMutexWaitResult.
DWORD TMutex_Acquire(TMutex mutex, DWORD milliseconds);

// Owns one TMutex handle and closes it when destroyed (keeping the caller's last error).
using TMutexHolder = UniqueHandle<TMutex, &TMutex_Close>;
