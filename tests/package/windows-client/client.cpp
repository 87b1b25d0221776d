// A Windows client of ExtensionInfo.dll: creates the extension manager through COM and prints
// the name and the add-unit capabilities of the Axis extension (type 4). Built against
// build/windows/dist by scripts/build-windows.sh:
//
//   i686-w64-mingw32-g++-posix -std=c++20 -I dist client.cpp -static -lole32 -loleaut32
//
// (or with any 32-bit C++20 compiler for Windows). The module must have been registered with
// regsvr32.

#include <cstdio>
#include <string>

#include "ExtensionInfo.h"

// UTF-8 of a BSTR, for the console. A BSTR is UTF-16: OLECHAR is char16_t here, the same size
// and representation as the wchar_t of the Windows SDK.
static std::string Utf8(BSTR text) {
  if (text == nullptr) return {};
  const int length = static_cast<int>(SysStringLen(text));
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, bytes.data(), needed, nullptr, nullptr);
  return bytes;
}

int main() {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  int status = 1;
  IExtensionManager* manager = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager,
                                reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) {
    std::fprintf(stderr, "CoCreateInstance: 0x%08X (is ExtensionInfo.dll registered?)\n", static_cast<unsigned>(hr));
  } else {
    // An [out] BSTR belongs to the caller, who frees it with SysFreeString (UniqueBstr of the
    // header does that); it must hold null or a string of the caller's on entry.
    BSTR name = nullptr;
    BSTR caps = nullptr;
    if (SUCCEEDED(manager->GetExtensionName(4, &name)) && SUCCEEDED(manager->GetAddUnitActiveXXmlCapsString(4, &caps))) {
      std::printf("%s\n%s\n", Utf8(name).c_str(), Utf8(caps).c_str());
      status = 0;
    }
    SysFreeString(name);
    SysFreeString(caps);
    manager->Release();
  }
  CoUninitialize();
  return status;
}
