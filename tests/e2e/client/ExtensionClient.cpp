// A client of the installed package: registers the module, creates the manager, reads the type
// list and every extension's name and capability text. Exit code 0 when everything answered.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <ExtensionInfo.h>

namespace {

int failures = 0;

void Check(bool condition, const char* what, unsigned type = 0) {
  if (condition) return;
  std::fprintf(stderr, "FAILED: %s (type %u)\n", what, type);
  ++failures;
}

std::string Utf8(BSTR text) {
  return text == nullptr ? std::string() : FileNameToNative(std::u16string_view(text, SysStringLen(text)));
}

}  // namespace

int main() {
  void* module = ::dlopen(EXTINFO_MODULE_FILE, RTLD_NOW);
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", EXTINFO_MODULE_FILE, ::dlerror());
    return 1;
  }
  auto registerServer = reinterpret_cast<HRESULT (*)()>(::dlsym(module, "DllRegisterServer"));
  if (registerServer == nullptr || registerServer() != S_OK) {
    std::fprintf(stderr, "registration failed\n");
    return 1;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  {
    ComPtr<IExtensionManager> manager;
    HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                  manager.PutVoid());
    if (FAILED(hr)) {
      std::fprintf(stderr, "cannot create the manager: 0x%08X\n", static_cast<unsigned>(hr));
      return 1;
    }

    BYTE* block = nullptr;
    INT size = 0;
    Check(manager->GetExtensionTypeList(&block, &size) == S_OK, "type list");
    std::vector<ULONG> types;
    for (INT offset = 13; block != nullptr && offset + 5 <= size; offset += 5) {
      ULONG type = 0;
      std::memcpy(&type, block + offset + 1, 4);
      types.push_back(type);
    }
    CoTaskMemFree(block);
    Check(size == 13 + 5 * 22 && types.size() == 22, "22 types");

    for (ULONG type : types) {
      UniqueBstr name;
      UniqueBstr caps;
      Check(manager->GetExtensionName(type, name.put()) == S_OK && name.get() != nullptr, "name", type);
      Check(manager->GetAddUnitActiveXXmlCapsString(type, caps.put()) == S_OK &&
                Utf8(caps.get()).rfind("<AddUnitActiveXXmlCaps><IPAddress>1</IPAddress>", 0) == 0,
            "capability text", type);
      std::printf("%3u  %-30s %s\n", type, Utf8(name.get()).c_str(), Utf8(caps.get()).c_str());
    }
    // The installed module's folder holds the module alone, so no extension reports itself
    // installed (the sample installation is data, laid out by the demo elsewhere).
    VARIANT_BOOL installed = VARIANT_TRUE;
    Check(manager->GetExtensionInstalled(4, &installed) == S_OK && installed == VARIANT_FALSE, "Axis not installed", 4);
    manager->Shutdown();
  }
  CoUninitialize();
  return failures == 0 ? 0 : 1;
}
