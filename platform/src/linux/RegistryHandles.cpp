#include "RegistryHandles.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <unordered_map>

namespace extinfo::platform::registry {
namespace {

// Handles are looked up by every registry call, on every thread: each thread keeps what it
// found, valid while no handle has been closed since (handle values are never reused, and what
// a handle names never changes while it is open), so that lookups take no shared lock.
std::atomic<std::uint64_t> closings{0};

struct ThreadHandles {
  std::uint64_t closings = 0;
  std::unordered_map<std::uintptr_t, OpenKey> known;
};
thread_local ThreadHandles threadHandles;
constexpr std::size_t kThreadHandleLimit = 256;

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
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    ThreadHandles& mine = threadHandles;
    const std::uint64_t now = closings.load(std::memory_order_acquire);
    if (mine.closings != now) {
      mine.known.clear();
      mine.closings = now;
    } else if (const auto known = mine.known.find(value); known != mine.known.end()) {
      open = known->second;
      return true;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto found = handles_.find(value);
      if (found == handles_.end()) return false;
      open = found->second;
    }
    if (mine.known.size() >= kThreadHandleLimit) mine.known.clear();
    try {
      mine.known.emplace(value, open);
    } catch (const std::bad_alloc&) {
      // Not remembered: the next lookup takes the lock again.
    }
    return true;
  }

  bool Remove(HKEY key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto value = reinterpret_cast<std::uintptr_t>(key);
    // Counted before the handle goes: a thread that saw the old count found it open.
    closings.fetch_add(1, std::memory_order_acq_rel);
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
