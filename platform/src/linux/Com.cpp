#include "platform/Com.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ComPtr.h"
#include "platform/Environment.h"
#include "platform/FileNames.h"
#include "platform/Registry.h"

#include "RegistryStore.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Per-thread initialisation.
struct ThreadApartment {
  ULONG initializations = 0;
  DWORD model = COINIT_MULTITHREADED;
};
thread_local ThreadApartment apartment;

bool ThreadIsInitialized() { return apartment.initializations != 0; }

// ---------------------------------------------------------------------------------------------
// The process's COM state: registered class objects and loaded in-process servers.

struct RegisteredClass {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // one reference held
  DWORD context;
  DWORD flags;
  bool suspended;
  bool handedOut;  // REGCLS_SINGLEUSE: hidden once handed out
};

struct LoadedServer {
  std::string path;  // the path it was first loaded by
  void* handle;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;  // null when the module does not export it: never unloaded
  ULONG activeCalls;              // calls into the module in progress; it is not unloaded meanwhile
};

// What activation found in the registry for a class under the store's current change mark (a
// change by any process gives a new mark): its InprocServer32 path, or that it has none.
struct ResolvedClass {
  bool registered;
  std::u16string path;  // as stored; expanded at each use when `expand`
  bool expand;
};

struct ClsidHash {
  std::size_t operator()(const CLSID& clsid) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&clsid), sizeof clsid));
  }
};
struct ClsidEqual {
  bool operator()(const CLSID& left, const CLSID& right) const noexcept { return IsEqualCLSID(left, right) != 0; }
};

// The classes resolved under one mark. A process that asks for ever more classes (a driver
// per camera model) empties it now and then rather than growing without end.
constexpr std::size_t kMaxResolvedClasses = std::size_t{1} << 18;

// Invariants (under `mutex`):
//   1. A path names at most one entry of `servers`; a module loaded by two paths is one entry.
//   2. An entry's handle holds exactly one dlopen reference of this table.
//   3. An entry with activeCalls > 0 is never unloaded.
//   4. Every entry of `resolved` was read from the store under `resolvedMark`, with nothing
//      committed between the mark and the read.
// The mutex is recursive: loading a module runs its constructors, and unloading its destructors,
// which may themselves activate or release objects.
struct ComRuntime {
  std::recursive_mutex mutex;
  std::vector<RegisteredClass> classes;
  std::list<LoadedServer> servers;  // stable addresses for the pins below
  std::unordered_map<CLSID, ResolvedClass, ClsidHash, ClsidEqual> resolved;
  std::optional<extinfo::platform::registry::ChangeMark> resolvedMark;
  DWORD nextCookie = 1;
};

// Never destroyed: modules may release objects during process exit, after static destructors of
// the platform would have run.
ComRuntime& Runtime() {
  static ComRuntime* runtime = new ComRuntime();
  return *runtime;
}

// Keeps a loaded server from being unloaded while code of it runs or an object of it is being made.
class ServerPin {
 public:
  ServerPin() = default;
  ServerPin(const ServerPin&) = delete;
  ServerPin& operator=(const ServerPin&) = delete;
  ~ServerPin() { Reset(); }

  void Set(LoadedServer* server) {
    Reset();
    server_ = server;
  }
  void Reset() {
    if (server_ == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(Runtime().mutex);
    --server_->activeCalls;
    server_ = nullptr;
  }

 private:
  LoadedServer* server_ = nullptr;
};

HRESULT FromWin32(DWORD error) { return HRESULT_FROM_WIN32(error); }

enum class ServerPathRead {
  Found,
  Absent,  // the store has no such value, or none of a path's type: an answer, kept under the mark
  Failed,  // the store could not be read (busy, out of memory): asked again next time
};

// An answer of the store for the value asked, as against a failure to read it.
bool IsAnswer(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE; }

// The default value of HKCR\CLSID\{clsid}\InprocServer32 as stored.
ServerPathRead ReadInprocServerPath(REFCLSID rclsid, std::u16string& path, bool& expand) {
  WCHAR clsidText[40] = {};
  if (StringFromGUID2(rclsid, clsidText, 40) == 0) return ServerPathRead::Failed;
  const std::u16string subkey = std::u16string(u"CLSID\\") + clsidText + u"\\InprocServer32";
  DWORD bytes = 0;
  DWORD type = REG_NONE;
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  const LONG measured = RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), nullptr, flags, nullptr, nullptr, &bytes);
  if (measured != ERROR_SUCCESS) return IsAnswer(measured) ? ServerPathRead::Absent : ServerPathRead::Failed;
  std::u16string buffer(bytes / sizeof(WCHAR) + 1, u'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  const LONG read = RegGetValueW(HKEY_CLASSES_ROOT, subkey.c_str(), nullptr, flags, &type, buffer.data(), &size);
  if (read != ERROR_SUCCESS) return IsAnswer(read) ? ServerPathRead::Absent : ServerPathRead::Failed;
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  if (buffer.empty()) return ServerPathRead::Absent;
  path = std::move(buffer);
  expand = type == REG_EXPAND_SZ;
  return ServerPathRead::Found;
}

