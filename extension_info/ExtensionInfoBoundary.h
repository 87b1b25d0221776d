#pragma once
// The COM boundary of the information objects' methods: no exception crosses an interface
// method. A failed allocation (the standard one, or a BSTR or text conversion reported by the
// platform's COM error exception) becomes its HRESULT; anything else E_FAIL. Whatever the body
// stored before it failed stays as it is (the string rows store only at their very end).

#include <new>

#include "platform/ComError.h"
#include "platform/Errors.h"

template <class Body>
HRESULT GuardedExtensionCall(Body&& body) noexcept {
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
