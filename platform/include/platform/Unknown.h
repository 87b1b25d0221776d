#pragma once
// IUnknown and the interfaces COM activation itself speaks.
//
// Interfaces are declared with default visibility so that their type information is one
// across every shared object of a process.

#include "platform/Errors.h"
#include "platform/Guid.h"

// InterfaceTraits<I>::iid names the interface identifier of I, for the COM pointer holder
// and typed QueryInterface helpers. EXTINFO_INTERFACE_IID(I, IID_I) declares it.
template <class Interface>
struct InterfaceTraits;

#define EXTINFO_INTERFACE_IID(Interface, iidConstant)          \
  template <>                                                  \
  struct InterfaceTraits<Interface> {                          \
    static constexpr const IID& iid = iidConstant;             \
  }

struct EXTINFO_EXPORT IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Objects are destroyed by their last Release, never through an interface pointer.
  ~IUnknown() = default;
};
EXTINFO_INTERFACE_IID(IUnknown, IID_IUnknown);
using LPUNKNOWN = IUnknown*;

struct EXTINFO_EXPORT IClassFactory : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
EXTINFO_INTERFACE_IID(IClassFactory, IID_IClassFactory);

struct IBindCtx;
using LPBINDCTX = IBindCtx*;

struct EXTINFO_EXPORT IRunnableObject : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRunningClass(LPCLSID lpClsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE Run(LPBINDCTX pbc) = 0;
  virtual BOOL STDMETHODCALLTYPE IsRunning() = 0;
  virtual HRESULT STDMETHODCALLTYPE LockRunning(BOOL fLock, BOOL fLastUnlockCloses) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL fContained) = 0;

 protected:
  ~IRunnableObject() = default;
};
EXTINFO_INTERFACE_IID(IRunnableObject, IID_IRunnableObject);
