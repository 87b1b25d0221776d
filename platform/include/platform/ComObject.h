#pragma once
// The COM object framework: how a module declares its classes and serves them.
//
//   class CThing : public ComObjectRoot,                     // reference count, object lock
//                  public ComCoClass<CThing, &CLSID_Thing>,  // CLSID, class factory, registration
//                  public IThing {
//    public:
//     using InterfaceMap = ComInterfaceMap<IThing>;           // what QueryInterface answers
//     static std::u16string_view RegistryScript();            // the class's registry script
//     ...IThing methods...
//   };
//
//   const ObjectMapEntry kObjectMap[] = {ObjectEntry<CThing>()};
//   EXTINFO_DEFINE_COM_MODULE(kObjectMap, nullptr)             // ThisComModule()
//   EXTINFO_DEFINE_DLL_ENTRY_POINTS()                          // DllGetClassObject, ...
//
// A class T is never instantiated itself (its IUnknown methods are left pure): a wrapper
// supplies IUnknown. ComObject<T> is the stand-alone object; ComAggObject<T> the aggregated one,
// whose inner unknown answers IUnknown and whose interfaces delegate to the outer unknown;
// ComObjectCached<T> the object a singleton factory keeps; ComClassObject<T> a class object. Every
// live object, and every client's reference to a class object, holds one lock on its module, so
// that DllCanUnloadNow answers S_OK only when no object is alive, no client holds a class object
// and no LockServer(TRUE) is outstanding.
//
// Per-module state. Each module (shared object or executable) that uses the framework defines
// ThisComModule() once, with EXTINFO_DEFINE_COM_MODULE. The declaration has hidden visibility,
// so that every module's objects always reach their own module, never another module's, however
// the dynamic linker orders symbols. The framework keeps no other per-module state (no inline
// variables, no function-local statics in templates), which would be merged across modules.

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/ComBoundary.h"
#include "platform/ComError.h"
#include "platform/ComPtr.h"
#include "platform/Errors.h"
#include "platform/Guid.h"
#include "platform/Registrar.h"
#include "platform/TypeLib.h"
#include "platform/Types.h"
#include "platform/Unknown.h"

class ComModule;

// The module of the calling code; defined by EXTINFO_DEFINE_COM_MODULE in every module that
// uses the framework.
EXTINFO_MODULE_LOCAL ComModule& ThisComModule();

// ---------------------------------------------------------------------------------------------
// The per-object critical section: a recursive lock whose creation can fail and reports why.
class ComCriticalSection {
 public:
  ComCriticalSection() noexcept = default;
  ComCriticalSection(const ComCriticalSection&) = delete;
  ComCriticalSection& operator=(const ComCriticalSection&) = delete;
  ~ComCriticalSection() { Term(); }

  // S_OK, or the HRESULT of the system error that kept the lock from being created.
  HRESULT Init() noexcept {
    if (initialized_) return S_OK;
    pthread_mutexattr_t attributes;
    int error = pthread_mutexattr_init(&attributes);
    if (error != 0) return HResultFromErrno(error);
    error = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (error == 0) error = pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) return HResultFromErrno(error);
    initialized_ = true;
    return S_OK;
  }
  void Term() noexcept {
    if (!initialized_) return;
    pthread_mutex_destroy(&mutex_);
    initialized_ = false;
  }
  bool IsInitialized() const noexcept { return initialized_; }

  // Only valid after a successful Init (the object root guarantees it for live objects).
  void Lock() noexcept { pthread_mutex_lock(&mutex_); }
  void Unlock() noexcept { pthread_mutex_unlock(&mutex_); }

  static HRESULT HResultFromErrno(int error) noexcept { return HRESULT_FROM_WIN32(Win32ErrorFromErrno(error)); }

 private:
  pthread_mutex_t mutex_{};
  bool initialized_ = false;
};

// ---------------------------------------------------------------------------------------------
// The object root of the free-threaded model: an atomic reference count and a per-object
// critical section, initialised when the object is created (not in its constructor), so that a
// failure can be reported as the creation's HRESULT. CriticalSection is a parameter only so that
// tests can make that initialisation fail.
template <class CriticalSection = ComCriticalSection>
class ComObjectRootEx {
 public:
  ComObjectRootEx() noexcept = default;
  ComObjectRootEx(const ComObjectRootEx&) = delete;
  ComObjectRootEx& operator=(const ComObjectRootEx&) = delete;

