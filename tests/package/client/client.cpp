// Registers the ExtensionInfo module, creates the extension manager through COM, lists the
// extension types and asks for the add-unit capabilities of the Axis extension (type 4).

#include <cstdio>
#include <string>

#include <ExtensionInfo.h>

static std::string Utf8(BSTR text) {
  return text == nullptr ? std::string() : FileNameToNative(std::u16string_view(text, SysStringLen(text)));
}

int main() {
  // Register the module as regsvr32 would: load it and call its DllRegisterServer.
  HMODULE module = LoadLibraryW(MODULE_FILE);
  auto registerServer = module ? reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer")) : nullptr;
  if (registerServer == nullptr || FAILED(registerServer())) return std::fprintf(stderr, "registration failed\n"), 1;

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int status = 1;
  {
    ComPtr<IExtensionManager> manager;
    HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                  manager.PutVoid());
    if (FAILED(hr)) return std::fprintf(stderr, "CoCreateInstance: 0x%08X\n", static_cast<unsigned>(hr)), 1;

    // The type list: an 8-byte header, a count record (kind byte 6, 32-bit little-endian value),
    // then one such record per type.
    BYTE* list = nullptr;
    INT size = 0;
    if (SUCCEEDED(manager->GetExtensionTypeList(&list, &size))) {
      for (INT offset = 13; offset + 5 <= size; offset += 5) {
        const ULONG type = list[offset + 1] | list[offset + 2] << 8 | list[offset + 3] << 16 | list[offset + 4] << 24;
        UniqueBstr name;
        manager->GetExtensionName(type, name.put());
        std::printf("%u %s\n", static_cast<unsigned>(type), Utf8(name.get()).c_str());
      }
      CoTaskMemFree(list);
    }

    UniqueBstr caps;
    hr = manager->GetAddUnitActiveXXmlCapsString(4, caps.put());
    if (SUCCEEDED(hr)) {
      std::printf("%s\n", Utf8(caps.get()).c_str());
      status = 0;
    }
    manager->Shutdown();
  }
  CoUninitialize();
  return status;
}
