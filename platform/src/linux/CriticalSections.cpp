// Critical sections as recursive pthread mutexes placed in the structure's storage.

#include "platform/CriticalSections.h"

#include <pthread.h>

#include <new>

namespace {

// The mutex lives inside the caller's structure, so the section must stay at its address while in
// use. InitializeCriticalSection has to come first, as the other calls take the storage to be a
// live mutex, and DeleteCriticalSection comes last.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque), "the mutex fits the section");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION), "the section aligns the mutex");

pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return std::launder(reinterpret_cast<pthread_mutex_t*>(section->opaque));
}

}  // namespace

extern "C" void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  auto* mutex = new (lpCriticalSection->opaque) pthread_mutex_t;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A thread that already owns the section may enter it again, and must leave it once per entry; a
  // plain mutex could deadlock there.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

extern "C" void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_destroy(MutexOf(lpCriticalSection));
}

extern "C" void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_lock(MutexOf(lpCriticalSection));
}

// Does not wait; it also succeeds when the calling thread is already the owner.
extern "C" BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  return pthread_mutex_trylock(MutexOf(lpCriticalSection)) == 0 ? TRUE : FALSE;
}

extern "C" void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  pthread_mutex_unlock(MutexOf(lpCriticalSection));
}
