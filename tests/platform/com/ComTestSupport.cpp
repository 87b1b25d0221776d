/*
 * Gives the COM tests their registry writers, the out-of-line parts of the test classes and the
 * object map of the test executable's module. WriteString does the registry work, and
 * RegisterInprocServer builds the key path for it from a CLSID. Each RegistryScript names the
 * CLSID key its class registers, and the map at the end lists the classes for the module macro.
 * Map order matters: CTestBrokenScript stands second, so only CTestWidget comes before the script
 * that fails.
 */
#include "ComTestSupport.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

namespace comtest {

std::u16string Wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

void WriteString(HKEY root, const char16_t* path, const char16_t* name, const char16_t* value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create a test key");
  // The value decides, not the name: a null value leaves just the key, while a null name with a
  // value writes the key's default value, as RegisterInprocServer does.
  if (value != nullptr) {
    const std::u16string data(value);
    // The registry takes the size in bytes with the terminator: "abc" gives (3 + 1) * 2 = 8.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * 2));
  }
  RegCloseKey(key);
}

void RegisterInprocServer(REFCLSID clsid, const std::u16string& path) {
  WCHAR text[40];
  // A braced GUID is 38 characters plus the terminator, so 40 is enough.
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
// Runs while the singleton is still being built and asks its own class object for it again. The
// inner outcome is only recorded for the test to inspect; S_OK is returned regardless, so the
// outer creation goes on.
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
