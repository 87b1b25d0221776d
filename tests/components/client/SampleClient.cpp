// A client of the installed package: registers the sample calculator (through its
// DllRegisterServer, as a setup program does), creates its class through COM from a thread that
// initialised COM, is refused on one that did not, and unregisters it, leaving the registry as it
// was except for the keys the component's script marks NoRemove.
//
// Usage: extinfo_sample_client <path of SampleCalculator.so>. Exit code 0 when all holds.

#include <ExtensionInfo.h>
#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SampleComponents.h"

namespace {

int failures = 0;

void Check(bool condition, const std::string& what) {
  std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
  if (!condition) ++failures;
}

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 128 ? static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c) : '?');
  return out;
}

// Every key and value below `key`, as "PATH" and "PATH|NAME|type|size" lines.
void Walk(HKEY key, const std::string& path, std::set<std::string>& lines) {
  lines.insert(path);
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    DWORD length = 16384;
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegEnumValueW(key, index, name, &length, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    lines.insert(path + "|" + Narrow(std::u16string_view(name, length)) + "|" + std::to_string(type) + "|" +
                 std::to_string(bytes));
  }
  std::vector<std::u16string> children;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, length);
  }
  for (const std::u16string& child : children) {
    HKEY sub = nullptr;
    if (RegOpenKeyExW(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    Walk(sub, path + "\\" + Narrow(child), lines);
    RegCloseKey(sub);
  }
}

std::set<std::string> Snapshot() {
  std::set<std::string> lines;
  Walk(HKEY_LOCAL_MACHINE, "HKLM", lines);
  Walk(HKEY_CURRENT_USER, "HKCU", lines);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <component>\n", argv[0]);
    return 2;
  }
  const std::set<std::string> before = Snapshot();

  void* component = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  Check(component != nullptr, "the component loads");
  if (component == nullptr) return 1;
  using Entry = HRESULT (*)();
  auto registerServer = reinterpret_cast<Entry>(dlsym(component, "DllRegisterServer"));
  auto unregisterServer = reinterpret_cast<Entry>(dlsym(component, "DllUnregisterServer"));
  Check(registerServer != nullptr && unregisterServer != nullptr, "the component exports its registration");
  if (registerServer == nullptr || unregisterServer == nullptr) return 1;

  Check(registerServer() == S_OK, "DllRegisterServer");

  Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED) == S_OK, "CoInitializeEx");
  {
    ComPtr<ISampleCalculator> calculator;
    const HRESULT created = CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_ISampleCalculator, calculator.PutVoid());
    Check(created == S_OK && calculator, "CoCreateInstance on an initialised thread");
    LONG sum = 0;
    Check(calculator && calculator->Add(20, 22, &sum) == S_OK && sum == 42, "the object answers");
  }

  HRESULT uninitialised = S_OK;
  void* refused = reinterpret_cast<void*>(0x1);
  std::thread([&] {
    uninitialised = CoCreateInstance(CLSID_SampleCalculator, nullptr, CLSCTX_INPROC_SERVER, IID_ISampleCalculator,
                                     &refused);
  }).join();
  Check(uninitialised == CO_E_NOTINITIALIZED && refused == nullptr,
        "CO_E_NOTINITIALIZED on a thread that did not initialise COM");
  CoUninitialize();

  Check(unregisterServer() == S_OK, "DllUnregisterServer");
  dlclose(component);

  // Left behind: exactly the NoRemove keys of the component's script that were not there before.
  const std::set<std::string> noRemove = {"HKLM\\SOFTWARE\\CLASSES\\CLSID", "HKLM\\SOFTWARE\\VELTRIX",
                                          "HKLM\\SOFTWARE\\VELTRIX\\EXTENSIONINFOSAMPLES",
                                          "HKLM\\SOFTWARE\\VELTRIX\\EXTENSIONINFOSAMPLES\\CALCULATOR"};
  const std::set<std::string> after = Snapshot();
  for (const std::string& line : before) Check(after.count(line) == 1, "kept: " + line);
  for (const std::string& line : after)
    if (before.count(line) == 0) Check(noRemove.count(line) == 1, "left behind only because NoRemove: " + line);
  for (const std::string& key : noRemove) Check(after.count(key) == 1, "NoRemove key kept: " + key);

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
