#include "foundation/Mutex.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/Errors.h"

// One mutex object. `ownerThread` and `depth` are written only by the thread that holds
// `mutex` (atomics so that a non-owner may read them while checking a release).
struct TMutexObject {
  pthread_mutex_t mutex;
  std::atomic<pid_t> ownerThread{0};
  std::atomic<int> depth{0};
};

namespace {

pid_t CurrentThreadId() {
  thread_local const pid_t id = static_cast<pid_t>(::syscall(SYS_gettid));
  return id;
}

// Destroys a mutex object whose last handle is gone; false when it is still held by another
// thread. A pthread mutex must not be destroyed while it is held: a robust one held by a live
// thread stays on that thread's robust list, which the kernel walks when the thread ends. One
// held by this thread, or abandoned, is released fully and destroyed.
bool TryDestroyMutexObject(TMutexObject* object) {
  int result = pthread_mutex_trylock(&object->mutex);
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(&object->mutex);
    object->depth = 0;
    result = 0;
  }
  if (result != 0) return false;
  // The try above added one level to those this thread already held.
  for (int level = object->depth.load(); level >= 0; --level) pthread_mutex_unlock(&object->mutex);
  pthread_mutex_destroy(&object->mutex);
  delete object;
  return true;
}

void DestroyMutexObject(TMutexObject* object);

// The handles that are open. Operations look a handle up here before touching it, so a
// closed or made-up handle fails cleanly; the shared pointer keeps the object alive for an
// operation that runs while another thread closes the handle.
class MutexTable {
 public:
  static MutexTable& Instance() {
    // Never destroyed: handles may be closed by other static objects at exit.
    static MutexTable* table = new MutexTable;
    return *table;
  }

  bool Add(TMutexObject* object) {
    std::shared_ptr<TMutexObject> shared(object, DestroyMutexObject);
    std::lock_guard<std::mutex> lock(guard);
    return entries.emplace(object, std::move(shared)).second;
  }

  std::shared_ptr<TMutexObject> Find(TMutex handle) {
    if (handle == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(guard);
    auto it = entries.find(handle);
    return it == entries.end() ? nullptr : it->second;
  }

  // Removes the handle; the object goes when its last operation ends. Objects closed while
  // another thread held them are retried here, so they go once their owner let go or died.
  bool Remove(TMutex handle) {
    {
      std::shared_ptr<TMutexObject> removed;
      std::lock_guard<std::mutex> lock(guard);
      auto it = entries.find(handle);
      if (it == entries.end()) return false;
      removed = std::move(it->second);
      entries.erase(it);
      // `removed` is released after the table lock (declared before it).
    }
    RetryOrphans();
    return true;
  }

  // Keeps an object that could not be destroyed yet (reachable, so it is no leak).
  void AddOrphan(TMutexObject* object) {
    std::lock_guard<std::mutex> lock(guard);
    try {
      orphans.push_back(object);
    } catch (const std::bad_alloc&) {
      // Nothing else can be done with it: it stays allocated, as its owner still uses it.
    }
  }

 private:
  void RetryOrphans() {
    std::lock_guard<std::mutex> lock(guard);
    std::erase_if(orphans, [](TMutexObject* object) { return TryDestroyMutexObject(object); });
  }

  std::mutex guard;
  std::unordered_map<TMutex, std::shared_ptr<TMutexObject>> entries;
  std::vector<TMutexObject*> orphans;
};

void DestroyMutexObject(TMutexObject* object) {
  if (!TryDestroyMutexObject(object)) MutexTable::Instance().AddOrphan(object);
}

bool InitialiseMutex(pthread_mutex_t& mutex) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_PRIVATE) == 0 &&
            pthread_mutex_init(&mutex, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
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
  if (milliseconds == TMutexInfinite) return pthread_mutex_lock(&mutex);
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

}  // namespace

TMutex TMutex_Create() {
  auto* object = new (std::nothrow) TMutexObject;
  if (object == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (!InitialiseMutex(object->mutex)) {
    delete object;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    if (!MutexTable::Instance().Add(object)) {
      SetLastError(ERROR_GEN_FAILURE);
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    // The shared pointer's constructor destroys the object when it cannot allocate.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return object;
}

DWORD TMutex_Acquire(TMutex mutex, DWORD milliseconds) {
  std::shared_ptr<TMutexObject> object = MutexTable::Instance().Find(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return TMutexWaitFailed;
  }
  int result = LockWithin(object->mutex, milliseconds);
  DWORD outcome = TMutexWaitSignalled;
  switch (result) {
    case 0:
      break;
    case EOWNERDEAD:
      // The owner ended holding it: this thread owns it now, with one level.
      pthread_mutex_consistent(&object->mutex);
      object->depth = 0;
      outcome = TMutexWaitAbandoned;
      break;
    case EBUSY:
    case ETIMEDOUT:
      return TMutexWaitTimeout;
    case EAGAIN:  // the recursion count is exhausted
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return TMutexWaitFailed;
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return TMutexWaitFailed;
  }
  object->ownerThread = CurrentThreadId();
  object->depth = object->depth + 1;
  return outcome;
}

bool TMutex_Release(TMutex mutex) {
  std::shared_ptr<TMutexObject> object = MutexTable::Instance().Find(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  pid_t self = CurrentThreadId();
  if (object->ownerThread != self || object->depth <= 0) {
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  // The fields belong to the owner: update them before the last level lets another in.
  int remaining = object->depth - 1;
  object->depth = remaining;
  if (remaining == 0) object->ownerThread = 0;
  if (pthread_mutex_unlock(&object->mutex) != 0) {
    // Not held after all (a dead owner's thread id reused by this thread).
    SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  return true;
}

bool TMutex_Close(TMutex mutex) {
  if (mutex == nullptr || !MutexTable::Instance().Remove(mutex)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}
