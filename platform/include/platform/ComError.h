#pragma once
// The platform's COM error exception: a failed HRESULT carried through C++ code below the COM
// boundary (a failed BSTR allocation, a failed narrow-text conversion) up to the interface
// method, which catches it and returns Error().
//
// Its type information lives in the platform library, so a module that throws it and a module
// that catches it agree on the type.

#include "platform/Types.h"
#include "platform/Errors.h"

class EXTINFO_EXPORT _com_error {
 public:
  explicit _com_error(HRESULT hr) noexcept;
  _com_error(const _com_error& other) noexcept;
  _com_error& operator=(const _com_error& other) noexcept;
  virtual ~_com_error();

  // The HRESULT this error carries.
  HRESULT Error() const noexcept { return hr_; }
  // The 16-bit code of an HRESULT built from a dispatch error (0x80040200 and up), else 0.
  WORD WCode() const noexcept;
  // The system's text for the HRESULT without the trailing line break, or
  // "Unknown error 0x%08X" (or "IDispatch error #%d" for a dispatch code) when the system has
  // none. The text is made on first use and lives as long as this object.
  const WCHAR* ErrorMessage() const noexcept;

 private:
  HRESULT hr_;
  mutable WCHAR* message_ = nullptr;
};

// Throws _com_error(hr).
[[noreturn]] EXTINFO_EXPORT void _com_issue_error(HRESULT hr);
// Throws _com_error(HResultFromLastError()): for a failed call that left the last error.
[[noreturn]] EXTINFO_EXPORT void ThrowComErrorFromLastError();
