#include "SystemCapture.h"

#if defined(_WIN32)

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

namespace diagnostics_test {
namespace {

// The raised forms of OutputDebugStringW: the wide one (Windows 10 and later, recent Wine), and
// the ANSI one that older systems raise, or that follows when nobody took the wide one.
constexpr DWORD kPrintException = 0x40010006;      // DBG_PRINTEXCEPTION_C
constexpr DWORD kPrintExceptionWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

std::mutex g_lock;
SystemCapture g_capture{};
bool g_installed = false;
bool g_nameHidden = false;

// The slot of the program's import address table through which it calls `function` (imported
// by name from any DLL), or null.
void** ImportSlot(const char* function) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); entry->Name != 0;
       ++entry) {
    if (entry->OriginalFirstThunk == 0) continue;  // no names to match
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&slots->u1.Function);
    }
  }
  return nullptr;
}

// One import of the program, taken over while the capture (or the hidden name) needs it. A
// function the program does not import is one it cannot call, and is left alone.
class Import {
 public:
  Import(const char* function, void* replacement) : function_(function), replacement_(replacement) {}
  bool found() {
    if (slot_ == nullptr) slot_ = ImportSlot(function_);
    return slot_ != nullptr;
  }
  void* original() const { return original_; }
  void Replace(bool replaced) {
    if (!found() || replaced == (original_ != nullptr)) return;
    void* value = replaced ? replacement_ : original_;
    if (replaced) original_ = *slot_;
    DWORD protection = 0;
    VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = value;
    VirtualProtect(slot_, sizeof *slot_, protection, &protection);
    if (!replaced) original_ = nullptr;
  }

 private:
  const char* function_;
  void* replacement_;
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

const char16_t* Utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

int __cdecl CapturedConsole(const wchar_t* text);
int WINAPI CapturedMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL WINAPI CapturedUserObjectInformation(HANDLE object, int index, PVOID info, DWORD length, LPDWORD needed);
DWORD WINAPI HiddenModuleFileName(HMODULE module, LPWSTR name, DWORD size);

Import g_console("_cputws", reinterpret_cast<void*>(&CapturedConsole));
Import g_messageBox("MessageBoxW", reinterpret_cast<void*>(&CapturedMessageBox));
Import g_userObjectInformation("GetUserObjectInformationW", reinterpret_cast<void*>(&CapturedUserObjectInformation));
Import g_moduleFileName("GetModuleFileNameW", reinterpret_cast<void*>(&HiddenModuleFileName));

SystemCapture Current() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_capture;
}

int __cdecl CapturedConsole(const wchar_t* text) {
  if (text == nullptr) return -1;
  const SystemCapture capture = Current();
  if (capture.console != nullptr) capture.console(capture.context, Utf16(text));
  return 0;
}

int WINAPI CapturedMessageBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  const SystemCapture capture = Current();
  if (capture.messageBox == nullptr) return IDIGNORE;
  return capture.messageBox(capture.context, Utf16(text), Utf16(caption), type);
}

BOOL WINAPI CapturedUserObjectInformation(HANDLE object, int index, PVOID info, DWORD length, LPDWORD needed) {
  const SystemCapture capture = Current();
  if (capture.windowStationVisible < 0 || index != UOI_FLAGS) {
    auto* system = reinterpret_cast<decltype(&GetUserObjectInformationW)>(g_userObjectInformation.original());
    return system(object, index, info, length, needed);
  }
  if (needed != nullptr) *needed = sizeof(USEROBJECTFLAGS);
  if (info == nullptr || length < sizeof(USEROBJECTFLAGS)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  USEROBJECTFLAGS flags{};
  flags.dwFlags = capture.windowStationVisible != 0 ? WSF_VISIBLE : 0;
  std::memcpy(info, &flags, sizeof flags);
  return TRUE;
}

DWORD WINAPI HiddenModuleFileName(HMODULE module, LPWSTR name, DWORD size) {
  if (module == nullptr || module == GetModuleHandleW(nullptr)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  auto* system = reinterpret_cast<decltype(&GetModuleFileNameW)>(g_moduleFileName.original());
  return system(module, name, size);
}

// Takes the debugger's part: the text is received and the raise continues as a debugger's
// "handled" would, so that the system sends nothing further.
LONG WINAPI ReceiveDebugOutput(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const DWORD code = record->ExceptionCode;
  if ((code != kPrintExceptionWide && code != kPrintException) || record->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const SystemCapture capture = Current();
  if (capture.debugOutput != nullptr) {
    if (code == kPrintExceptionWide) {
      capture.debugOutput(capture.context, Utf16(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1])));
    } else {
      const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
      std::wstring wide(std::strlen(text) + 1, L'\0');
      const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
      wide.resize(length > 0 ? static_cast<std::size_t>(length) - 1 : 0);
      capture.debugOutput(capture.context, Utf16(wide.c_str()));
    }
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

void* g_debugHandler = nullptr;

void ReplaceWhileNeeded() {
  g_userObjectInformation.Replace(g_installed);
  g_console.Replace(g_installed);
  g_messageBox.Replace(g_installed);
  g_moduleFileName.Replace(g_nameHidden);
}

}  // namespace

void InstallSystemCapture(const SystemCapture* capture) {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_capture = capture != nullptr ? *capture : SystemCapture{};
    g_installed = capture != nullptr;
  }
  ReplaceWhileNeeded();
  if (capture != nullptr && g_debugHandler == nullptr) g_debugHandler = AddVectoredExceptionHandler(1, &ReceiveDebugOutput);
  if (capture == nullptr && g_debugHandler != nullptr) {
    RemoveVectoredExceptionHandler(g_debugHandler);
    g_debugHandler = nullptr;
  }
}

bool SetExecutableNameHidden(bool hidden) {
  if (!g_moduleFileName.found()) return false;
  g_nameHidden = hidden;
  ReplaceWhileNeeded();
  return true;
}

}  // namespace diagnostics_test

#endif
