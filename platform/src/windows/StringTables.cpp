// String resources on Windows: a module's string table is its STRINGTABLE resource, compiled into
// the file and read by the system's LoadStringW, so nothing is registered at run time.

#include "platform/Module.h"

struct HRSRC__;
using HRSRC = HRSRC__*;

// kernel32: safe while the loader runs the module's constructors, unlike anything of user32.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);

namespace {

// A resource named by number: the number in the low word of the name pointer.
LPCWSTR ResourceNumber(UINT number) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(number & 0xFFFFu)); }

constexpr UINT kStringResourceType = 6;  // RT_STRING

// Strings are stored sixteen to a resource: string `id` lives in block id / 16 + 1.
bool HasStringBlock(HMODULE module, UINT id) {
  return FindResourceW(module, ResourceNumber(id / 16 + 1), ResourceNumber(kStringResourceType)) != nullptr;
}

HMODULE ModuleOf(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

}  // namespace

// A table cannot be added to a module's resources once it is built.
extern "C" BOOL RegisterModuleStringTable(HMODULE, const StringTableEntry*, std::size_t) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}

extern "C" void UnregisterModuleStringTable(HMODULE) {}

ModuleStringTable::ModuleStringTable(const StringTableEntry* entries, std::size_t count) noexcept
    : ModuleStringTable(ModuleOf(this), entries, count) {}

// The entries are what the module's resource script was made from: the table counts as
// registered when the module carries the resource block of every entry.
ModuleStringTable::ModuleStringTable(HMODULE module, const StringTableEntry* entries, std::size_t count) noexcept
    : module_(module) {
  if (module_ == nullptr || (entries == nullptr && count != 0)) return;
  for (std::size_t i = 0; i < count; ++i)
    if (!HasStringBlock(module_, entries[i].id)) return;
  registered_ = true;
}

ModuleStringTable::~ModuleStringTable() = default;
