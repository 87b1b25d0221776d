/*
 * Hands out the class objects of an object map, counts the locks that keep the module loaded, and
 * writes or removes its registry entries. A class object is made on the first request for its
 * class and cached in the slot with the same index as its map entry, until ReleaseClassObjects
 * empties the slots. Registration runs the map entries first and the type library second, inside
 * one transaction. Paths written to the registry come from ModuleFileName, which finds the module
 * by an address inside it.
 */
#include "platform/ComObject.h"

#include <string>

#include "platform/Locale.h"
#include "platform/Module.h"

#include "RegistryTransaction.h"

// With no address given, `this` is used, which lies inside the module only when the object has
// static storage there.
ComModule::ComModule(std::span<const ObjectMapEntry> objectMap, const TypeLibDescription* typeLibrary,
                     const void* addressInModule)
    : objectMap_(objectMap),
      typeLibrary_(typeLibrary),
      addressInModule_(addressInModule != nullptr ? addressInModule : this),
      classObjects_(objectMap.size(), nullptr) {
  for (const ObjectMapEntry& entry : objectMap_)
    if (entry.objectMain != nullptr) entry.objectMain(true);
}

ComModule::~ComModule() {
  // Class objects go before objectMain(false), so their release still runs while the classes are
  // initialised.
  ReleaseClassObjects();
  for (const ObjectMapEntry& entry : objectMap_)
    if (entry.objectMain != nullptr) entry.objectMain(false);
}

void ComModule::Lock() noexcept { ++objectLocks_; }
void ComModule::Unlock() noexcept { --objectLocks_; }

void ComModule::LockServer(bool lock) noexcept {
  if (lock) {
    ++serverLocks_;
    return;
  }
  // An unlock at zero is ignored. A count of -1 would cancel one object lock in LockCount, and
  // CanUnloadNow would answer S_OK with an object still alive. A failed exchange reloads
  // `current`, so the test for zero is repeated.
  LONG current = serverLocks_.load();
  while (current > 0 && !serverLocks_.compare_exchange_weak(current, current - 1)) {
  }
}

LONG ComModule::LockCount() const noexcept { return objectLocks_.load() + serverLocks_.load(); }

HRESULT ComModule::CanUnloadNow() const noexcept { return LockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ComModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  std::size_t index = 0;
  while (index < objectMap_.size() && !IsEqualCLSID(*objectMap_[index].clsid, rclsid)) ++index;
  if (index == objectMap_.size()) return CLASS_E_CLASSNOTAVAILABLE;

  IUnknown* classObject = nullptr;
  {
    // Under the lock so that two first requests make one class object.
    std::lock_guard<std::mutex> guard(classObjectsMutex_);
    if (classObjects_[index] == nullptr) {
      IUnknown* created = nullptr;
      // Runs with the mutex held, and std::mutex is not recursive, so a creator must not call back
      // into GetClassObject or ReleaseClassObjects. A failure leaves the slot null, and the next
      // request tries again.
      const HRESULT hr = objectMap_[index].createClassObject(IID_IUnknown, reinterpret_cast<void**>(&created));
      if (FAILED(hr)) return hr;
      if (created == nullptr) return E_UNEXPECTED;
      classObjects_[index] = created;
    }
    classObject = classObjects_[index];
    // This reference is taken under the lock so that a concurrent ReleaseClassObjects cannot
    // destroy the object before QueryInterface. For a new, ordinarily counted object the count
    // goes 1, 2, 3 with QueryInterface, then 2: one for the cache, one for the caller.
    classObject->AddRef();
  }
  const HRESULT hr = classObject->QueryInterface(riid, ppv);
  classObject->Release();
  return hr;
}

void ComModule::ReleaseClassObjects() noexcept {
  std::vector<IUnknown*> released;
  {
    std::lock_guard<std::mutex> guard(classObjectsMutex_);
    released.swap(classObjects_);
    // The slots are refilled with nulls at the same size, since GetClassObject indexes them by map
    // position; later requests make new objects.
    classObjects_.assign(released.size(), nullptr);
  }
  // Outside the lock: a singleton's object may run arbitrary code as it goes.
  for (IUnknown* classObject : released)
    if (classObject != nullptr) classObject->Release();
}

namespace {

// Sets the thread locale to the system default for the life of the object, restoring it on
// every path out of registration.
class SystemLocaleScope {
 public:
  SystemLocaleScope() : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;
  ~SystemLocaleScope() { SetThreadLocale(saved_); }

 private:
  LCID saved_;
};

// Every class of the map that registers itself does so (or unregisters); the first failure ends it.
HRESULT UpdateClassRegistrations(std::span<const ObjectMapEntry> objects, bool doRegister) noexcept {
  for (const ObjectMapEntry& entry : objects) {
    if (entry.updateRegistry == nullptr) continue;
    RETURN_IF_FAILED(entry.updateRegistry(doRegister));
  }
  return S_OK;
}

}  // namespace

// A registration or unregistration is one transaction of the registry (RegistryTransaction.h):
// all of it or none of it.
HRESULT ComModule::RegisterServer() noexcept {
  SystemLocaleScope locale;
  // Declared after the locale scope, so it is destroyed first, while the system locale is still
  // set. Every early return below skips Commit.
  extinfo::platform::RegistryTransaction transaction;
  RETURN_IF_FAILED(transaction.Begin());
  RETURN_IF_FAILED(UpdateClassRegistrations(objectMap_, true));
  if (typeLibrary_ != nullptr) {
    std::u16string path;
    // ModuleFileName allocates, and an exception leaving this noexcept method would end the
    // process.
    try {
      path = ModuleFileName();
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    if (path.empty()) return HResultFromLastError();
    RETURN_IF_FAILED(RegisterTypeLibDescription(*typeLibrary_, path.c_str(), nullptr));
  }
  return transaction.Commit();
}

HRESULT ComModule::UnregisterServer() noexcept {
  SystemLocaleScope locale;
  extinfo::platform::RegistryTransaction transaction;
  RETURN_IF_FAILED(transaction.Begin());
  RETURN_IF_FAILED(UpdateClassRegistrations(objectMap_, false));
  if (typeLibrary_ != nullptr) RETURN_IF_FAILED(UnregisterTypeLibDescription(*typeLibrary_));
  return transaction.Commit();
}

HRESULT ComModule::UpdateRegistryFromScript(std::u16string_view script, bool doRegister,
                                            std::span<const RegistrarReplacement> extra) noexcept {
  try {
    const std::u16string path = ModuleFileName();
    if (path.empty()) return HResultFromLastError();
    Registrar registrar;
    HRESULT hr = registrar.AddReplacement(u"MODULE", path.c_str());
    // The loop tests `hr` before each addition, so a failed MODULE or earlier replacement stops
    // it, and the script is not run.
    for (const RegistrarReplacement& replacement : extra) {
      if (FAILED(hr)) break;
      hr = registrar.AddReplacement(replacement.name.c_str(), replacement.value.c_str());
    }
    if (FAILED(hr)) return hr;
    return doRegister ? registrar.RegisterScript(script) : registrar.UnregisterScript(script);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

std::u16string ComModule::ModuleFileName() const {
  HMODULE module = nullptr;
  // The handle is taken without adding a reference, so there is nothing to free on any return.
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(addressInModule_), &module)) return {};
  std::u16string path(256, u'\0');
  while (true) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated name returns the full buffer size, so equality means retry: 255 characters fit
    // in 256, while 256 characters lead to a buffer of 512.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}