  // Hooks a class may hide: FinalConstruct runs after the lock was created and may fail the
  // creation; FinalRelease runs before the destructor.
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // The object lock. Held by nobody unless the class takes it.
  void Lock() noexcept { objectLock_.Lock(); }
  void Unlock() noexcept { objectLock_.Unlock(); }

  // The outer unknown of an aggregated object, null for a stand-alone one. No reference held.
  IUnknown* OuterUnknown() const noexcept { return outerUnknown_; }

  // Framework use: the wrappers below.
  HRESULT InitializeObjectLock() noexcept { return objectLock_.Init(); }
  ULONG InternalAddRef() noexcept { return static_cast<ULONG>(++references_); }
  ULONG InternalRelease() noexcept { return static_cast<ULONG>(--references_); }
  void SetOuterUnknown(IUnknown* outer) noexcept { outerUnknown_ = outer; }

 protected:
  ~ComObjectRootEx() = default;

 private:
  std::atomic<LONG> references_{0};
  CriticalSection objectLock_;
  IUnknown* outerUnknown_ = nullptr;
};
using ComObjectRoot = ComObjectRootEx<>;

// ---------------------------------------------------------------------------------------------
// The interface map: QueryInterface answers IUnknown and exactly the listed interfaces, and
// E_NOINTERFACE for anything else. IUnknown is the first interface's IUnknown, so that every
// query for IUnknown gives the same pointer (COM's identity rule).
template <class... Interfaces>
struct ComInterfaceMap {
  static_assert(sizeof...(Interfaces) > 0, "an interface map lists at least one interface");
  static_assert((std::is_base_of_v<IUnknown, Interfaces> && ...), "interface map entries derive from IUnknown");

  // The interface of `object` for riid, without a reference added; null when not listed.
  template <class T>
  static IUnknown* Find(T* object, REFIID riid) noexcept {
    if (IsEqualIID(riid, IID_IUnknown)) return FirstUnknown(object);
    IUnknown* found = nullptr;
    (void)((IsEqualIID(riid, InterfaceTraits<Interfaces>::iid)
                ? (found = static_cast<IUnknown*>(static_cast<Interfaces*>(object)), true)
                : false) ||
           ...);
    return found;
  }

 private:
  template <class T, class First, class... Rest>
  static IUnknown* FirstUnknownOf(T* object) noexcept {
    return static_cast<IUnknown*>(static_cast<First*>(object));
  }
  template <class T>
  static IUnknown* FirstUnknown(T* object) noexcept {
    return FirstUnknownOf<T, Interfaces...>(object);
  }
};

