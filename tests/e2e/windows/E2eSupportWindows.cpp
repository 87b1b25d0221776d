// What the end-to-end support does on Windows: the modules of the build tree found from the test
// program's own folder, loaded by the system's loader; files and folders made with the Win32
// file functions. The registry is the system's, shared by every test process (see
// SharedRegistryGuard.h).

#include "E2eSupport.h"

#include <utility>

#include <gtest/gtest.h>

#include "SharedRegistryGuard.h"
#include "platform/Platform.h"

// The test process is itself a small COM module: the stand-in classes it registers in-process
// hold its module lock like any other object.
EXTINFO_DEFINE_EMPTY_COM_MODULE();

namespace e2e {
namespace {

// The folder of the running test program, ending with a backslash.
std::u16string ProgramFolder() {
  WCHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  std::u16string text(path, length);
  return text.substr(0, text.find_last_of(u"\\/") + 1);
}

// `path` with its "." and ".." steps taken and every separator a backslash.
std::u16string Normalised(const std::u16string& path) {
  std::vector<std::u16string> steps;
  std::u16string step;
  auto takeStep = [&] {
    if (step == u"..") {
      if (steps.size() > 1) steps.pop_back();
    } else if (!step.empty() && step != u".") {
      steps.push_back(step);
    }
    step.clear();
  };
  for (char16_t c : path) {
    if (c == u'/' || c == u'\\') {
      takeStep();
    } else {
      step += c;
    }
  }
  takeStep();
  std::u16string result;
  for (const std::u16string& s : steps) result += (result.empty() ? u"" : u"\\") + s;
  return result;
}

HMODULE LoadForGood(const std::string& modulePath) {
  const HMODULE module = LoadLibraryW(U16(modulePath).c_str());
  if (module == nullptr) ADD_FAILURE() << "cannot load " << modulePath << " (error " << GetLastError() << ")";
  return module;
}

// Makes `folder` and its missing parents.
void MakeFolders(const std::u16string& folder) {
  const std::u16string path = Normalised(folder);
  for (std::size_t end = path.find(u'\\'); ; end = path.find(u'\\', end + 1)) {
    const std::u16string prefix = path.substr(0, end);
    if (prefix.size() > 2 || prefix.find(u':') == std::u16string::npos)  // not the drive itself
      CreateDirectoryW(prefix.c_str(), nullptr);  // fails harmlessly where it exists
    if (end == std::u16string::npos) break;
  }
}

std::u16string ParentOf(const std::u16string& path) {
  const std::u16string normal = Normalised(path);
  return normal.substr(0, normal.find_last_of(u'\\'));
}

void WriteWholeFile(const std::u16string& path, const void* bytes, DWORD size) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr));
  ASSERT_TRUE(file) << U8(path) << " (error " << GetLastError() << ")";
  DWORD written = 0;
  if (size == 0) return;
  ASSERT_TRUE(WriteFile(file.get(), bytes, size, &written, nullptr) && written == size) << U8(path);
}

std::string ReadWholeFile(const std::u16string& path) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    ADD_FAILURE() << "cannot open " << U8(path);
    return {};
  }
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

}  // namespace

// The build tree may sit anywhere, on any drive: its files are found from the program's folder.
std::string BuildTreeFile(const char* relative) { return U8(Normalised(ProgramFolder() + U16(relative))); }

std::string FileContent(const std::string& path) { return ReadWholeFile(U16(path)); }

std::string BuiltModulePath() { return BuildTreeFile(EXTINFO_E2E_MODULE); }
std::string DriverComponentPath() { return BuildTreeFile(EXTINFO_E2E_DRIVER_COMPONENT); }
std::string HelpersComponentPath() { return BuildTreeFile(EXTINFO_E2E_HELPERS_COMPONENT); }

HRESULT CallModuleEntry(const std::string& modulePath, const char* entryName) {
  const HMODULE module = LoadForGood(modulePath);
  if (module == nullptr) return E_FAIL;
  using Entry = HRESULT(WINAPI*)();
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, entryName));
  if (entry == nullptr) {
    ADD_FAILURE() << modulePath << " has no " << entryName;
    return E_FAIL;
  }
  NoteRegistrationChange();
  return entry();
}

HRESULT RegisterModule(const std::string& modulePath) { return CallModuleEntry(modulePath, "DllRegisterServer"); }
HRESULT UnregisterModule(const std::string& modulePath) {
  return CallModuleEntry(modulePath, "DllUnregisterServer");
}

HRESULT ModuleCanUnloadNow(const std::string& modulePath) {
  const HMODULE module = GetModuleHandleW(U16(modulePath).c_str());
  if (module == nullptr) {
    ADD_FAILURE() << modulePath << " is not loaded";
    return E_FAIL;
  }
  using Entry = HRESULT(WINAPI*)();
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DllCanUnloadNow"));
  return entry != nullptr ? entry() : E_FAIL;
}

HRESULT ModuleGetClassObject(const std::string& modulePath, REFCLSID clsid, REFIID iid, void** ppv) {
  const HMODULE module = GetModuleHandleW(U16(modulePath).c_str());
  if (module == nullptr) {
    ADD_FAILURE() << modulePath << " is not loaded";
    return E_FAIL;
  }
  using Entry = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto entry = reinterpret_cast<Entry>(GetProcAddress(module, "DllGetClassObject"));
  return entry != nullptr ? entry(clsid, iid, ppv) : E_FAIL;
}

std::string InstallModuleCopy(const std::string& folder) {
  MakeFolders(U16(folder));
  const std::u16string copy = Normalised(U16(folder) + u"\\ExtensionInfo.dll");
  const std::string bytes = ReadWholeFile(U16(BuiltModulePath()));
  WriteWholeFile(copy, bytes.data(), static_cast<DWORD>(bytes.size()));
  return U8(copy);
}

void CreateFile(const std::string& path, std::string_view content) {
  MakeFolders(ParentOf(U16(path)));
  WriteWholeFile(Normalised(U16(path)), content.data(), static_cast<DWORD>(content.size()));
}

bool MakeKeyPair(const std::string& folder) {
  const std::string prepared = BuildTreeFile(EXTINFO_E2E_TEST_KEYS) + "\\keys1024\\";
  for (const auto& [from, to] : {std::pair{"private.pem", "pair.pem"}, std::pair{"private.der", "private.der"},
                                 std::pair{"public.der", "public.der"}}) {
    const std::string bytes = ReadWholeFile(U16(prepared + from));
    if (bytes.empty()) return false;
    CreateFile(folder + "/" + to, bytes);
  }
  return true;
}

std::u16string NativePath(const std::string& path) {
  std::u16string text = U16(path);
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

}  // namespace e2e
