// What the end-to-end support does with the Linux build's own calls: modules loaded with the
// dynamic loader, files made with the standard library, key pairs made by the openssl command.

#include "E2eSupport.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

// The test process is itself a small COM module: the stand-in classes it registers in-process
// hold its module lock like any other object.
EXTINFO_DEFINE_EMPTY_COM_MODULE();

namespace e2e {

std::string BuiltModulePath() { return EXTINFO_E2E_MODULE; }
std::string DriverComponentPath() { return EXTINFO_E2E_DRIVER_COMPONENT; }
std::string HelpersComponentPath() { return EXTINFO_E2E_HELPERS_COMPONENT; }

HRESULT CallModuleEntry(const std::string& modulePath, const char* entryName) {
  // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a call. RTLD_LOCAL
  // keeps the module's exports out of the global lookup, since COM modules share the same entry
  // names. The handle is deliberately not closed, so code and objects of the module stay valid
  // after the call.
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot load " << modulePath << ": " << ::dlerror();
    return E_FAIL;
  }
  using Entry = HRESULT (*)();
  // Looked up through this module's handle, so another loaded module's function of the same name
  // is not picked.
  auto entry = reinterpret_cast<Entry>(::dlsym(module, entryName));
  if (entry == nullptr) {
    ADD_FAILURE() << modulePath << " has no " << entryName;
    return E_FAIL;
  }
  return entry();
}

HRESULT RegisterModule(const std::string& modulePath) { return CallModuleEntry(modulePath, "DllRegisterServer"); }
HRESULT UnregisterModule(const std::string& modulePath) {
  return CallModuleEntry(modulePath, "DllUnregisterServer");
}

HRESULT ModuleCanUnloadNow(const std::string& modulePath) {
  // RTLD_NOLOAD gives a handle only when the module is already in the process. Loading it here
  // would ask a fresh module, whose answer says nothing about the objects COM has created.
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    ADD_FAILURE() << modulePath << " is not loaded";
    return E_FAIL;
  }
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, "DllCanUnloadNow"));
  // The entry runs while the handle is still held. A missing entry shows up only as E_FAIL,
  // without a test failure of its own.
  const HRESULT hr = entry != nullptr ? entry() : E_FAIL;
  ::dlclose(module);  // the reference RTLD_NOLOAD added
  return hr;
}

HRESULT ModuleGetClassObject(const std::string& modulePath, REFCLSID clsid, REFIID iid, void** ppv) {
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    ADD_FAILURE() << modulePath << " is not loaded";
    return E_FAIL;
  }
  // The same lookup as in ModuleCanUnloadNow, but the class object is requested directly from the
  // module, without going through COM activation.
  auto entry = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(module, "DllGetClassObject"));
  const HRESULT hr = entry != nullptr ? entry(clsid, iid, ppv) : E_FAIL;
  ::dlclose(module);  // the reference RTLD_NOLOAD added
  return hr;
}

std::string InstallModuleCopy(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string copy = (std::filesystem::path(folder) / "ExtensionInfo.so").string();
  // Overwriting lets a test install into the same folder twice; without the option copy_file
  // reports an existing target as an error.
  std::filesystem::copy_file(BuiltModulePath(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

void CreateFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // Binary mode writes the content unchanged. Opening truncates an existing file and creates a
  // missing one, so empty content still leaves a file.
  std::ofstream file(path, std::ios::binary);
  file << content;
}

// The separator is already '/' here, so only the encoding changes.
std::u16string NativePath(const std::string& path) { return U16(path); }

bool MakeKeyPair(const std::string& folder) {
  // The steps are chained with &&, so the first failure stops the rest and gives a non-zero
  // status. The -traditional and -RSAPublicKey_out options select PKCS#1 instead of the generic
  // key containers. A 1024-bit key makes 128-byte blocks, hence the 256 hex digits the encryption
  // test expects.
  const std::string command = "mkdir -p '" + folder + "' && openssl genrsa -out '" + folder +
                              "/pair.pem' 1024 2>/dev/null && openssl rsa -in '" + folder +
                              "/pair.pem' -outform DER -traditional -out '" + folder +
                              "/private.der' 2>/dev/null && openssl rsa -in '" + folder +
                              "/pair.pem' -RSAPublicKey_out -outform DER -out '" + folder + "/public.der' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace e2e
