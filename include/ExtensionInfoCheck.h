#pragma once
// The installation check: an interface of the extension manager object outside the type library
// EXTENSIONINFOLib, for the module's own tools (extinfo check, extinfo keys). A client reaches it
// by QueryInterface on the manager with IID_IExtensionInstallationCheck; a module without it
// answers E_NOINTERFACE. It is not marshalled: call it in the apartment that created the
// manager (an in-process client of the free-threaded manager, as extinfo is).
//
// The module skips silently what it cannot use; this interface has it tell each such item and
// why, found by the very readers and rules that skip it.

#include "ExtensionInfo.h"

// {17A51F71-0C38-4F08-A385-053E20CEDBF6}
inline constexpr IID IID_IExtensionInstallationCheck = {
    0x17A51F71, 0x0C38, 0x4F08, {0xA3, 0x85, 0x05, 0x3E, 0x20, 0xCE, 0xDB, 0xF6}};
// {4957D8DD-30F0-4516-9B28-2DF4FEBEC29E}
inline constexpr IID IID_IInstallationFindingSink = {
    0x4957D8DD, 0x30F0, 0x4516, {0x9B, 0x28, 0x2D, 0xF4, 0xFE, 0xBE, 0xC2, 0x9E}};

// Implemented by the caller: receives each skipped item. The texts are valid for the call only.
// Kinds: catalogue-entry, extension-type, unit-specification-file, camera-file,
// driver-descriptor, product, duplicate-product, key-file. A failure result stops the check,
// which then returns that result.
struct EXTINFO_EXPORT IInstallationFindingSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnSkippedItem(LPCOLESTR pszKind, LPCOLESTR pszItem, LPCOLESTR pszReason) = 0;

 protected:
  ~IInstallationFindingSink() = default;
};
EXTINFO_INTERFACE_IID(IInstallationFindingSink, IID_IInstallationFindingSink);

struct EXTINFO_EXPORT IExtensionInstallationCheck : IUnknown {
  // Walks the installation as the module reads it (the catalogue as read when the manager was
  // made, each type's installed state and instance limit, the three sources of the
  // manufacturer/product map, the password encryption key files) and tells `pSink` every item
  // passed over, in that order. S_OK when nothing was skipped, S_FALSE otherwise; E_INVALIDARG
  // for a null sink; E_FAIL after Shutdown.
  virtual HRESULT STDMETHODCALLTYPE CheckInstallation(IInstallationFindingSink* pSink) = 0;
  // Whether EncryptPassword would accept the file at `bstrPath` (an absolute path) as its
  // private key (VARIANT_TRUE) or public key: S_OK, else S_FALSE with the reason in words in
  // *pbstrProblem (released first; null on S_OK). E_INVALIDARG for a null path or out-pointer.
  virtual HRESULT STDMETHODCALLTYPE CheckKeyFile(BSTR bstrPath, VARIANT_BOOL vbPrivateKey, BSTR* pbstrProblem) = 0;

 protected:
  ~IExtensionInstallationCheck() = default;
};
EXTINFO_INTERFACE_IID(IExtensionInstallationCheck, IID_IExtensionInstallationCheck);
