#pragma once
// The COM boundary: no exception crosses an interface method or a creation function. An
// exception that reaches the boundary becomes an HRESULT there.
//
//   HRESULT STDMETHODCALLTYPE CThing::GetName(BSTR* name) {
//     return GuardComCall([&] { ...; return S_OK; });
//   }

#include <new>

#include "platform/ComError.h"
#include "platform/Errors.h"

namespace com_detail {

// The HRESULT of the exception being handled (call only inside a catch block): a failed
// allocation is E_OUTOFMEMORY, the platform's COM error exception its own failure code; anything
// else, and a COM error exception that carries no failure code, is `otherwise`.
inline HRESULT HResultOfCurrentException(HRESULT otherwise) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const _com_error& error) {
    return FAILED(error.Error()) ? error.Error() : otherwise;
  } catch (...) {
    return otherwise;
  }
}

}  // namespace com_detail

// Runs an interface method's body, which returns its HRESULT. An exception that escapes the body
// becomes its HRESULT (E_FAIL when it names none); whatever the body stored before it threw stays
// as it is.
template <class Body>
HRESULT GuardComCall(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return com_detail::HResultOfCurrentException(E_FAIL);
  }
}
