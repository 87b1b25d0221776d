// register, unregister, debug, debug-commands: calls into a module's own exports.

#include "Commands.h"

#include <cstdio>
#include <cstdlib>

#include <platform/RegistryStoreProblems.h>

#include "HResultNames.h"
#include "ManagerSession.h"
#include "ModuleLibrary.h"
#include "Text.h"

namespace extinfo {
namespace {

using json = nlohmann::ordered_json;

// The text with every %NAME% replaced by that environment variable; a name that is not set stays
// as written.
std::u16string Expanded(const std::u16string& text) {
  // With no buffer the call returns the size needed in characters, the terminating zero included.
  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return text;
  std::u16string out(needed, u'\0');
  const DWORD written = ExpandEnvironmentStringsW(text.c_str(), out.data(), needed);
  if (written == 0 || written > needed) return text;  // (the environment changed in between)
  // The count written includes the terminating zero, which must not stay in the string: "C:\m.dll"
  // is 8 characters, needs 9 and is cut back to 8.
  out.resize(written - 1);
  return out;
}

// Keeps the trailing separator so that a relative path can be appended directly:
// "C:\tools\extinfo.exe" gives "C:\tools\". An empty result leaves the path that DefaultModule
// builds relative.
std::u16string ExecutableFolder() {
  WCHAR buffer[4096] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
  // A length equal to the buffer size means that the path was cut off, so it is treated like a
  // failure.
  if (length == 0 || length >= 4096) return {};
  std::u16string path(buffer, length);
  const std::size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The module EXTINFO_MODULE names, else the one installed beside this program (on Windows in its
// folder, on Linux where the package puts it relative to it). Never a path of the machine the
// program was built on: a copied or installed program must not reach into a build tree and
// replace the user's registration with it.
std::u16string DefaultModule() {
  constexpr const WCHAR* kModuleVariable = u"%EXTINFO_MODULE%";
  if (const std::u16string named = Expanded(kModuleVariable); !named.empty() && named != kModuleVariable) return named;
  return ExecutableFolder() + FileNameFromNative(EXTINFO_INSTALLED_MODULE_FROM_BINDIR);
}

// The module of the registered manager class, loaded; null (reported) when it is not registered
// or does not load.
std::unique_ptr<ModuleLibrary> RegisteredModule(Outcome& outcome) {
  std::u16string path;
  if (!RegisteredModuleOf(CLSID_ExtensionManager, path)) {
    // RegisteredModuleOf tells only true or false, so the error code for the report is supplied
    // here.
    outcome.CallFailed("InprocServer32 of CLSID_ExtensionManager", REGDB_E_CLASSNOTREG);
    outcome.Failed("the module is not registered: run 'extinfo register'");
    return nullptr;
  }
  // LoadLibraryW takes a path literally, so environment names in the registered path have to be
  // replaced first.
  path = Expanded(path);
  auto module = std::make_unique<ModuleLibrary>(path);
  if (!module->Loaded()) {
    outcome.CallFailed("LoadLibraryW(" + Utf8(path) + ")", module->LoadResult());
    return nullptr;
  }
  return module;
}

// Receives the module's console text while an export runs; attached only for that call.
class ConsoleCapture final : public TConsoleListener {
 public:
  // Text may arrive in several pieces; they are appended in order and copied, so the pointer is
  // not needed after the call.
  void OnConsoleText(const WCHAR* text) override {
    if (text != nullptr) text_ += text;
  }
  const std::u16string& Captured() const { return text_; }

 private:
  std::u16string text_;
};

// Drops every CR, not just those before an LF. Working on bytes after the conversion is sound
// because in UTF-8 the byte 0x0D stands for nothing but CR.
std::string WithoutCarriageReturns(const std::u16string& text) {
  std::string out;
  for (char c : Utf8(text))
    if (c != '\r') out += c;
  return out;
}

// The whole file, or nothing when it cannot be read.
std::string FileBytes(const std::u16string& path) {
  UniqueFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return {};
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

// The module file's own version: on Linux its version text ("FileVersion=5.7.529.12\n"), on
// Windows the FileVersion text of its version resource (UTF-16LE: the key, its terminator and
// padding, then the value). Empty when neither is found.
std::string ModuleFileVersion(const std::u16string& path) {
  const std::string bytes = FileBytes(path);
  constexpr std::string_view kText = "FileVersion=";
  if (const std::size_t at = bytes.find(kText); at != std::string::npos) {
    const std::size_t end = bytes.find('\n', at);
    if (end != std::string::npos && end - at < 64) return bytes.substr(at + kText.size(), end - at - kText.size());
  }
  const std::u16string key = u"FileVersion";
  const std::string wideKey(reinterpret_cast<const char*>(key.data()), key.size() * 2);
  for (std::size_t at = bytes.find(wideKey); at != std::string::npos; at = bytes.find(wideKey, at + 1)) {
    std::size_t cursor = at + wideKey.size();
    while (cursor + 1 < bytes.size() && bytes[cursor] == 0 && bytes[cursor + 1] == 0) cursor += 2;
    std::string value;
    while (cursor + 1 < bytes.size() && bytes[cursor + 1] == 0 && bytes[cursor] != 0 && value.size() < 64) {
      value += bytes[cursor];
      cursor += 2;
    }
    if (!value.empty() && value.find_first_not_of("0123456789.") == std::string::npos) return value;
  }
  return {};
}

using SetConsoleListenerFunction = int (*)(TConsoleListener*);
using ParseDebugArgFunction = int (*)(const WCHAR*);
using ListCommandsFunction = int (*)(int*, WCHAR***);

}  // namespace

int RunRegistration(const std::string& modulePath, bool doRegister) {
  Outcome outcome;
  const std::u16string path = modulePath.empty() ? DefaultModule() : FileNameFromNative(modulePath);
  const char* entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  const std::string shown = Utf8(path);
  ModuleLibrary module(path);
  if (!module.Loaded()) {
    outcome.Failed("The module \"" + shown + "\" failed to load: " + HResultText(module.LoadResult()) + ".");
    return outcome.ExitCode();
  }
  const auto function = module.Export<HRESULT (*)()>(entry);
  if (function == nullptr) {
    outcome.Failed("The module \"" + shown + "\" was loaded but the entry-point " + entry +
                   " was not found: " + HResultText(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) + ".");
    return outcome.ExitCode();
  }
  const HRESULT hr = function();
  if (FAILED(hr)) {
    outcome.Failed("The module \"" + shown + "\" was loaded but the call to " + entry + " failed with error code " +
                   HResultText(hr) + ".");
    return outcome.ExitCode();
  }
  std::printf("%s in %s succeeded.\n", entry, shown.c_str());
  // Registration writes any store it may write; activation is stricter. Said now rather than at
  // the first reading command.
  if (doRegister)
    for (const std::u16string& problem : RegistryStoreProblems())
      std::fprintf(stderr, "extinfo: warning: %s\n", Utf8(problem).c_str());
  return outcome.ExitCode();
}

int RunVersion(bool asJson) {
  // The product's catalogue and settings are those of Brevanta 5.7; the type library of the
  // module's interfaces is EXTENSIONINFOLib 5.8; the module and extinfo carry the build's
  // four-part version.
  constexpr const char* kProductVersion = "5.7";
  constexpr const char* kTypeLibraryVersion = "5.8";
  std::u16string path;
  const bool registered = RegisteredModuleOf(CLSID_ExtensionManager, path);
  if (registered) path = Expanded(path);
  const std::string moduleVersion = registered ? ModuleFileVersion(path) : std::string();
  const json module = registered ? json(Utf8(path)) : json();
  const json version = moduleVersion.empty() ? json() : json(moduleVersion);
  if (asJson) {
    PrintJson(json{{"extinfo", EXTINFO_TOOL_VERSION},
                   {"product", kProductVersion},
                   {"typeLibrary", kTypeLibraryVersion},
                   {"module", module},
                   {"moduleVersion", version}});
    return kExitSuccess;
  }
  PrintFields({{"extinfo", EXTINFO_TOOL_VERSION},
               {"product", std::string("Brevanta ") + kProductVersion},
               {"type library", std::string("EXTENSIONINFOLib ") + kTypeLibraryVersion},
               {"module", registered ? Utf8(path) : "(not registered: 'extinfo register')"},
               {"module version", moduleVersion.empty() ? "-" : moduleVersion}});
  return kExitSuccess;
}

// Runs the module's debug parser on one argument and shows what it wrote to its console. The
// listener is attached around that single call, and the captured text is printed before a zero
// result is reported, so the output appears in either case.
int RunDebug(const std::string& argument, bool asJson) {
  Outcome outcome;
  auto module = RegisteredModule(outcome);
  if (module == nullptr) return outcome.ExitCode();
  const auto setListener = module->Export<SetConsoleListenerFunction>("Module_SetConsoleListener");
  const auto parse = module->Export<ParseDebugArgFunction>("Module_ParseDebugArg");
  if (setListener == nullptr || parse == nullptr) {
    outcome.CallFailed("GetProcAddress(Module_ParseDebugArg)", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    return outcome.ExitCode();
  }
  ConsoleCapture console;
  setListener(&console);
  const std::u16string text = Utf16(argument);
  const int result = parse(text.c_str());
  // The module holds a plain pointer to the local console object and stays loaded after this
  // function returns, so the listener must be detached before console is destroyed.
  setListener(nullptr);
  const std::string shown = WithoutCarriageReturns(console.Captured());
  if (asJson)
    PrintJson(json{{"argument", argument}, {"result", result}, {"console", shown}});
  else
    std::printf("%s%s", shown.c_str(), shown.empty() || shown.ends_with('\n') ? "" : "\n");
  if (result == 0) outcome.Failed("Module_ParseDebugArg(" + argument + ") returned 0: a name matched no debug item");
  return outcome.ExitCode();
}

int RunDebugCommands(bool asJson) {
  Outcome outcome;
  auto module = RegisteredModule(outcome);
  if (module == nullptr) return outcome.ExitCode();
  const auto list = module->Export<ListCommandsFunction>("Module_ListSpecificDebugCommands");
  if (list == nullptr) {
    outcome.CallFailed("GetProcAddress(Module_ListSpecificDebugCommands)", HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    return outcome.ExitCode();
  }
  int count = 0;
  WCHAR** texts = nullptr;
  // A zero return means failure; the count and the array are not looked at in that case.
  if (list(&count, &texts) == 0) {
    outcome.Failed("Module_ListSpecificDebugCommands returned 0");
    return outcome.ExitCode();
  }
  // The array holds a name and a description per command; it and every text were allocated with
  // the runtime library's malloc, so they go back with its free.
  json commands = json::array();
  // The count is of texts, not commands: a count of 6 gives i = 0, 2, 4 and so three commands.
  // Testing i + 1 keeps the description inside the array, and a null text becomes an empty one.
  for (int i = 0; texts != nullptr && i + 1 < count; i += 2)
    commands.push_back(json{{"name", Utf8(std::u16string_view(texts[i] ? texts[i] : u""))},
                            {"description", Utf8(std::u16string_view(texts[i + 1] ? texts[i + 1] : u""))}});
  // Runs over the full count, so an unpaired last text is released too. It must come after the
  // loop above, which copies the texts into the JSON; free accepts null entries.
  for (int i = 0; texts != nullptr && i < count; ++i) std::free(texts[i]);
  std::free(texts);
  // JSON output comes before the check for an empty list, so a script gets an empty array and not
  // the sentence meant for people.
  if (asJson) {
    PrintJson(commands);
    return outcome.ExitCode();
  }
  if (commands.empty()) {
    std::printf("(the module has no module-specific debug commands)\n");
    return outcome.ExitCode();
  }
  std::vector<std::vector<std::string>> table;
  for (const json& command : commands) table.push_back({CellText(command["name"]), CellText(command["description"])});
  PrintTable({"COMMAND", "DESCRIPTION"}, table);
  return outcome.ExitCode();
}

}  // namespace extinfo
