// The process's handle table, its mutexes and waits, and thread ids.

#include "platform/Synchronization.h"

#include "HandleTable.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <new>

namespace {

// One mutex. `ownerThread` and `depth` are written only by the thread that holds `mutex`
// (atomics so that a non-owner may read them while it checks a release).
struct MutexObject final : KernelObject {
  pthread_mutex_t mutex;
  std::atomic<pid_t> ownerThread{0};
  std::atomic<int> depth{0};

  bool Retire() override;
};

pid_t CurrentThreadId() {
  thread_local const pid_t id = static_cast<pid_t>(::syscall(SYS_gettid));
  return id;
}

bool InitialiseMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  const bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_PRIVATE) == 0 &&
                  pthread_mutex_init(&mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

// Destroys a mutex whose last handle and last operation are gone; false when another live thread
// still holds it. A pthread mutex must not be destroyed while held: a robust one held by a live
// thread stays on that thread's robust list, which the kernel walks when the thread ends. One
// held by this thread, or abandoned, is released fully and destroyed.
bool MutexObject::Retire() {
  int result = pthread_mutex_trylock(&mutex);
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(&mutex);
    depth = 0;
    result = 0;
  }
  if (result != 0) return false;
  // The try above added one level to those this thread already held.
  for (int level = depth.load(); level >= 0; --level) pthread_mutex_unlock(&mutex);
  pthread_mutex_destroy(&mutex);
  delete this;
  return true;
}

// The thread sanitizer does not see pthread_mutex_clocklock (it has no interceptor for it), so
// every wait with a time-out would look to it like no lock at all: a wrong "unlock of an
// unlocked mutex" and missed ordering. Its builds wait on the real-time clock instead, which
// differs only when the system clock is set during a wait.
#if defined(__SANITIZE_THREAD__)
#define EXTINFO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define EXTINFO_THREAD_SANITIZER 1
#endif
#endif
#if defined(EXTINFO_THREAD_SANITIZER)
constexpr clockid_t kWaitClock = CLOCK_REALTIME;
int ClockLock(pthread_mutex_t& mutex, const timespec& deadline) { return pthread_mutex_timedlock(&mutex, &deadline); }
#else
constexpr clockid_t kWaitClock = CLOCK_MONOTONIC;
int ClockLock(pthread_mutex_t& mutex, const timespec& deadline) {
  return pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &deadline);
}
#endif

// Locks with the time-out rule of WaitForSingleObject; returns the pthread result.
int LockWithin(pthread_mutex_t& mutex, DWORD milliseconds) {
  if (milliseconds == INFINITE) return pthread_mutex_lock(&mutex);
  if (milliseconds == 0) return pthread_mutex_trylock(&mutex);
  timespec deadline{};
  clock_gettime(kWaitClock, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  int result;
  do {
    result = ClockLock(mutex, deadline);
  } while (result == EINTR);
  return result;
}

// Records the calling thread as owner with one more level.
void TakeOwnership(MutexObject& object) {
  object.ownerThread = CurrentThreadId();
  object.depth = object.depth + 1;
}

}  // namespace

extern "C" HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  if (lpName != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto* object = new (std::nothrow) MutexObject;
  if (object == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!InitialiseMutex(object->mutex)) {
    delete object;  // never initialised: nothing to destroy but the memory
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bInitialOwner) {
    // Nobody else can know the mutex yet: the lock cannot wait.
    pthread_mutex_lock(&object->mutex);
    TakeOwnership(*object);
  }
  HANDLE handle = AddKernelObject(object);
  if (handle == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return handle;
}

extern "C" DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  std::shared_ptr<MutexObject> object = FindKernelObjectOf<MutexObject>(hHandle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  DWORD outcome = WAIT_OBJECT_0;
  switch (LockWithin(object->mutex, dwMilliseconds)) {
    case 0:
      break;
    case EOWNERDEAD:
      // The owner ended holding it: this thread owns it now, with one level.
      pthread_mutex_consistent(&object->mutex);
      object->depth = 0;
      outcome = WAIT_ABANDONED;
      break;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    case EAGAIN:  // the recursion count is exhausted
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return WAIT_FAILED;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
  }
  TakeOwnership(*object);
  return outcome;
}

extern "C" BOOL ReleaseMutex(HANDLE hMutex) {
  std::shared_ptr<MutexObject> object = FindKernelObjectOf<MutexObject>(hMutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (object->ownerThread != CurrentThreadId() || object->depth <= 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  // The fields belong to the owner: update them before the last level lets another in.
  const int remaining = object->depth - 1;
  object->depth = remaining;
  if (remaining == 0) object->ownerThread = 0;
  if (pthread_mutex_unlock(&object->mutex) != 0) {
    // Not held after all (a dead owner's thread id reused by this thread).
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL CloseHandle(HANDLE hObject) {
  if (!RemoveKernelObject(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD GetCurrentThreadId() { return static_cast<DWORD>(CurrentThreadId()); }
