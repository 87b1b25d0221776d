#include "foundation/CriticalSection.h"

TCriticalSection::TCriticalSection() noexcept {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&section); }

void TCriticalSection::Enter() noexcept { pthread_mutex_lock(&section); }

bool TCriticalSection::TryEnter() noexcept { return pthread_mutex_trylock(&section) == 0; }

void TCriticalSection::Leave() noexcept { pthread_mutex_unlock(&section); }
