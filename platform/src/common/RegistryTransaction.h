#pragma once
// One registration as one change of the registry. On Linux every registry call of the thread
// between Begin and Commit is part of one transaction of the store, so that a process killed in
// the middle leaves all of the registration or none of it, and a registration that fails (or is
// never committed) leaves nothing. Windows keeps what the system gives: its registry offers the
// registrar no such transaction, and each call there stands on its own.

#include "platform/Errors.h"

namespace extinfo::platform {

class RegistryTransaction {
 public:
  RegistryTransaction() = default;
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;
  // Rolls back what the transaction holds unless Commit ran.
  ~RegistryTransaction();

  // S_OK, or the store's failure that keeps it from starting one (E_OUTOFMEMORY, or
  // HRESULT_FROM_WIN32 of its code); then nothing of the registration should be tried.
  HRESULT Begin() noexcept;
  // Makes every change since Begin part of the registry at once: S_OK, or the store's failure
  // (as Begin gives it), and then none of it is.
  HRESULT Commit() noexcept;

 private:
  bool open_ = false;
};

}  // namespace extinfo::platform
