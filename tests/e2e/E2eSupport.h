#pragma once
// What the end-to-end tests share: the built module and sample components, registration through
// their entry points, COM on the test thread, registry reading and writing through the Reg...
// API, and text conversions. The tests are COM clients: they reach the module's classes only
// through activation.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ExtensionInfo.h>

#include "support/RegistryRead.h"

namespace e2e {

// The module, the sample driver component and the sample helpers component of the build tree.
std::string BuiltModulePath();
std::string DriverComponentPath();
std::string HelpersComponentPath();

// Calls an exported entry point `HRESULT name()` of a COM module (loaded for good).
HRESULT CallModuleEntry(const std::string& modulePath, const char* entryName);
HRESULT RegisterModule(const std::string& modulePath);
HRESULT UnregisterModule(const std::string& modulePath);
// DllCanUnloadNow of a module COM already loaded.
HRESULT ModuleCanUnloadNow(const std::string& modulePath);
// DllGetClassObject of a module COM already loaded.
HRESULT ModuleGetClassObject(const std::string& modulePath, REFCLSID clsid, REFIID iid, void** ppv);

// A copy of the built module in `folder` (created), which is then the module's own folder;
// returns the copy's path.
std::string InstallModuleCopy(const std::string& folder);
// An empty file (and its missing folders).
void CreateFile(const std::string& path, std::string_view content = {});
// A path written with '/' as the module reports such a path: with the system's separator.
std::u16string NativePath(const std::string& path);

// COM initialised on the calling thread for the object's lifetime.
class ComThread {
 public:
  ComThread();
  ~ComThread();
  ComThread(const ComThread&) = delete;
  ComThread& operator=(const ComThread&) = delete;
};

ComPtr<IExtensionManager> CreateManager();

// --- text ---------------------------------------------------------------------------------------
std::u16string U16(std::string_view utf8);
std::string U8(std::u16string_view text);
// The text of a BSTR (its full length); nullopt for a null BSTR. Does not free it.
std::optional<std::u16string> TextOf(BSTR text);
// The braced upper-case text of a GUID.
std::u16string GuidText(const GUID& guid);
std::u16string LowerCase(std::u16string text);

// --- registry -----------------------------------------------------------------------------------
using extinfo::test::KeyExists;
using extinfo::test::ReadString;
using extinfo::test::SubkeyNames;
using extinfo::test::ValueNames;
void WriteString(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text);
void WriteDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD value);
void CreateKey(HKEY root, const std::u16string& path);
void DeleteTree(HKEY root, const std::u16string& path);

// --- key pairs ----------------------------------------------------------------------------------
// Makes `folder` (with its parents) and a 1024-bit RSA key pair in it: pair.pem, private.der
// (PKCS#1 DER) and public.der (PKCS#1 DER). False when a step fails. On Linux a fresh pair made
// by the openssl command; on Windows, where the tests have no openssl, a copy of the pair that
// the build made on the Linux side (scripts/windows/make-test-keys.sh, EXTINFO_E2E_TEST_KEYS).
bool MakeKeyPair(const std::string& folder);

#if defined(_WIN32)
// --- Windows only -------------------------------------------------------------------------------
// A file of the build tree, given by its path relative to the test program's folder.
std::string BuildTreeFile(const char* relative);
// The whole content of a file.
std::string FileContent(const std::string& path);
#endif

inline constexpr const char16_t* kCatalogueKey = u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7";

}  // namespace e2e
