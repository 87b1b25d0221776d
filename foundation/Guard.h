#pragma once
// TGuard: releases a lock that has just been taken when the scope ends.
//
// Set it up in place right after entering the critical section (or acquiring the mutex); the
// destructor releases the mutex when one is set and leaves the section when one is set. The
// guard never owns the lock objects, and a guard with neither releases nothing.

#include "foundation/CriticalSection.h"
#include "foundation/Mutex.h"

class TGuard {
 public:
  explicit TGuard(TCriticalSection* criticalSection) noexcept : criticalSection(criticalSection) {}
  explicit TGuard(TMutex mutex) noexcept : mutex(mutex) {}
  TGuard(TMutex mutex, TCriticalSection* criticalSection) noexcept
      : mutex(mutex), criticalSection(criticalSection) {}
  virtual ~TGuard() {
    if (mutex != nullptr) TMutex_Release(mutex);
    if (criticalSection != nullptr) criticalSection->Leave();
  }

  TGuard(const TGuard&) = delete;
  TGuard& operator=(const TGuard&) = delete;

 private:
  TMutex mutex = nullptr;
  TCriticalSection* criticalSection = nullptr;
};
