#include "RegistryTransaction.h"

// The system's registry gives the registrar no transaction: each call stands on its own, and a
// registration cut short keeps what it wrote.

namespace extinfo::platform {

RegistryTransaction::~RegistryTransaction() = default;

HRESULT RegistryTransaction::Begin() noexcept {
  open_ = true;
  return S_OK;
}

HRESULT RegistryTransaction::Commit() noexcept {
  open_ = false;
  return S_OK;
}

}  // namespace extinfo::platform
