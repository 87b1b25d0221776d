#pragma once
// The process's handle table: every kernel object of the platform (mutexes, module snapshots)
// is reached through it, so that CloseHandle and the waits can tell an open handle from a
// closed or made-up one without touching memory that may be gone.

#include <memory>

#include "platform/Types.h"

// One kind of kernel object. The table deletes an object once its handle is closed and no
// operation uses it any more: then Retire() is called, which either deletes the object and
// answers true, or answers false when the object cannot go yet (a mutex that another live
// thread still holds); the table asks again whenever another handle is closed.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  virtual bool Retire() {
    delete this;
    return true;
  }
};

// A handle for `object`, whose ownership passes to the table; null when the table cannot grow
// (the object is then retired at once).
HANDLE AddKernelObject(KernelObject* object);
// The object behind `handle`, kept alive for the caller's operation; null for a handle that is
// not open.
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle);
// Closes `handle`; false for a handle that is not open.
bool RemoveKernelObject(HANDLE handle);

// FindKernelObject narrowed to one kind; null for a handle of another kind.
template <class T>
std::shared_ptr<T> FindKernelObjectOf(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindKernelObject(handle));
}
