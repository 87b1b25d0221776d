// String resources: the string tables modules register when they load, and LoadStringW.

#include "platform/Module.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace {

using Table = std::map<UINT, std::u16string>;

// Maps each module to one immutable table. Lookups share the lock, while registering and
// unregistering take it exclusively; the lock covers the map only, not the reading of a table's
// text.
class StringTables {
 public:
  void Register(HMODULE module, std::shared_ptr<const Table> table) {
    std::unique_lock lock(mutex_);
    tables_[module] = std::move(table);
  }
  void Unregister(HMODULE module) {
    std::unique_lock lock(mutex_);
    tables_.erase(module);
  }
  // Hands out shared ownership, so a caller can go on reading the table after the lock is
  // released, even if another thread replaces or unregisters it meanwhile.
  std::shared_ptr<const Table> Find(HMODULE module) const {
    std::shared_lock lock(mutex_);
    auto it = tables_.find(module);
    return it == tables_.end() ? nullptr : it->second;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::map<HMODULE, std::shared_ptr<const Table>> tables_;
};

StringTables& Tables() {
  // Never destroyed: modules unregister from their own static destructors, which may run after
  // this library's.
  static StringTables* tables = new StringTables;
  return *tables;
}

// Finds the module whose image contains the address, without taking a reference that would keep it
// loaded. The result stays null when none is found.
HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

// The table is built completely before it is registered, so running out of memory while filling it
// leaves the module's earlier table in place. A count of 0 registers an empty table, which later
// makes LoadStringW report a missing name instead of missing data.
extern "C" BOOL RegisterModuleStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count) {
  if (module == nullptr || (entries == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  try {
    auto table = std::make_shared<Table>();
    for (std::size_t i = 0; i < count; ++i) {
      const WCHAR* text = entries[i].text != nullptr ? entries[i].text : u"";
      table->emplace(entries[i].id, text);  // the first entry of an id counts
    }
    Tables().Register(module, std::move(table));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

extern "C" void UnregisterModuleStringTable(HMODULE module) { Tables().Unregister(module); }

extern "C" int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
  if (lpBuffer == nullptr || cchBufferMax < 0) return Fail(ERROR_INVALID_PARAMETER);
  HMODULE module = hInstance != nullptr ? hInstance : GetModuleHandleW(nullptr);
  const std::shared_ptr<const Table> table = Tables().Find(module);
  if (table == nullptr) {
    // With a size of 0 there is no room for even a terminator, so the buffer is left untouched.
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  }
  auto it = table->find(uID);
  if (it == table->end()) {
    if (cchBufferMax > 0) lpBuffer[0] = 0;
    return Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
  }
  const std::u16string& text = it->second;
  if (cchBufferMax == 0) {
    // The read-only form: the table's own text, valid while the table stays registered (the
    // registry replaces tables whole, never edits one in place).
    *reinterpret_cast<const WCHAR**>(lpBuffer) = text.c_str();
    return static_cast<int>(text.size());
  }
  // cchBufferMax is at least 1 here, so the subtraction cannot go negative. One unit is kept for
  // the terminator: "Hello" into a buffer of 4 copies "Hel", puts the 0 at index 3 and returns 3.
  const std::size_t copied = text.size() < static_cast<std::size_t>(cchBufferMax - 1)
                                 ? text.size()
                                 : static_cast<std::size_t>(cchBufferMax - 1);
  text.copy(lpBuffer, copied);
  lpBuffer[copied] = 0;
  return static_cast<int>(copied);
}

// Uses the object's own address to find its module, so it must be a static object inside that
// module's image, not one on the heap or stack.
ModuleStringTable::ModuleStringTable(const StringTableEntry* entries, std::size_t count) noexcept
    : ModuleStringTable(ModuleOf(this), entries, count) {}

ModuleStringTable::ModuleStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count) noexcept
    : module_(module) {
  registered_ = module_ != nullptr && RegisterModuleStringTable(module_, entries, count) != FALSE;
}

// Skipped after a failed registration, so that a table registered for the module by other means is
// not removed.
ModuleStringTable::~ModuleStringTable() {
  if (registered_) UnregisterModuleStringTable(module_);
}
