/*
 * Gives the tests a COM thread, a manager obtained by activation, text conversions and registry
 * writes. Trouble is reported as a test failure on the spot. The registry helpers return nothing,
 * so a caller carries on after a failed write unless it checks for the failure itself.
 */
#include "E2eSupport.h"

#include <gtest/gtest.h>

namespace e2e {

ComThread::ComThread() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
}
ComThread::~ComThread() { CoUninitialize(); }

ComPtr<IExtensionManager> CreateManager() {
  ComPtr<IExtensionManager> manager;
  // On failure the returned pointer stays null, which is why callers assert on it before use.
  const HRESULT hr =
      CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager, manager.PutVoid());
  EXPECT_EQ(hr, S_OK);
  return manager;
}

std::u16string U16(std::string_view utf8) { return FileNameFromNative(utf8); }
std::string U8(std::u16string_view text) { return FileNameToNative(text); }

std::optional<std::u16string> TextOf(BSTR text) {
  if (text == nullptr) return std::nullopt;
  // The length comes from the BSTR itself, so embedded nulls survive and an empty BSTR gives an
  // empty string, distinct from nullopt.
  return std::u16string(text, SysStringLen(text));
}

std::u16string GuidText(const GUID& guid) {
  WCHAR text[64];
  StringFromGUID2(guid, text, 64);
  return text;
}

std::u16string LowerCase(std::u16string text) {
  // Changes A to Z only, which is enough for GUID text: digits, hyphens and braces pass through.
  for (char16_t& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

namespace {

// An open key, closed on every path.
class OpenKey {
 public:
  OpenKey(HKEY root, const std::u16string& path, bool create) {
    // Creating also opens a key that already exists and makes missing parents, so writers need no
    // earlier CreateKey.
    const LONG error = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                                nullptr)
                              : RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_);
    // Null marks the failure for both the callers' check and the destructor.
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
  // The size is in bytes and includes the terminating null: three characters give (3 + 1) * 2 = 8.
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
  // A key that is already absent counts as deleted, so clearing works whatever ran before.
  const LONG error = RegDeleteTreeW(root, path.c_str());
  ASSERT_TRUE(error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND) << error;
}

}  // namespace e2e