// QueryInterface through T's interface map; the answer gets one reference through its own
// AddRef (which an aggregated object delegates to the outer unknown).
template <class T>
HRESULT ComQueryThroughMap(T* object, REFIID riid, void** ppvObject) noexcept {
  if (ppvObject == nullptr) return E_POINTER;
  IUnknown* found = T::InterfaceMap::Find(object, riid);
  *ppvObject = found;
  if (found == nullptr) return E_NOINTERFACE;
  found->AddRef();
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The module: its lock count, its object map and its registration. One per module, reached
// through ThisComModule(). Methods are implemented in the platform library.

// One class the module serves. Made by ObjectEntry<T>().
struct ObjectMapEntry {
  const CLSID* clsid;
  // Creates a new class object of the class; the module keeps the first one it gets.
  HRESULT (*createClassObject)(REFIID riid, void** ppv);
  // Runs the class's registry script in register (true) or unregister (false) mode.
  HRESULT (*updateRegistry)(bool doRegister);
  // The class's start-up (true) and shut-down (false) hook, run when the module object is built
  // and destroyed; may be null.
  void (*objectMain)(bool starting);
};

class EXTINFO_EXPORT ComModule {
 public:
  // `typeLibrary` may be null (no type library to register). Both must outlive the module.
  // `addressInModule` is any address inside the module's own image (it finds the module file);
  // null takes the address of this object, which must then be a static of the module.
  ComModule(std::span<const ObjectMapEntry> objectMap, const TypeLibDescription* typeLibrary,
            const void* addressInModule = nullptr);
  ComModule(const ComModule&) = delete;
  ComModule& operator=(const ComModule&) = delete;
  // Releases the class objects (ReleaseClassObjects) and runs the shut-down hooks.
  ~ComModule();

  // The lock count: one per live object, one per class object that a client holds, one per
  // outstanding LockServer(TRUE).
  void Lock() noexcept;
  void Unlock() noexcept;
  // LockServer(TRUE/FALSE). An unlock without a matching lock is ignored, so a client's extra
  // LockServer(FALSE) can never release a live object's lock.
  void LockServer(bool lock) noexcept;
  LONG LockCount() const noexcept;

  // S_OK when the lock count is 0, else S_FALSE.
  HRESULT CanUnloadNow() const noexcept;

  // The class object of rclsid for riid, created on first use and kept until the module is
  // destroyed; CLASS_E_CLASSNOTAVAILABLE for a class that is not in the object map.
  HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) noexcept;
  // Releases every class object the module keeps (and with a singleton factory its object).
  void ReleaseClassObjects() noexcept;

  // Every class's registry script in register mode, then the type library; stops at the first
  // failure and returns it. The thread locale is set to LOCALE_SYSTEM_DEFAULT meanwhile and
  // restored on every path.
  HRESULT RegisterServer() noexcept;
  // Every script in unregister mode, then the type library; a success other than S_OK is
  // reported as S_OK. Same locale handling.
  HRESULT UnregisterServer() noexcept;

  // Runs `script` with %MODULE% = this module's file path and the extra replacements.
  HRESULT UpdateRegistryFromScript(std::u16string_view script, bool doRegister,
                                   std::span<const RegistrarReplacement> extra = {}) noexcept;

  // The full path of this module's file (empty when it cannot be found).
  std::u16string ModuleFileName() const;

 private:
  std::span<const ObjectMapEntry> objectMap_;
  const TypeLibDescription* typeLibrary_;
  const void* addressInModule_;
  std::atomic<LONG> objectLocks_{0};
  std::atomic<LONG> serverLocks_{0};
  std::mutex classObjectsMutex_;
  std::vector<IUnknown*> classObjects_;
};

// ---------------------------------------------------------------------------------------------
// Stand-alone and aggregated wrappers.