// The module path activation loads for rclsid. The store decides which code every client of
// the machine runs, so a path read from a store that someone other than its owner or root may
// change is refused with E_ACCESSDENIED, and nothing is loaded. A class the store does not
// have loads nothing either: that answer needs no check. What was found is reused while the
// store is unchanged; the read and the check run again after any change.
HRESULT ResolveServerPath(REFCLSID rclsid, std::u16string& path) {
  using extinfo::platform::registry::ChangeMark;
  using extinfo::platform::registry::Store;
  ComRuntime& runtime = Runtime();
  const std::optional<ChangeMark> before = Store::Instance().CurrentMark();
  bool expand = false;
  std::optional<bool> registered;
  if (before) {
    std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
    if (runtime.resolvedMark == before) {
      if (const auto found = runtime.resolved.find(rclsid); found != runtime.resolved.end()) {
        registered = found->second.registered;
        path = found->second.path;
        expand = found->second.expand;
      }
    }
  }
  if (!registered) {
    const ServerPathRead read = ReadInprocServerPath(rclsid, path, expand);
    if (read == ServerPathRead::Failed) return REGDB_E_CLASSNOTREG;
    registered = read == ServerPathRead::Found;
    if (*registered) {
      if (const LONG trusted = Store::Instance().CheckTrusted(); trusted != ERROR_SUCCESS) {
        if (trusted == ERROR_ACCESS_DENIED) return E_ACCESSDENIED;
        return REGDB_E_CLASSNOTREG;
      }
    }
    const std::optional<ChangeMark> after = Store::Instance().CurrentMark();
    if (before && after == before) {
      std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
      // Entries of an older mark can never match again.
      if (runtime.resolvedMark != before || runtime.resolved.size() >= kMaxResolvedClasses) {
        runtime.resolved.clear();
        runtime.resolvedMark = before;
      }
      runtime.resolved.insert_or_assign(rclsid, ResolvedClass{*registered, *registered ? path : std::u16string(), expand});
    }
  }
  if (!*registered) return REGDB_E_CLASSNOTREG;
  if (expand) path = ExpandEnvironmentText(path);
  return path.empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

// Why a file cannot be loaded, before dlopen is asked: missing, unreadable, or not ELF at all.
HRESULT CheckLoadableFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == EACCES) return FromWin32(ERROR_ACCESS_DENIED);
    return FromWin32(ERROR_MOD_NOT_FOUND);
  }
  if (!S_ISREG(status.st_mode)) return FromWin32(ERROR_BAD_EXE_FORMAT);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return FromWin32(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
  unsigned char magic[4] = {};
  const ssize_t got = ::read(fd, magic, sizeof magic);
  ::close(fd);
  const unsigned char elf[4] = {0x7F, 'E', 'L', 'F'};
  if (got != static_cast<ssize_t>(sizeof magic) || std::memcmp(magic, elf, sizeof magic) != 0)
    return FromWin32(ERROR_BAD_EXE_FORMAT);
  return S_OK;
}

// Finds or loads the server at `path` and pins it. Caller holds the runtime mutex.
HRESULT LoadServer(const std::u16string& path, LoadedServer*& server) {
  ComRuntime& runtime = Runtime();
  const std::string native = FileNameToNative(path);
  for (LoadedServer& loaded : runtime.servers) {
    if (loaded.path == native) {
      server = &loaded;
      return S_OK;
    }
  }
  // A bare file name is searched for by the loader, as a DLL name would be; a path is checked
  // first so that a missing file and a file that is no shared object are told apart.
  const bool isPath = native.find('/') != std::string::npos;
  if (isPath) {
    const HRESULT hr = CheckLoadableFile(native);
    if (FAILED(hr)) return hr;
  }
  void* handle = ::dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* message = ::dlerror();
    // An ELF file whose dependencies cannot be found is a missing module, as on Windows.
    const bool dependencyMissing = message != nullptr && std::strstr(message, "cannot open shared object file") != nullptr;
    if (!isPath || dependencyMissing) return FromWin32(ERROR_MOD_NOT_FOUND);
    return FromWin32(ERROR_BAD_EXE_FORMAT);
  }
  for (LoadedServer& loaded : runtime.servers) {
    if (loaded.handle == handle) {
      ::dlclose(handle);  // invariant 2: the table keeps one reference
      server = &loaded;
      return S_OK;
    }
  }
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
  if (getClassObject == nullptr) {
    ::dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(handle, "DllCanUnloadNow"));
  runtime.servers.push_back(LoadedServer{native, handle, getClassObject, canUnloadNow, 0});
  server = &runtime.servers.back();
  return S_OK;
}

