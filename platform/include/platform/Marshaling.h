#pragma once
// Windows only: handing an interface pointer from one apartment to another, and the message
// loop of a single-threaded apartment. The system's marshaler builds the proxy; for the
// module's interfaces (oleautomation, described by its type library) that is the type-library
// marshaler of oleaut32. (The Linux build has one apartment model only and calls every object
// directly; see Com.h.)

#if defined(_WIN32)

#include "platform/Debugging.h"  // HWND
#include "platform/Guid.h"
#include "platform/Types.h"
#include "platform/Unknown.h"

// --- interface pointers between apartments --------------------------------------------------------

// A stream holding one marshalled interface; only passed from the marshalling call to the
// unmarshalling one, never called here.
struct IStream;
using LPSTREAM = IStream*;

// The process's table of interfaces that any apartment may fetch a proxy of.
struct IGlobalInterfaceTable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterInterfaceInGlobal(IUnknown* pUnk, REFIID riid, DWORD* pdwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RevokeInterfaceFromGlobal(DWORD dwCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInterfaceFromGlobal(DWORD dwCookie, REFIID riid, void** ppv) = 0;

 protected:
  ~IGlobalInterfaceTable() = default;
};
inline constexpr IID IID_IGlobalInterfaceTable = {0x00000146, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr CLSID CLSID_StdGlobalInterfaceTable = {0x00000323, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
EXTINFO_INTERFACE_IID(IGlobalInterfaceTable, IID_IGlobalInterfaceTable);


// The task allocator behind CoTaskMemAlloc, for asking how large a block a proxy made is.
struct IMalloc : IUnknown {
  virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
  virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
  virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
  // The size of a block of this allocator, in bytes.
  virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;
  virtual int STDMETHODCALLTYPE DidAlloc(void* pv) = 0;
  virtual void STDMETHODCALLTYPE HeapMinimize() = 0;

 protected:
  ~IMalloc() = default;
};
inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
EXTINFO_INTERFACE_IID(IMalloc, IID_IMalloc);

extern "C" {

// The task allocator (dwMemContext 1), with a reference for the caller.
HRESULT WINAPI CoGetMalloc(DWORD dwMemContext, IMalloc** ppMalloc);

// Marshals pUnk (as riid) into a new stream for another apartment of this process.
HRESULT WINAPI CoMarshalInterThreadInterfaceInStream(REFIID riid, LPUNKNOWN pUnk, LPSTREAM* ppStm);
// Unmarshals the interface of a stream made by CoMarshalInterThreadInterfaceInStream in the
// calling apartment and releases the stream, whatever the result.
HRESULT WINAPI CoGetInterfaceAndReleaseStream(LPSTREAM pStm, REFIID iid, LPVOID* ppv);

}  // extern "C"

// --- the message loop of a single-threaded apartment ------------------------------------------------

using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
  DWORD lPrivate;
};
using LPMSG = MSG*;

// Ends GetMessageW's loop (it then returns 0).
inline constexpr UINT WM_QUIT = 0x0012;

extern "C" {

// The next message of the calling thread's queue, waiting for one: > 0 for a message, 0 for
// WM_QUIT, -1 on failure.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// Posts a message to the queue of thread idThread (which must have one: an apartment thread
// has, from its CoInitializeEx on).
BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);

}  // extern "C"

#endif  // _WIN32
