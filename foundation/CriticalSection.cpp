/*
 * Forwards each operation to the Windows critical section in `section`; no thread may still hold
 * or wait for it at destruction.
 */
#include "foundation/CriticalSection.h"

TCriticalSection::TCriticalSection() noexcept : section{} { InitializeCriticalSection(&section); }

TCriticalSection::~TCriticalSection() { DeleteCriticalSection(&section); }

void TCriticalSection::Enter() noexcept { EnterCriticalSection(&section); }

bool TCriticalSection::TryEnter() noexcept { return TryEnterCriticalSection(&section) != FALSE; }

void TCriticalSection::Leave() noexcept { LeaveCriticalSection(&section); }
