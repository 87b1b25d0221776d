#include "KernelObjects.h"

#include "platform/Files.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

namespace platform_linux {

namespace {

// Handle values are never reused within a process, so that a stale handle can never reach a
// newer object: they count up in steps of 4 (as Windows handles are multiples of 4) from a
// value far from null and from INVALID_HANDLE_VALUE.
struct HandleTable {
  std::mutex lock;
  std::uintptr_t next = 0x1000;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>, std::hash<std::uintptr_t>,
                     std::equal_to<std::uintptr_t>,
                     SystemAllocator<std::pair<const std::uintptr_t, std::shared_ptr<KernelObject>>>>
      objects;
};

HandleTable& Table() {
  // Never destroyed: handles may be closed by destructors of other static objects.
  static HandleTable* table = [] {
    void* block = std::malloc(sizeof(HandleTable));
    if (block == nullptr) std::abort();  // a process start without memory cannot go on
    return new (block) HandleTable;
  }();
  return *table;
}

}  // namespace

HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
  if (!object) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HandleTable& table = Table();
  try {
    std::lock_guard<std::mutex> guard(table.lock);
    const std::uintptr_t value = table.next;
    table.objects.emplace(value, std::move(object));
    table.next += 4;
    return reinterpret_cast<HANDLE>(value);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<KernelObject> LookUpAny(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == table.objects.end()) return nullptr;
  return found->second;
}

std::shared_ptr<KernelObject> RemoveAny(HANDLE handle, bool (*accepts)(const KernelObject&)) {
  HandleTable& table = Table();
  std::shared_ptr<KernelObject> object;
  {
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found != table.objects.end() && accepts(*found->second)) {
      object = std::move(found->second);
      table.objects.erase(found);
    }
  }
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace platform_linux

using namespace platform_linux;

extern "C" BOOL WINAPI CloseHandle(HANDLE hObject) {
  std::shared_ptr<KernelObject> object = RemoveAny(hObject, [](const KernelObject& candidate) {
    return candidate.ClosesWithCloseHandle();
  });
  if (!object) return FALSE;
  // The handle is gone; the resource goes with the last reference. When no call is using the
  // object any more it is released here, so that a failure of the system shows.
  if (object.use_count() > 1) return TRUE;
  return object->CloseResource() ? TRUE : FALSE;
}
