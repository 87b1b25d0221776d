#pragma once
// TCriticalSection: a recursive lock for one process, the stand-in for a Windows critical
// section. A thread that holds it may enter it again; it must leave as often as it entered.
//
// Owners enter and leave it directly (Enter/Leave, or `section` itself with the pthread
// functions); TGuard leaves it at the end of a scope. Lock operations never throw.

#include <pthread.h>

class TCriticalSection {
 public:
  TCriticalSection() noexcept;
  virtual ~TCriticalSection();

  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter() noexcept;
  // True when the section was entered without waiting (or is already held by this thread).
  bool TryEnter() noexcept;
  void Leave() noexcept;

  // A recursive pthread mutex, initialised by the constructor and destroyed by the destructor.
  pthread_mutex_t section;
};
