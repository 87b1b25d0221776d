#pragma once
// The one owning-handle template: every holder of a platform resource (BSTR, task memory, file
// descriptor, registry key, file or search handle, COM pointer) is a one-line alias of it.
//
//   using UniqueBstr       = UniqueHandle<BSTR, &SysFreeString>;
//   using UniqueFd         = UniqueHandle<int, &CloseFd, -1>;
//   using UniqueFileHandle = UniqueHandle<HANDLE, &CloseHandle, NullOrInvalidHandleValue{}>;
//
// The third argument says which values mean "no handle": either one value of the handle type
// (null by default), or a validity policy, an object of a class with
//   static Handle Empty()          the value an empty holder keeps, and
//   static bool IsValid(Handle h)  false for every value that names no handle,
// for the kinds whose "no handle" is not a constant expression or not one value (a file open or
// folder search fails with INVALID_HANDLE_VALUE, other calls answer null).
//
// Rules the holder keeps:
//   1. It owns at most one handle; a value the policy calls invalid is "nothing held", never
//      closed, so the result of a failed open can be taken as it is.
//   2. Close is called exactly once per owned handle: by reset(), by assignment over it, by
//      put(), or by the destructor. release() gives the handle up without closing it.
//   3. Closing keeps the thread's last error and errno, so that releasing a handle on a failure
//      path never hides the error the caller is about to report.
//   4. put() releases what is held first and then hands out the address of the (now empty)
//      handle, so that passing it as an out-parameter can never leak.

#include <cerrno>
#include <concepts>
#include <type_traits>
#include <utility>

#include "platform/Errors.h"

// A validity policy for handles of type Handle (see above).
template <class Policy, class Handle>
concept HandleValidityPolicy = std::is_class_v<Policy> && requires(Handle handle) {
  { Policy::Empty() } -> std::convertible_to<Handle>;
  { Policy::IsValid(handle) } -> std::convertible_to<bool>;
};

namespace unique_handle_detail {

// The policy of a holder whose "no handle" is the single value Invalid.
template <class Handle, auto Invalid>
struct SingleInvalidValue {
  static constexpr Handle Empty() noexcept { return static_cast<Handle>(Invalid); }
  static constexpr bool IsValid(Handle handle) noexcept { return handle != Empty(); }
};

template <class Handle, auto Invalid>
struct PolicyOf {
  static_assert(std::is_convertible_v<decltype(Invalid), Handle>,
                "UniqueHandle: the third argument must be a value of the handle type or a validity policy");
  using type = SingleInvalidValue<Handle, Invalid>;
};
template <class Handle, auto Invalid>
  requires HandleValidityPolicy<decltype(Invalid), Handle>
struct PolicyOf<Handle, Invalid> {
  using type = decltype(Invalid);
};

}  // namespace unique_handle_detail

template <class Handle, auto Close, auto Invalid = Handle{}>
class UniqueHandle {
  static_assert(std::is_invocable_v<decltype(Close), Handle>,
                "UniqueHandle: the close function must accept the handle type");
  static_assert(std::is_trivially_copyable_v<Handle>,
                "UniqueHandle: a handle is a plain value (pointer or integer)");
  using Policy = typename unique_handle_detail::PolicyOf<Handle, Invalid>::type;

 public:
  using handle_type = Handle;
  // The value an empty holder keeps (and release() leaves behind).
  static constexpr Handle invalid() noexcept { return Policy::Empty(); }

  constexpr UniqueHandle() noexcept = default;
  // Takes ownership of `handle` (no reference is added, nothing is duplicated); an invalid
  // value leaves the holder empty.
  constexpr explicit UniqueHandle(Handle handle) noexcept : value_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { reset(); }

  // The held handle, still owned by the holder.
  constexpr Handle get() const noexcept { return value_; }
  constexpr bool valid() const noexcept { return Policy::IsValid(value_); }
  constexpr explicit operator bool() const noexcept { return valid(); }

  // Gives the handle up to the caller, who must close it.
  [[nodiscard]] Handle release() noexcept { return std::exchange(value_, invalid()); }

  // Closes what is held (keeping the last error) and takes ownership of `handle`.
  void reset(Handle handle = invalid()) noexcept {
    const Handle old = std::exchange(value_, handle);
    if (!Policy::IsValid(old)) return;
    const DWORD lastError = GetLastError();
    const int savedErrno = errno;
    Close(old);
    errno = savedErrno;
    SetLastError(lastError);
  }

  // Address for an out-parameter: closes what is held first, so the callee writes into an
  // empty holder (whatever invalid value it writes on failure stays "nothing held").
  [[nodiscard]] Handle* put() noexcept {
    reset();
    return &value_;
  }

  // Member access for holders of pointers to class types (COM pointers, structures).
  auto operator->() const noexcept
    requires(std::is_pointer_v<Handle> && std::is_class_v<std::remove_pointer_t<Handle>>)
  {
    return value_;
  }

  friend void swap(UniqueHandle& a, UniqueHandle& b) noexcept { std::swap(a.value_, b.value_); }

 private:
  Handle value_ = invalid();
};

// Closes a file descriptor; the result is of no use to an owner that is letting it go.
EXTINFO_EXPORT void CloseFileDescriptor(int fd) noexcept;
using UniqueFd = UniqueHandle<int, &CloseFileDescriptor, -1>;
