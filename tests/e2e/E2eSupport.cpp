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
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    ADD_FAILURE() << "cannot load " << modulePath << ": " << ::dlerror();
    return E_FAIL;
  }
  using Entry = HRESULT (*)();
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
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) {
    ADD_FAILURE() << modulePath << " is not loaded";
    return E_FAIL;
  }
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, "DllCanUnloadNow"));
  const HRESULT hr = entry != nullptr ? entry() : E_FAIL;
  ::dlclose(module);  // the reference RTLD_NOLOAD added
  return hr;
}

std::string InstallModuleCopy(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string copy = (std::filesystem::path(folder) / "ExtensionInfo.so").string();
  std::filesystem::copy_file(BuiltModulePath(), copy, std::filesystem::copy_options::overwrite_existing);
  return copy;
}

void CreateFile(const std::string& path, std::string_view content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream file(path, std::ios::binary);
  file << content;
}

ComThread::ComThread() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
}
ComThread::~ComThread() { CoUninitialize(); }

ComPtr<IExtensionManager> CreateManager() {
  ComPtr<IExtensionManager> manager;
  const HRESULT hr =
      CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager, manager.PutVoid());
  EXPECT_EQ(hr, S_OK);
  return manager;
}

std::u16string U16(std::string_view utf8) { return FileNameFromNative(utf8); }
std::string U8(std::u16string_view text) { return FileNameToNative(text); }

std::optional<std::u16string> TextOf(BSTR text) {
  if (text == nullptr) return std::nullopt;
  return std::u16string(text, SysStringLen(text));
}

std::u16string GuidText(const GUID& guid) {
  WCHAR text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

std::u16string LowerCase(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

bool MakeKeyPair(const std::string& folder) {
  const std::string command = "mkdir -p '" + folder + "' && openssl genrsa -out '" + folder +
                              "/pair.pem' 1024 2>/dev/null && openssl rsa -in '" + folder +
                              "/pair.pem' -outform DER -traditional -out '" + folder +
                              "/private.der' 2>/dev/null && openssl rsa -in '" + folder +
                              "/pair.pem' -RSAPublicKey_out -outform DER -out '" + folder + "/public.der' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

namespace {

// An open key, closed on every path.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::u16string& path, bool create) {
    const LONG error = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                                nullptr)
                              : RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_);
    if (error != ERROR_SUCCESS) key_ = nullptr;
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

void WriteString(HKEY root, const std::u16string& path, const std::u16string& name, const std::u16string& text) {
  OpenKey key(root, path, true);
  ASSERT_NE(key.Get(), nullptr) << U8(path);
  ASSERT_EQ(RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
}

void WriteDword(HKEY root, const std::u16string& path, const std::u16string& name, DWORD value) {
  OpenKey key(root, path, true);
  ASSERT_NE(key.Get(), nullptr) << U8(path);
  ASSERT_EQ(RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
}

void CreateKey(HKEY root, const std::u16string& path) {
  OpenKey key(root, path, true);
  ASSERT_NE(key.Get(), nullptr) << U8(path);
}

void DeleteTree(HKEY root, const std::u16string& path) {
  const LONG error = RegDeleteTreeW(root, path.c_str());
  ASSERT_TRUE(error == ERROR_SUCCESS || error == static_cast<LONG>(ERROR_FILE_NOT_FOUND)) << error;
}

}  // namespace e2e