namespace com_detail {

// Holds one lock on the module from before T is constructed until after T is destroyed, so that
// no code of the module runs while the module could be unloaded.
class ModuleLockToken {
 public:
  ModuleLockToken() noexcept { ThisComModule().Lock(); }
  ModuleLockToken(const ModuleLockToken&) = delete;
  ModuleLockToken& operator=(const ModuleLockToken&) = delete;
  ~ModuleLockToken() { ThisComModule().Unlock(); }
};

// Runs the creation steps common to every wrapper on a freshly allocated object whose count is
// 0: object lock, then FinalConstruct, with a guard reference so that FinalConstruct may hand out
// and release references. On failure the caller destroys the object.
template <class Object>
HRESULT FinishConstruction(Object* object) noexcept {
  object->InternalAddRef();
  HRESULT hr = object->InitializeObjectLock();
  if (SUCCEEDED(hr)) {
    // FinalConstruct may allocate: an exception it lets out becomes the creation's HRESULT, as
    // one from the constructor does, instead of ending the process at this noexcept boundary.
    try {
      hr = object->FinalConstruct();
    } catch (...) {
      hr = HResultOfCurrentException(E_UNEXPECTED);
    }
  }
  object->InternalRelease();
  return hr;
}

// How every wrapper comes to life. A wrapper befriends this and supplies ConstructedPart(), the
// part of it that carries the class (itself, or the object it contains), and constructed_, the
// mark that lets its destructor run FinalRelease.
struct WrapperCreation {
  // Allocates a wrapper and runs the creation steps on its constructed part. A failure at either
  // step destroys the wrapper and is the result; on success *result is the object, reference
  // count 0. An exception leaving the constructor becomes the HRESULT (E_UNEXPECTED when it names
  // none); so does one out of FinalConstruct (FinishConstruction).
  template <class Wrapper, class... Args>
  static HRESULT New(Wrapper** result, Args... args) noexcept {
    *result = nullptr;
    Wrapper* object = nullptr;
    try {
      object = new Wrapper(args...);
    } catch (...) {
      // Never a success without an object, whatever the exception carried (said here too, so
      // that the compiler sees it and knows no caller goes on with a null object).
      const HRESULT hr = HResultOfCurrentException(E_UNEXPECTED);
      return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    const HRESULT hr = FinishConstruction(object->ConstructedPart());
    if (FAILED(hr)) {
      delete object;
      return hr;
    }
    object->constructed_ = true;
    *result = object;
    return S_OK;
  }

  // A new wrapper queried for riid: the object is destroyed when the query fails.
  template <class Wrapper>
  static HRESULT NewQueried(REFIID riid, void** ppvObject) noexcept {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    Wrapper* object = nullptr;
    HRESULT hr = New(&object);
    if (FAILED(hr)) return hr;
    object->AddRef();
    hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
};

}  // namespace com_detail

// The stand-alone object: IUnknown over T's interface map, one module lock while alive.
template <class T>
class ComObject final : private com_detail::ModuleLockToken, public T {
 public:
  ComObject() = default;
  ~ComObject() {
    // A guard count keeps AddRef/Release inside FinalRelease from destroying the object again;
    // an object whose construction failed never gets FinalRelease.
    this->InternalAddRef();
    if (constructed_) T::FinalRelease();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return ComQueryThroughMap<T>(this, riid, ppvObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->InternalAddRef(); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG remaining = this->InternalRelease();
    if (remaining == 0) delete this;
    return remaining;
  }

  // A new object with reference count 0 (the caller queries it for the interface it wants).
  static HRESULT CreateInstance(ComObject** result) noexcept {
    if (result == nullptr) return E_POINTER;
    return com_detail::WrapperCreation::New(result);
  }

  // A new object queried for riid: the object is destroyed when the query fails.
  static HRESULT CreateInstance(REFIID riid, void** ppvObject) noexcept {
    return com_detail::WrapperCreation::NewQueried<ComObject>(riid, ppvObject);
  }

 private:
  friend com_detail::WrapperCreation;
  ComObject* ConstructedPart() noexcept { return this; }

  bool constructed_ = false;
};

// The object as it lives inside an aggregate: every IUnknown call of its interfaces goes to the
// outer unknown.
template <class T>
class ComContainedObject final : public T {
 public:
  explicit ComContainedObject(IUnknown* outer) noexcept { this->SetOuterUnknown(outer); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return this->OuterUnknown()->QueryInterface(riid, ppvObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->OuterUnknown()->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->OuterUnknown()->Release(); }

  // The contained object's own answer, without delegation.
  HRESULT InnerQueryInterface(REFIID riid, void** ppvObject) noexcept {
    return ComQueryThroughMap<T>(this, riid, ppvObject);
  }
};

// The aggregated object: this is the inner unknown that the outer object keeps. It answers
// IUnknown with itself; every other listed interface is the contained object's, whose IUnknown
// delegates to the outer unknown. The outer unknown is not referenced (that would be a cycle).
template <class T>
class ComAggObject final : private com_detail::ModuleLockToken, public IUnknown {
 public:
  explicit ComAggObject(IUnknown* outer) : contained_(outer) {}
  ~ComAggObject() {
    references_ = 1;  // guard, as for ComObject
    if (constructed_) contained_.FinalRelease();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppvObject = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return contained_.InnerQueryInterface(riid, ppvObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG remaining = static_cast<ULONG>(--references_);
    if (remaining == 0) delete this;
    return remaining;
  }

  // A new aggregated object for `outer` (not null), with reference count 0.
  static HRESULT CreateInstance(IUnknown* outer, ComAggObject** result) noexcept {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    if (outer == nullptr) return E_INVALIDARG;
    return com_detail::WrapperCreation::New(result, outer);
  }

  T* Contained() noexcept { return &contained_; }

 private:
  friend com_detail::WrapperCreation;
  ComContainedObject<T>* ConstructedPart() noexcept { return &contained_; }

  std::atomic<LONG> references_{0};
  bool constructed_ = false;
  ComContainedObject<T> contained_;
};

namespace com_detail {

// A wrapper its keeper holds one reference to (the module keeps each class object it made; a
// singleton factory keeps its object). The keeper's reference locks nothing; while any further
// reference is held (a client's) the module is locked, as for a live object, so that the module
// is never unloaded under a client that holds one. Self is the final wrapper.
template <class T, class Self>
class KeptObject : public T {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return ComQueryThroughMap<T>(this, riid, ppvObject);
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = this->InternalAddRef();
    if (count == 2) ThisComModule().Lock();
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      delete static_cast<Self*>(this);
    } else if (count == 1) {
      ThisComModule().Unlock();
    }
    return count;
  }

