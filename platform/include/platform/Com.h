#pragma once
// COM activation: per-thread initialisation, the process's table of registered class objects,
// activation of in-process servers through HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, and
// OleRun.
//
// A thread must call CoInitializeEx before it activates anything: activation on a thread that has
// not initialised COM fails with CO_E_NOTINITIALIZED (Windows would let such a thread borrow the
// process's multithreaded apartment; this platform is strict on purpose). Apartments are not
// modelled beyond that: every object is called directly on the caller's thread.

#include "platform/Errors.h"
#include "platform/Guid.h"
#include "platform/Types.h"
#include "platform/Unknown.h"

// CoInitializeEx concurrency models and options.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// Class contexts. Only in-process servers exist here; the other flags are accepted as on Windows
// and simply find nothing beyond the registered class objects.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC_SERVER16 = 0x8;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_INPROC_HANDLER16 = 0x20;
inline constexpr DWORD CLSCTX_NO_CODE_DOWNLOAD = 0x400;
inline constexpr DWORD CLSCTX_NO_CUSTOM_MARSHAL = 0x1000;
inline constexpr DWORD CLSCTX_ENABLE_CODE_DOWNLOAD = 0x2000;
inline constexpr DWORD CLSCTX_NO_FAILURE_LOG = 0x4000;
inline constexpr DWORD CLSCTX_DISABLE_AAA = 0x8000;
inline constexpr DWORD CLSCTX_ENABLE_AAA = 0x10000;
inline constexpr DWORD CLSCTX_FROM_DEFAULT_CONTEXT = 0x20000;
inline constexpr DWORD CLSCTX_ACTIVATE_32_BIT_SERVER = 0x40000;
inline constexpr DWORD CLSCTX_ACTIVATE_64_BIT_SERVER = 0x80000;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                    CLSCTX_REMOTE_SERVER;

// CoRegisterClassObject flags.
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;
inline constexpr DWORD REGCLS_SURROGATE = 8;

// Not used here (no remote activation); present so that calls read as on Windows.
struct COSERVERINFO;

// The exports an in-process server module provides, as activation looks them up.
using LPFNGETCLASSOBJECT = HRESULT(STDMETHODCALLTYPE*)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
using LPFNCANUNLOADNOW = HRESULT(STDMETHODCALLTYPE*)();

// Initialises COM on the calling thread. The first call gives S_OK, a further one with the same
// model S_FALSE (each success is balanced by one CoUninitialize), one with the other model
// RPC_E_CHANGED_MODE (not counted). pvReserved must be null.
STDAPI EXTINFO_EXPORT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
// CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED).
STDAPI EXTINFO_EXPORT CoInitialize(LPVOID pvReserved);
// Balances one successful CoInitializeEx; the last one leaves the thread uninitialised.
STDAPI_(void) EXTINFO_EXPORT CoUninitialize();

// The class object of rclsid for riid: first the class objects registered with
// CoRegisterClassObject, then (with CLSCTX_INPROC_SERVER in the context) the module named by
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (REG_SZ, or REG_EXPAND_SZ with %NAME% taken
// from the environment), loaded once per process, through its DllGetClassObject. Failures: CO_E_NOTINITIALIZED, REGDB_E_CLASSNOTREG (no registration),
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) (no such file), HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)
// (not a loadable shared object), CO_E_ERRORINDLL (no DllGetClassObject export), or what the
// module's DllGetClassObject returned. A module that failed to load is tried again next time.
STDAPI EXTINFO_EXPORT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                                       LPVOID* ppv);

// Creates an object of rclsid through its class factory. With pUnkOuter the factory is asked
// for an aggregated object (riid must then be IID_IUnknown).
STDAPI EXTINFO_EXPORT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                       LPVOID* ppv);

// Makes pUnk the class object of rclsid for this process until CoRevokeClassObject(*lpdwRegister).
// The table holds a reference. REGCLS_SINGLEUSE hands the object out once; REGCLS_SUSPENDED keeps
// it hidden until CoResumeClassObjects.
STDAPI EXTINFO_EXPORT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                                            LPDWORD lpdwRegister);
// Removes a registration made by CoRegisterClassObject and releases its reference; E_INVALIDARG
// for a cookie that names none.
STDAPI EXTINFO_EXPORT CoRevokeClassObject(DWORD dwRegister);
// Makes the registrations made with REGCLS_SUSPENDED visible.
STDAPI EXTINFO_EXPORT CoResumeClassObjects();

// Unloads every loaded in-process server whose DllCanUnloadNow answers S_OK.
STDAPI_(void) EXTINFO_EXPORT CoFreeUnusedLibraries();
STDAPI_(void) EXTINFO_EXPORT CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// Puts an object into its running state: S_OK for an object that does not implement
// IRunnableObject, else the result of its Run. E_INVALIDARG for a null object.
STDAPI EXTINFO_EXPORT OleRun(LPUNKNOWN pUnknown);
