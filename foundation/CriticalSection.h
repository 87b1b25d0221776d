#pragma once
// TCriticalSection: a recursive lock for one process over a Windows critical section. A
// thread that holds it may enter it again; it must leave as often as it entered.
//
// Owners enter and leave it directly (Enter/Leave, or `section` itself with the critical
// section functions); TGuard leaves it at the end of a scope. Lock operations never throw.

#include "platform/CriticalSections.h"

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

  // Initialised by the constructor and deleted by the destructor.
  CRITICAL_SECTION section;
};