 protected:
  KeptObject() = default;
  ~KeptObject() {
    this->InternalAddRef();  // guard, as for ComObject
    if (constructed_) T::FinalRelease();
  }

 private:
  friend WrapperCreation;
  Self* ConstructedPart() noexcept { return static_cast<Self*>(this); }

  bool constructed_ = false;
};

}  // namespace com_detail

// A class object, which the module keeps (com_detail::KeptObject): a client's reference, from
// DllGetClassObject or CoGetClassObject, locks the module even without LockServer.
template <class T>
class ComClassObject final : public com_detail::KeptObject<T, ComClassObject<T>> {
 public:
  // The factory's own IClassFactory::CreateInstance stays callable beside this one.
  using T::CreateInstance;
  // A new class object queried for riid; the reference it comes with is the keeper's.
  static HRESULT CreateInstance(REFIID riid, void** ppvObject) noexcept {
    return com_detail::WrapperCreation::NewQueried<ComClassObject>(riid, ppvObject);
  }
};

// The object a singleton factory keeps (com_detail::KeptObject): the module can unload once
// clients have released the object.
template <class T>
class ComObjectCached final : public com_detail::KeptObject<T, ComObjectCached<T>> {
 public:
  // A new object holding one reference (the keeper's, which locks nothing).
  static HRESULT CreateInstance(IUnknown** keeper) noexcept {
    if (keeper == nullptr) return E_POINTER;
    *keeper = nullptr;
    ComObjectCached* object = nullptr;
    const HRESULT hr = com_detail::WrapperCreation::New(&object);
    if (FAILED(hr)) return hr;
    object->InternalAddRef();  // the keeper's reference: count 1, no module lock
    *keeper = T::InterfaceMap::Find(static_cast<T*>(object), IID_IUnknown);
    return S_OK;
  }
};

// ---------------------------------------------------------------------------------------------
// Class factories.

// What every class factory shares: IClassFactory in its interface map, LockServer on the module.
class ComClassFactoryBase : public ComObjectRoot, public IClassFactory {
 public:
  using InterfaceMap = ComInterfaceMap<IClassFactory>;

  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    ThisComModule().LockServer(fLock != FALSE);
    return S_OK;
  }

 protected:
  ~ComClassFactoryBase() = default;
};

// The creator of T's objects: stand-alone, or aggregated when an outer unknown is given and T
// allows it. COM requires an aggregated object to be asked for IUnknown first.
template <class T>
struct ComCreator {
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) noexcept {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter == nullptr) return ComObject<T>::CreateInstance(riid, ppvObject);
    if (!T::kAggregatable || !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    ComAggObject<T>* object = nullptr;
    HRESULT hr = ComAggObject<T>::CreateInstance(pUnkOuter, &object);
    if (FAILED(hr)) return hr;
    object->AddRef();
    hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
};

// The standard class factory: a new object per request, aggregation as T allows.
template <class T>
class ComClassFactory : public ComClassFactoryBase {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    return ComCreator<T>::CreateInstance(pUnkOuter, riid, ppvObject);
  }

 protected:
  ~ComClassFactory() = default;
};

// The singleton class factory: the first request creates the one object under the factory's
// lock; every request then gets that object. A failed first creation is kept and returned ever
// after. No aggregation. The object is released with the factory, when the module releases its
// class objects.
//
// A request made from inside that first creation, on the creating thread (the object's
// constructor creates something that asks for the object again), cannot be served: the object
// does not exist yet, and waiting for the lock would wait for ever. It fails with
// HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK) and leaves the first creation to finish.
template <class T>
class ComClassFactorySingleton : public ComClassFactoryBase {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    // Only the creating thread stores its own id here, and clears it before it lets the lock
    // go, so reading it without the lock matches only on that thread, inside its creation.
    if (creatingThread_.load() == std::this_thread::get_id())
      return HRESULT_FROM_WIN32(ERROR_POSSIBLE_DEADLOCK);
    IUnknown* object = nullptr;
    {
      std::lock_guard<std::mutex> guard(creationMutex_);
      if (!attempted_) {
        attempted_ = true;
        creatingThread_.store(std::this_thread::get_id());
        creationResult_ = ComObjectCached<T>::CreateInstance(&object_);
        creatingThread_.store(std::thread::id{});
      }
      if (FAILED(creationResult_)) return creationResult_;
      object = object_;
    }
    return object->QueryInterface(riid, ppvObject);
  }

