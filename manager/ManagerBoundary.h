#pragma once
// The COM boundary of the manager's methods: no exception crosses an interface method.
// An allocation failure becomes E_OUTOFMEMORY, the platform's COM error exception its
// HRESULT; anything else that escapes a step becomes E_FAIL.

#include <new>

#include "platform/ComError.h"
#include "platform/Errors.h"

template <class Body>
HRESULT GuardedCall(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const _com_error& error) {
    return FAILED(error.Error()) ? error.Error() : E_FAIL;
  } catch (...) {
    return E_FAIL;
  }
}
