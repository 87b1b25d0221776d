#include "RegistryHandles.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <unordered_map>

namespace extinfo::platform::registry {
namespace {

class HandleTable {
 public:
  HKEY Add(const OpenKey& open) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t value = next_;
    handles_.emplace(value, open);
    next_ += kStep;
    return reinterpret_cast<HKEY>(value);
  }

  bool Find(HKEY key, OpenKey& open) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(key));
    if (found == handles_.end()) return false;
    open = found->second;
    return true;
  }

  bool Remove(HKEY key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    subkeyCursors_.erase(value);
    valueCursors_.erase(value);
    return handles_.erase(value) != 0;
  }

  bool FindCursor(HKEY key, EnumKind kind, EnumCursor& cursor) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& cursors = kind == EnumKind::Subkeys ? subkeyCursors_ : valueCursors_;
    const auto found = cursors.find(reinterpret_cast<std::uintptr_t>(key));
    if (found == cursors.end()) return false;
    cursor = found->second;
    return true;
  }

  // Predefined handles keep a cursor too; a closed handle's step is dropped.
  void SaveCursor(HKEY key, EnumKind kind, EnumCursor&& cursor, bool predefined) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    if (!predefined && handles_.find(value) == handles_.end()) return;
    auto& cursors = kind == EnumKind::Subkeys ? subkeyCursors_ : valueCursors_;
    cursors[value] = std::move(cursor);
  }

 private:
  // Handle values are small multiples of 4 counted up from 0x10000: never null, never one of
  // the predefined values, never reused within a process.
  static constexpr std::uintptr_t kStep = 4;
  std::mutex mutex_;
  std::uintptr_t next_ = 0x10000;
  std::unordered_map<std::uintptr_t, OpenKey> handles_;
  std::unordered_map<std::uintptr_t, EnumCursor> subkeyCursors_;
  std::unordered_map<std::uintptr_t, EnumCursor> valueCursors_;
};

HandleTable& Table() {
  // Built in static storage (no allocation can fail here) and never destroyed: handles may
  // be closed from other libraries' static destructors.
  alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
  static HandleTable* const table = new (storage) HandleTable();
  return *table;
}

}  // namespace

bool PredefinedRoot(HKEY key, Root& root) {
  if (key == HKEY_CLASSES_ROOT) root = Root::ClassesRoot;
  else if (key == HKEY_CURRENT_USER) root = Root::CurrentUser;
  else if (key == HKEY_LOCAL_MACHINE) root = Root::LocalMachine;
  else if (key == HKEY_USERS) root = Root::Users;
  else if (key == HKEY_CURRENT_CONFIG) root = Root::CurrentConfig;
  else return false;
  return true;
}

bool ResolveHandle(HKEY key, OpenKey& open) {
  if (key == nullptr) return false;
  Root root{};
  if (PredefinedRoot(key, root)) {
    open = OpenKey{true, root, 0, KEY_ALL_ACCESS};
    return true;
  }
  return Table().Find(key, open);
}

HKEY AddHandle(const OpenKey& open) { return Table().Add(open); }

bool RemoveHandle(HKEY key) { return Table().Remove(key); }

bool FindCursor(HKEY key, EnumKind kind, EnumCursor& cursor) {
  try {
    return Table().FindCursor(key, kind, cursor);
  } catch (const std::bad_alloc&) {
    return false;  // counting from the start instead
  }
}

void SaveCursor(HKEY key, EnumKind kind, EnumCursor cursor) {
  Root root{};
  try {
    Table().SaveCursor(key, kind, std::move(cursor), PredefinedRoot(key, root));
  } catch (const std::bad_alloc&) {
    // Without a cursor the next step counts from the start: slower, still right.
  }
}

REGSAM GrantedAccess(REGSAM desired) {
  REGSAM granted = desired & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY | GENERIC_ALL | GENERIC_READ | GENERIC_WRITE |
                               GENERIC_EXECUTE | MAXIMUM_ALLOWED);
  if ((desired & (MAXIMUM_ALLOWED | GENERIC_ALL)) != 0) granted |= KEY_ALL_ACCESS;
  if ((desired & GENERIC_READ) != 0) granted |= KEY_READ;
  if ((desired & GENERIC_WRITE) != 0) granted |= KEY_WRITE;
  if ((desired & GENERIC_EXECUTE) != 0) granted |= KEY_EXECUTE;
  return granted;
}

}  // namespace extinfo::platform::registry
