#pragma once
// The file and folder-search objects of the Linux back end live in the process's handle table
// (HandleTable.h), in memory of their own.
//
// That memory comes from malloc, not from the process's operator new, as the system's memory on
// Windows is not the program's heap: a program that replaces operator new (to plan an
// allocation failure, say) does not reach into the system's handles.

#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include "HandleTable.h"
#include "platform/Errors.h"
#include "platform/Types.h"

namespace platform_linux {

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

// A kernel object in system memory: the table retires it by destroying it in place.
class SystemObject : public KernelObject {
 public:
  bool Retire() override {
    this->~SystemObject();
    std::free(this);
    return true;
  }
};

// A handle for a new T made from `arguments`; null (ERROR_NOT_ENOUGH_MEMORY) when there is no
// memory for the object or the table.
template <class T, class... Arguments>
HANDLE AddSystemObject(Arguments&&... arguments) noexcept {
  void* block = std::malloc(sizeof(T));
  HANDLE handle = block == nullptr ? nullptr : AddKernelObject(new (block) T(std::forward<Arguments>(arguments)...));
  if (handle == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handle;
}

// The object of `handle`, or null (ERROR_INVALID_HANDLE) when it names no open object of type T.
template <class T>
std::shared_ptr<T> LookUp(HANDLE handle) {
  std::shared_ptr<T> typed = FindKernelObjectOf<T>(handle);
  if (!typed) SetLastError(ERROR_INVALID_HANDLE);
  return typed;
}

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

}  // namespace platform_linux
