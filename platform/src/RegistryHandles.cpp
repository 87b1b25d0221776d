#include "RegistryHandles.h"

#include <cstdint>
#include <mutex>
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
    return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) != 0;
  }

 private:
  // Handle values are small multiples of 4 counted up from 0x10000: never null, never one of
  // the predefined values, never reused within a process.
  static constexpr std::uintptr_t kStep = 4;
  std::mutex mutex_;
  std::uintptr_t next_ = 0x10000;
  std::unordered_map<std::uintptr_t, OpenKey> handles_;
};

HandleTable& Table() {
  // Never destroyed: handles may be closed from other libraries' static destructors.
  static HandleTable* const table = new HandleTable();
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
