// The COM error exception.

#include "platform/ComError.h"

#include <cstdlib>
#include <new>

#include "platform/TextConversion.h"
#include "platform/WideRuntime.h"

namespace {

// Dispatch errors (FACILITY_ITF codes 0x0200..0xFFFF) carry a 16-bit code of their own.
constexpr DWORD kFirstDispatchCode = 0x0200;

}  // namespace

_com_error::_com_error(HRESULT hr) noexcept : hr_(hr) {}

// The copy takes only the code, not the cached text, because each destructor frees its own
// message_ with LocalFree. A copy formats its text again when asked.
_com_error::_com_error(const _com_error& other) noexcept : hr_(other.hr_) {}

_com_error& _com_error::operator=(const _com_error& other) noexcept {
  // Without this check, self-assignment would free the text a caller may still hold from
  // ErrorMessage.
  if (this == &other) return *this;
  LocalFree(message_);
  message_ = nullptr;
  hr_ = other.hr_;
  return *this;
}

_com_error::~_com_error() { LocalFree(message_); }

// For 0x80040203 the facility is FACILITY_ITF and the code 0x0203, so the result is 3. 0x80040200
// gives 0, the same as a code that is no dispatch error.
WORD _com_error::WCode() const noexcept {
  if (HRESULT_FACILITY(hr_) != FACILITY_ITF || HRESULT_CODE(hr_) < kFirstDispatchCode) return 0;
  return static_cast<WORD>(HRESULT_CODE(hr_) - kFirstDispatchCode);
}

const WCHAR* _com_error::ErrorMessage() const noexcept {
  if (message_ != nullptr) return message_;
  // Formatting and allocating can change the thread's last error, so it is put back before
  // returning.
  const DWORD lastError = GetLastError();
  LPWSTR text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(hr_), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length > 0) {
    DWORD end = length;
    while (end > 0 && (text[end - 1] == u'\r' || text[end - 1] == u'\n')) --end;
    text[end] = 0;
  } else {
    constexpr DWORD kChars = 64;
    // LocalAlloc matches the LocalFree that also releases FormatMessageW's buffer.
    text = static_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, kChars * sizeof(WCHAR)));
    if (text != nullptr) {
      if (WCode() != 0)
        swprintf_s(text, kChars, u"IDispatch error #%d", static_cast<int>(WCode()));
      else
        swprintf_s(text, kChars, u"Unknown error 0x%08X", static_cast<unsigned>(hr_));
    }
  }
  SetLastError(lastError);
  message_ = text;
  // After a failed allocation message_ stays null, so the next call tries again.
  return message_ != nullptr ? message_ : u"";
}

void _com_issue_error(HRESULT hr) { throw _com_error(hr); }

void ThrowComErrorFromLastError() { throw _com_error(HResultFromLastError()); }
