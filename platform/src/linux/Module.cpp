// Module handles and file names over the dynamic loader.

#include "platform/Module.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "LastError.h"
#include "platform/FileNames.h"

using platform_linux::Fail;

namespace {

HMODULE HandleAt(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// An address inside the image of a loaded object, from its program headers.
const void* FirstLoadedAddress(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD)
      return reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  }
  return nullptr;
}

// The handles of every loaded object, the executable first.
std::vector<HMODULE> LoadedModules() {
  std::vector<HMODULE> modules;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (HMODULE handle = HandleAt(FirstLoadedAddress(info)))
          static_cast<std::vector<HMODULE>*>(data)->push_back(handle);
        return 0;
      },
      &modules);
  return modules;
}

HMODULE ExecutableHandle() {
  static const HMODULE handle = [] {
    const std::vector<HMODULE> modules = LoadedModules();
    return modules.empty() ? nullptr : modules.front();
  }();
  return handle;
}

std::string Canonical(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

// Canonical() of the absolute path a module was loaded by, resolved once per path: a module's
// file name is the one it was loaded as, and resolving it walks every folder of the path
// (a clients asks it at every installed check).
std::string CanonicalLoadPath(const char* loadPath) {
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>>* resolved = new std::map<std::string, std::string, std::less<>>();
  {
    std::lock_guard lock(mutex);
    if (const auto found = resolved->find(std::string_view(loadPath)); found != resolved->end()) return found->second;
  }
  std::string path = Canonical(loadPath);
  if (path.empty()) return path;
  std::lock_guard lock(mutex);
  if (resolved->size() < 256) resolved->emplace(loadPath, path);
  return path;
}

// The file mapped at `address` as /proc/self/maps names it (absolute, as the kernel saw it).
std::string MappedFileAt(const void* address) {
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return {};
  const auto target = reinterpret_cast<std::uintptr_t>(address);
  std::string found;
  char line[PATH_MAX + 256];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0;
    int pathOffset = 0;
    if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathOffset) < 2) continue;
    if (target < start || target >= end || pathOffset <= 0) continue;
    found = line + pathOffset;
    while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
    break;
  }
  std::fclose(maps);
  if (found.empty() || found[0] != '/') return {};
  return found;
}

// Set by SetExecutableFileNameUnavailable: the executable's file name is then treated as one
// that /proc/self/exe cannot resolve.
std::atomic<bool> g_executableNameUnavailable{false};

// The absolute canonical file name of a loaded module, as bytes; empty when `module` is no
// loaded module.
std::string NativeModulePath(HMODULE module) {
  if (module == nullptr || module == ExecutableHandle()) {
    if (g_executableNameUnavailable.load(std::memory_order_relaxed)) return {};
    return Canonical("/proc/self/exe");
  }
  Dl_info info{};
  if (::dladdr(module, &info) == 0 || info.dli_fbase != module) return {};
  if (info.dli_fname != nullptr && info.dli_fname[0] == '/') {
    std::string path = CanonicalLoadPath(info.dli_fname);
    if (!path.empty()) return path;
  }
  // Loaded by a relative path (which no longer resolves once the working folder changes): the
  // kernel knows the absolute file behind the mapping.
  const std::string mapped = MappedFileAt(module);
  if (!mapped.empty()) return Canonical(mapped);
  return info.dli_fname != nullptr ? Canonical(info.dli_fname) : std::string();
}

std::u16string ModulePath(HMODULE module) { return FileNameFromNative(NativeModulePath(module)); }

std::size_t Length(LPCWSTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// References raised through this API, so FreeLibrary can lower exactly those.
class References {
 public:
  void Add(HMODULE module, void* dlHandle) {
    std::lock_guard lock(mutex_);
    handles_[module].push_back(dlHandle);
  }
  void* Take(HMODULE module) {
    std::lock_guard lock(mutex_);
    auto it = handles_.find(module);
    if (it == handles_.end() || it->second.empty()) return nullptr;
    void* handle = it->second.back();
    it->second.pop_back();
    if (it->second.empty()) handles_.erase(it);
    return handle;
  }

 private:
  std::mutex mutex_;
  std::map<HMODULE, std::vector<void*>> handles_;
};

References& ReferenceTable() {
  // Never destroyed: modules unload after static destructors have begun.
  static References* table = new References;
  return *table;
}

// A dlopen handle of the loaded module at `module` (the loader's reference count raised).
void* OpenLoaded(HMODULE module, int extraFlags) {
  if (module == ExecutableHandle()) return ::dlopen(nullptr, RTLD_LAZY | extraFlags);
  const std::string path = NativeModulePath(module);
  if (path.empty()) return nullptr;
  return ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | extraFlags);
}