  void FinalRelease() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }

 protected:
  ~ComClassFactorySingleton() = default;

 private:
  std::mutex creationMutex_;
  std::atomic<std::thread::id> creatingThread_{};
  bool attempted_ = false;
  HRESULT creationResult_ = E_UNEXPECTED;
  IUnknown* object_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// The co-class binding: T's CLSID, class factory, aggregation and registration. A class hides
// these members to change them:
//   using ClassFactory = ComClassFactorySingleton<T>;   // another factory
//   static constexpr bool kAggregatable = false;        // refuse aggregation
//   static std::u16string_view RegistryScript();        // required unless UpdateRegistry is hidden
//   static HRESULT UpdateRegistry(bool doRegister);     // registration of its own
//   static void ObjectMain(bool starting);              // start-up / shut-down hook
template <class T, const CLSID* ClassId>
class ComCoClass {
 public:
  static constexpr const CLSID* kClsid = ClassId;
  static constexpr bool kAggregatable = true;
  using ClassFactory = ComClassFactory<T>;

  static const CLSID& GetObjectCLSID() noexcept { return *ClassId; }

  static HRESULT UpdateRegistry(bool doRegister) noexcept {
    return ThisComModule().UpdateRegistryFromScript(T::RegistryScript(), doRegister);
  }
  static void ObjectMain(bool /*starting*/) {}

  // A new object of T, as its class factory would make it.
  static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) noexcept {
    return ComCreator<T>::CreateInstance(pUnkOuter, riid, ppvObject);
  }
  template <class Interface>
  static HRESULT CreateInstance(Interface** result) noexcept {
    return ComCreator<T>::CreateInstance(nullptr, InterfaceTraits<Interface>::iid,
                                         reinterpret_cast<void**>(result));
  }

 protected:
  ~ComCoClass() = default;
};

namespace com_detail {
template <class Factory>
HRESULT CreateClassObject(REFIID riid, void** ppv) noexcept {
  return ComClassObject<Factory>::CreateInstance(riid, ppv);
}
}  // namespace com_detail

// The object-map entry of co-class T.
template <class T>
constexpr ObjectMapEntry ObjectEntry() noexcept {
  return ObjectMapEntry{T::kClsid, &com_detail::CreateClassObject<typename T::ClassFactory>, &T::UpdateRegistry,
                        &T::ObjectMain};
}

// Defines ThisComModule() for the calling module: `objectMap` is an array (or span) of
// ObjectMapEntry, `typeLibrary` a pointer to a TypeLibDescription or nullptr. The module object is
// built on first use and destroyed when the module unloads, releasing the class objects.
#define EXTINFO_DEFINE_COM_MODULE(objectMap, typeLibrary)                  \
  EXTINFO_MODULE_LOCAL ComModule& ThisComModule() {      \
    static ComModule module{std::span<const ObjectMapEntry>(objectMap), (typeLibrary),       \
                            reinterpret_cast<const void*>(&ThisComModule)};                  \
    return module;                                                         \
  }

// Defines a module without classes (an executable that only creates framework objects itself).
#define EXTINFO_DEFINE_EMPTY_COM_MODULE()                                  \
  EXTINFO_MODULE_LOCAL ComModule& ThisComModule() {      \
    static ComModule module{std::span<const ObjectMapEntry>(), nullptr,   \
                            reinterpret_cast<const void*>(&ThisComModule)}; \
    return module;                                                         \
  }

// Defines the four COM entry points of a module on ThisComModule().
#define EXTINFO_DEFINE_DLL_ENTRY_POINTS()                                                     \
  STDAPI EXTINFO_EXPORT DllCanUnloadNow() { return ThisComModule().CanUnloadNow(); } \
  STDAPI EXTINFO_EXPORT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) { \
    return ThisComModule().GetClassObject(rclsid, riid, ppv);                                 \
  }                                                                                           \
  STDAPI EXTINFO_EXPORT DllRegisterServer() { return ThisComModule().RegisterServer(); } \
  STDAPI EXTINFO_EXPORT DllUnregisterServer() { return ThisComModule().UnregisterServer(); }
