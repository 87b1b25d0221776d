// Module snapshots over the dynamic loader's list of loaded objects.

#include "platform/ToolHelp.h"

#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string_view>
#include <vector>

#include "HandleTable.h"
#include "LastError.h"
#include "platform/Synchronization.h"

using platform_linux::Fail;

namespace {

// The address range of one loaded object, gathered from its program headers. `highest` is one past
// the last byte, so it can be subtracted from directly.
struct LoadedObject {
  const void* inside;  // an address inside its image
  std::uintptr_t lowest;
  std::uintptr_t highest;
};

// The list is filled before the handle exists and is not rebuilt, so objects loaded later don't
// appear in it; `next` is the index of the entry the following step returns.
class ModuleSnapshot final : public KernelObject {
 public:
  std::vector<MODULEENTRY32W> entries;
  std::size_t next = 0;
};

// The callback captures nothing, because the loader takes a plain C function pointer; the vector
// reaches it through `data`.
std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> objects;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        // The extreme starting bounds make the first PT_LOAD segment replace both.
        LoadedObject object{nullptr, UINTPTR_MAX, 0};
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_LOAD) continue;
          const std::uintptr_t start = info->dlpi_addr + header.p_vaddr;
          if (object.inside == nullptr) object.inside = reinterpret_cast<const void*>(start);
          if (start < object.lowest) object.lowest = start;
          // Uses the size in memory, not in the file, so zero-filled data such as .bss counts. A
          // load address of 0x10000 with p_vaddr 0x2000 and p_memsz 0x300 ends at 0x12300.
          if (start + header.p_memsz > object.highest) object.highest = start + header.p_memsz;
        }
        if (object.inside != nullptr) static_cast<std::vector<LoadedObject>*>(data)->push_back(object);
        // A nonzero result would end the iteration early.
        return 0;
      },
      &objects);
  return objects;
}

// The entry of one loaded object; false for an object with no file (the kernel's vDSO).
bool EntryOf(const LoadedObject& object, MODULEENTRY32W& entry) {
  HMODULE module = nullptr;
  // The lookup takes no reference, so no exit from this function has a module to release.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(object.inside), &module))
    return false;
  entry = MODULEENTRY32W{};
  entry.dwSize = sizeof(MODULEENTRY32W);
  entry.th32ModuleID = 1;
  entry.th32ProcessID = static_cast<DWORD>(::getpid());
  entry.GlblcntUsage = 0xFFFF;
  entry.ProccntUsage = 0xFFFF;
  entry.modBaseAddr = reinterpret_cast<BYTE*>(module);
  // Measured from the module handle, which is taken as the base address, up to the end of the
  // highest segment.
  entry.modBaseSize = static_cast<DWORD>(object.highest - reinterpret_cast<std::uintptr_t>(module));
  entry.hModule = module;
  const DWORD length = GetModuleFileNameW(module, entry.szExePath, MAX_PATH);
  if (length == 0) return false;
  // A path that was cut off reports MAX_PATH, a count that includes the terminator, so the view
  // then stops one character earlier.
  std::u16string_view path(entry.szExePath, length < MAX_PATH ? length : MAX_PATH - 1);
  const std::size_t slash = path.find_last_of(u"/\\");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  // Leaves room for the terminator written below.
  if (name.size() > MAX_MODULE_NAME32) name = name.substr(0, MAX_MODULE_NAME32);
  name.copy(entry.szModule, name.size());
  entry.szModule[name.size()] = 0;
  return true;
}

BOOL NextEntry(HANDLE hSnapshot, LPMODULEENTRY32W lpme, bool first) {
  if (lpme == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (lpme->dwSize != sizeof(MODULEENTRY32W)) return Fail(ERROR_BAD_LENGTH);
  const std::shared_ptr<ModuleSnapshot> snapshot = FindKernelObjectOf<ModuleSnapshot>(hSnapshot);
  if (!snapshot) return Fail(ERROR_INVALID_HANDLE);
  // A snapshot is walked by one thread at a time, as on Windows.
  if (first) snapshot->next = 0;
  // Tested before the increment, so calls past the end keep failing and an empty snapshot fails at
  // once; `*lpme` stays untouched.
  if (snapshot->next >= snapshot->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  *lpme = snapshot->entries[snapshot->next++];
  return TRUE;
}

}  // namespace

extern "C" HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  // Process id 0 stands for the calling process; other flags may accompany TH32CS_SNAPMODULE.
  if ((dwFlags & TH32CS_SNAPMODULE) == 0 ||
      (th32ProcessID != 0 && th32ProcessID != static_cast<DWORD>(::getpid()))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* snapshot = new (std::nothrow) ModuleSnapshot;
  if (snapshot == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
  try {
    for (const LoadedObject& object : LoadedObjects()) {
      MODULEENTRY32W entry;
      if (EntryOf(object, entry)) snapshot->entries.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    // No handle refers to the snapshot yet, so it must be freed here.
    delete snapshot;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE handle = AddKernelObject(snapshot);
  if (handle == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY, INVALID_HANDLE_VALUE);
  return handle;
}

extern "C" BOOL Module32FirstW(HANDLE hSnapshot, LPMODULEENTRY32W lpme) { return NextEntry(hSnapshot, lpme, true); }

extern "C" BOOL Module32NextW(HANDLE hSnapshot, LPMODULEENTRY32W lpme) { return NextEntry(hSnapshot, lpme, false); }

bool IsLibraryModuleName(LPCWSTR fileName) {
  if (fileName == nullptr) return false;
  const std::u16string_view name(fileName);
  // A bare ".so" doesn't count as ending in it: "libm.so" passes here, "libm.so.6" by the search
  // below, and "libm.sock" by neither.
  const bool endsInSo = name.size() > 3 && name.substr(name.size() - 3) == u".so";
  return endsInSo || name.find(u".so.") != std::u16string_view::npos;
}