HMODULE FindByName(LPCWSTR name) {
  const std::string wanted = FileNameToNative(std::u16string_view(name, Length(name)));
  if (wanted.empty()) return nullptr;
  const bool byPath = wanted.find('/') != std::string::npos;
  const std::string wantedPath = byPath ? Canonical(wanted) : std::string();
  if (byPath && wantedPath.empty()) return nullptr;
  for (const HMODULE module : LoadedModules()) {
    const std::string path = NativeModulePath(module);
    if (path.empty()) continue;
    if (byPath) {
      if (path == wantedPath) return module;
      continue;
    }
    const std::size_t slash = path.rfind('/');
    if (path.compare(slash + 1, std::string::npos, wanted) == 0) return module;
  }
  return nullptr;
}

}  // namespace

extern "C" DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (lpFilename == nullptr && nSize != 0) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string path = ModulePath(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND);
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() + 1 > nSize) {
    // As Windows: the text cut to nSize - 1 characters, terminated, and nSize returned.
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = 0;
  return static_cast<DWORD>(path.size());
}

extern "C" BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *phModule = nullptr;
  constexpr DWORD kKnown = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                           GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  const bool pin = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) != 0;
  const bool unchanged = (dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) != 0;
  if ((dwFlags & ~kKnown) != 0 || (pin && unchanged)) return Fail(ERROR_INVALID_PARAMETER);

  HMODULE module = nullptr;
  if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0)
    module = HandleAt(lpModuleName);
  else if (lpModuleName == nullptr)
    module = ExecutableHandle();
  else
    module = FindByName(lpModuleName);
  if (module == nullptr) return Fail(ERROR_MOD_NOT_FOUND);

  if (!unchanged) {
    void* handle = OpenLoaded(module, pin ? RTLD_NODELETE : 0);
    if (handle == nullptr) return Fail(ERROR_MOD_NOT_FOUND);
    // A pinned module stays whatever is released later; the handle is not FreeLibrary's to drop.
    if (pin)
      ::dlclose(handle);
    else
      ReferenceTable().Add(module, handle);
  }
  *phModule = module;
  return TRUE;
}

extern "C" HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, lpModuleName, &module);
  return module;
}

extern "C" HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (lpLibFileName == nullptr) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  const std::string path = FileNameToNative(std::u16string_view(lpLibFileName, Length(lpLibFileName)));
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(::access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The handle of the image: the object holding the loader's record of its dynamic section.
  link_map* map = nullptr;
  HMODULE module = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) module = HandleAt(map->l_ld);
  if (module == nullptr) {
    ::dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ReferenceTable().Add(module, handle);
  return module;
}

extern "C" BOOL FreeLibrary(HMODULE hLibModule) {
  void* handle = ReferenceTable().Take(hLibModule);
  if (handle == nullptr) return Fail(ERROR_INVALID_HANDLE);
  ::dlclose(handle);
  return TRUE;
}

extern "C" void* GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (lpProcName == nullptr) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  void* handle = OpenLoaded(hModule == nullptr ? ExecutableHandle() : hModule, 0);
  if (handle == nullptr) return Fail(ERROR_MOD_NOT_FOUND, nullptr);
  void* symbol = ::dlsym(handle, lpProcName);
  // The module stays loaded: the caller holds its own reference as on Windows.
  ::dlclose(handle);
  // As on Windows, only the module's own exports count: dlsym also searches the objects the
  // module depends on, and would hand out a dependency's function of that name.
  if (symbol != nullptr && HandleAt(symbol) != (hModule == nullptr ? ExecutableHandle() : hModule)) symbol = nullptr;
  if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
  return symbol;
}

extern "C" void SetExecutableFileNameUnavailable(BOOL unavailable) {
  g_executableNameUnavailable.store(unavailable != FALSE, std::memory_order_relaxed);
}