// A registered class object for rclsid in the given context, with a reference added; null when
// there is none.
IUnknown* FindRegisteredClass(REFCLSID rclsid, DWORD context) {
  ComRuntime& runtime = Runtime();
  std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
  for (RegisteredClass& entry : runtime.classes) {
    if (!IsEqualCLSID(entry.clsid, rclsid) || (entry.context & context) == 0) continue;
    if (entry.suspended || entry.handedOut) continue;
    if ((entry.flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0) entry.handedOut = true;
    entry.object->AddRef();
    return entry.object;
  }
  return nullptr;
}

// CoGetClassObject with the server pinned for as long as `pin` lives.
HRESULT GetClassObjectPinned(REFCLSID rclsid, DWORD context, REFIID riid, void** ppv, ServerPin& pin) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!ThreadIsInitialized()) return CO_E_NOTINITIALIZED;

  if (IUnknown* registered = FindRegisteredClass(rclsid, context)) {
    const HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;

  std::u16string path;
  try {
    if (const HRESULT resolved = ResolveServerPath(rclsid, path); FAILED(resolved)) return resolved;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }

  LPFNGETCLASSOBJECT getClassObject = nullptr;
  {
    ComRuntime& runtime = Runtime();
    std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
    LoadedServer* server = nullptr;
    HRESULT hr;
    try {
      hr = LoadServer(path, server);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) return hr;
    ++server->activeCalls;
    pin.Set(server);
    getClassObject = server->getClassObject;
  }
  return getClassObject(rclsid, riid, ppv);
}

}  // namespace

HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
  if (pvReserved != nullptr || (dwCoInit & ~kKnownFlags) != 0) return E_INVALIDARG;
  const DWORD model = dwCoInit & COINIT_APARTMENTTHREADED;
  if (apartment.initializations == 0) {
    apartment.model = model;
    apartment.initializations = 1;
    return S_OK;
  }
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.initializations;
  return S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (apartment.initializations != 0) --apartment.initializations;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* /*pServerInfo*/, REFIID riid,
                         LPVOID* ppv) {
  ServerPin pin;
  return GetClassObjectPinned(rclsid, dwClsContext, riid, ppv, pin);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // The server stays pinned until the object exists, so that CoFreeUnusedLibraries on another
  // thread cannot unload it between the class object and the new object.
  ServerPin pin;
  ComPtr<IClassFactory> factory;
  const HRESULT hr = GetClassObjectPinned(rclsid, dwClsContext, IID_IClassFactory, factory.PutVoid(), pin);
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  return factory->CreateInstance(pUnkOuter, riid, ppv);
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (!ThreadIsInitialized()) return CO_E_NOTINITIALIZED;
  ComRuntime& runtime = Runtime();
  std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
  try {
    runtime.classes.push_back(RegisteredClass{runtime.nextCookie, rclsid, pUnk, dwClsContext, flags,
                                              (flags & REGCLS_SUSPENDED) != 0, false});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  pUnk->AddRef();
  *lpdwRegister = runtime.nextCookie++;
  if (runtime.nextCookie == 0) runtime.nextCookie = 1;  // 0 is never a cookie
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  {
    ComRuntime& runtime = Runtime();
    std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
    for (auto it = runtime.classes.begin(); it != runtime.classes.end(); ++it) {
      if (it->cookie != dwRegister) continue;
      object = it->object;
      runtime.classes.erase(it);
      break;
    }
  }
  if (object == nullptr) return E_INVALIDARG;
  object->Release();  // outside the lock: the release may run arbitrary code
  return S_OK;
}

HRESULT CoResumeClassObjects() {
  ComRuntime& runtime = Runtime();
  std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
  for (RegisteredClass& entry : runtime.classes) entry.suspended = false;
  return S_OK;
}

void CoFreeUnusedLibraries() {
  ComRuntime& runtime = Runtime();
  std::lock_guard<std::recursive_mutex> guard(runtime.mutex);
  for (auto it = runtime.servers.begin(); it != runtime.servers.end();) {
    const bool unload = it->activeCalls == 0 && it->canUnloadNow != nullptr && it->canUnloadNow() == S_OK;
    if (!unload) {
      ++it;
      continue;
    }
    void* handle = it->handle;
    runtime.servers.erase(it);
    // The module's destructors may release objects and so change the table: start over.
    ::dlclose(handle);
    it = runtime.servers.begin();
  }
}

void CoFreeUnusedLibrariesEx(DWORD /*dwUnloadDelay*/, DWORD /*dwReserved*/) { CoFreeUnusedLibraries(); }

HRESULT OleRun(LPUNKNOWN pUnknown) {
  if (pUnknown == nullptr) return E_INVALIDARG;
  ComPtr<IRunnableObject> runnable;
  if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, runnable.PutVoid())) || !runnable) return S_OK;
  return runnable->Run(nullptr);
}
