#include "ComTestSupport.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace comtest {
namespace {

const char* TypeName(DWORD type) {
  switch (type) {
    case REG_SZ:
      return "SZ";
    case REG_EXPAND_SZ:
      return "EXPAND_SZ";
    case REG_BINARY:
      return "BINARY";
    case REG_DWORD:
      return "DWORD";
    case REG_MULTI_SZ:
      return "MULTI_SZ";
    default:
      return "OTHER";
  }
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

void Walk(HKEY key, const std::string& path, std::set<std::string>& lines) {
  lines.insert(path);
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD nameLength = 16384;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(bytes + 1);
    nameLength = 16384;
    DWORD size = bytes;
    if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) break;
    std::string hex;
    char digits[3];
    for (DWORD i = 0; i < size; ++i) {
      std::snprintf(digits, sizeof digits, "%02x", data[i]);
      hex += digits;
    }
    lines.insert(path + "|" + Upper(Narrow(std::u16string_view(name, nameLength))) + "|" + TypeName(type) + "|" + hex);
  }
  std::vector<std::u16string> children;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, nameLength);
  }
  for (const std::u16string& child : children) {
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Walk(sub, path + "\\" + Upper(Narrow(child)), lines);
    RegCloseKey(sub);
  }
}

}  // namespace

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 128) {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

std::u16string Wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::set<std::string> RegistrySnapshot() {
  std::set<std::string> lines;
  const std::pair<HKEY, const char*> roots[] = {
      {HKEY_LOCAL_MACHINE, "HKLM"}, {HKEY_CURRENT_USER, "HKCU"}, {HKEY_USERS, "HKU"}, {HKEY_CURRENT_CONFIG, "HKCC"}};
  for (const auto& [root, name] : roots) Walk(root, name, lines);
  return lines;
}

std::string SnapshotDifference(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::string text;
  for (const std::string& line : after)
    if (before.count(line) == 0) text += "+ " + line + "\n";
  for (const std::string& line : before)
    if (after.count(line) == 0) text += "- " + line + "\n";
  return text;
}

bool ReadString(HKEY root, const char16_t* path, const char16_t* name, std::u16string& value) {
  WCHAR buffer[4096] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
  value = buffer;
  return true;
}

bool KeyExists(HKEY root, const char16_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void WriteString(HKEY root, const char16_t* path, const char16_t* name, const char16_t* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create a test key");
  if (value != nullptr) {
    const std::u16string data(value);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * 2));
  }
  RegCloseKey(key);
}

void RegisterInprocServer(REFCLSID clsid, const std::u16string& path) {
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  const std::u16string key = std::u16string(u"CLSID\\") + text + u"\\InprocServer32";
  WriteString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, path.c_str());
}

CTestSingleton::CTestSingleton() {
  ++constructions;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::u16string_view CTestWidget::RegistryScript() {
  return u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E70} = s 'Test Widget' "
         u"{ InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' } } } }";
}
std::u16string_view CTestSingleton::RegistryScript() {
  return u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E71} = s 'Test Singleton' } }";
}
std::u16string_view CTestFailingSingleton::RegistryScript() {
  return u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E72} = s 'Test Failing' } }";
}
HRESULT CTestReentrantSingleton::FinalConstruct() {
  ++constructions;
  ComPtr<IClassFactory> factory;
  innerResult = ThisComModule().GetClassObject(CLSID_TestReentrantSingleton, IID_IClassFactory, factory.PutVoid());
  if (SUCCEEDED(innerResult)) innerResult = factory->CreateInstance(nullptr, IID_ITestWidget, &innerObject);
  return S_OK;
}
std::u16string_view CTestReentrantSingleton::RegistryScript() {
  return u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E76} = s 'Test Reentrant' } }";
}
std::u16string_view CTestLoner::RegistryScript() {
  return u"HKCR { NoRemove CLSID { ForceRemove {9A1F0C52-3D1B-4E0A-9D55-1C2B3A4D5E73} = s 'Test Loner' } }";
}

namespace {
const ObjectMapEntry kTestObjectMap[] = {ObjectEntry<CTestWidget>(), ObjectEntry<CTestBrokenScript>(),
                                         ObjectEntry<CTestSingleton>(),
                                         ObjectEntry<CTestFailingSingleton>(), ObjectEntry<CTestLoner>(),
                                         ObjectEntry<CTestReentrantSingleton>()};
}  // namespace

}  // namespace comtest

EXTINFO_DEFINE_COM_MODULE(comtest::kTestObjectMap, nullptr)
