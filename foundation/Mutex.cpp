#include "foundation/Mutex.h"

#include "platform/Synchronization.h"

// A TMutex is the system's mutex handle itself, under a type of its own so that it is not mixed
// up with other handles; the system's handle table checks every use.
namespace {

HANDLE HandleOf(TMutex mutex) { return reinterpret_cast<HANDLE>(mutex); }

}  // namespace

static_assert(TMutexWaitSignalled == WAIT_OBJECT_0 && TMutexWaitAbandoned == WAIT_ABANDONED &&
                  TMutexWaitTimeout == WAIT_TIMEOUT && TMutexWaitFailed == WAIT_FAILED,
              "the results of TMutex_Acquire are those of WaitForSingleObject");
static_assert(TMutexInfinite == INFINITE, "the endless time-out is the system's");

TMutex TMutex_Create() { return reinterpret_cast<TMutex>(CreateMutexW(nullptr, FALSE, nullptr)); }

bool TMutex_Release(TMutex mutex) { return ReleaseMutex(HandleOf(mutex)) != FALSE; }

bool TMutex_Close(TMutex mutex) { return CloseHandle(HandleOf(mutex)) != FALSE; }

DWORD TMutex_Acquire(TMutex mutex, DWORD milliseconds) {
  return WaitForSingleObject(HandleOf(mutex), milliseconds);
}
