#pragma once
// The handle table behind the Win32 handles of this back end (files, folder searches, ...).
//
// A handle names one live object. Looking it up gives a shared reference, so that an object
// stays alive for a call that is using it while another thread closes its handle; it is
// destroyed (and its system resource released) when the last reference goes. After
// CloseHandle the handle is unknown at once: every later use fails with ERROR_INVALID_HANDLE.

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "platform/Errors.h"
#include "platform/Types.h"

namespace platform_linux {

// The back end's own memory comes from malloc, not from the process's operator new, as the
// system's memory on Windows is not the program's heap: a program that replaces operator new
// (to plan an allocation failure, say) does not reach into the system's handles.
template <class T>
struct SystemAllocator {
  using value_type = T;
  SystemAllocator() noexcept = default;
  template <class U>
  SystemAllocator(const SystemAllocator<U>&) noexcept {}
  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* block = std::malloc(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t) noexcept { std::free(block); }
  template <class U>
  bool operator==(const SystemAllocator<U>&) const noexcept {
    return true;
  }
};

// A new object of the back end in system memory; null when there is none left.
template <class T, class... Arguments>
std::shared_ptr<T> MakeObject(Arguments&&... arguments) noexcept {
  try {
    return std::allocate_shared<T>(SystemAllocator<T>(), std::forward<Arguments>(arguments)...);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Releases the system resource when the handle is closed; false with the last error set
  // when the system reported a failure (the resource is gone all the same).
  virtual bool CloseResource() { return true; }
  // False for objects that have a close function of their own (a folder search: FindClose).
  virtual bool ClosesWithCloseHandle() const { return true; }
};

// The result of `body`, or `failure` (ERROR_NOT_ENOUGH_MEMORY) when it ran out of memory: no
// exception leaves a Win32 function.
template <class Result, class Body>
Result OrOutOfMemory(Result failure, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

// A new handle for `object`; null (ERROR_NOT_ENOUGH_MEMORY) when `object` is null or the
// table cannot grow.
HANDLE InsertObject(std::shared_ptr<KernelObject> object);
// The object of `handle`, or null (ERROR_INVALID_HANDLE) when it names no object of type T.
template <class T>
std::shared_ptr<T> LookUp(HANDLE handle);
// Removes `handle` from the table; the object, or null (ERROR_INVALID_HANDLE) when it names
// no object of type T.
template <class T>
std::shared_ptr<T> Remove(HANDLE handle);

std::shared_ptr<KernelObject> LookUpAny(HANDLE handle);
std::shared_ptr<KernelObject> RemoveAny(HANDLE handle, bool (*accepts)(const KernelObject&));

template <class T>
std::shared_ptr<T> LookUp(HANDLE handle) {
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(LookUpAny(handle));
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

template <class T>
std::shared_ptr<T> Remove(HANDLE handle) {
  return std::static_pointer_cast<T>(
      RemoveAny(handle, [](const KernelObject& object) { return dynamic_cast<const T*>(&object) != nullptr; }));
}

}  // namespace platform_linux
