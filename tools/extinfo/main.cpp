// extinfo: asks the ExtensionInfo module about the installed extensions. A COM client like any
// other: it registers the module by calling its DllRegisterServer, then reaches the manager only
// through CoCreateInstance.

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <ExtensionInfo.h>

namespace {

constexpr const char* kUsage =
    "usage: extinfo [--module <path>] <command>\n"
    "\n"
    "commands:\n"
    "  demo          register the module (and the driver components in its Drivers folder) into\n"
    "                a registry store of its own, unless BREVANTA_REGISTRY names one, and show\n"
    "                every extension, the folders and the dependency report\n"
    "  register      register the module in the registry store\n"
    "  unregister    remove the module's registration from the registry store\n"
    "  list          the extension types with their names and installed state\n"
    "  caps <type>   the add-unit capability document of one extension type\n"
    "\n"
    "The module is the one given with --module, else $EXTINFO_MODULE, else the one installed\n"
    "beside this program, else the one of the build tree. The registry store is the file named by\n"
    "$BREVANTA_REGISTRY, else $XDG_STATE_HOME/brevanta/registry.db or\n"
    "~/.local/state/brevanta/registry.db.\n";

std::string Utf8(std::u16string_view text) { return FileNameToNative(text); }

std::string Utf8(BSTR text) { return text == nullptr ? std::string() : Utf8(std::u16string_view(text, SysStringLen(text))); }

std::string HResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExecutableFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string() : self.parent_path().string();
}

// The module to use: --module, $EXTINFO_MODULE, the installed one beside this program, the one
// of the build tree.
std::string FindModule(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* fromEnvironment = std::getenv("EXTINFO_MODULE"); fromEnvironment != nullptr && *fromEnvironment)
    return fromEnvironment;
  const std::string installed = ExecutableFolder() + "/" EXTINFO_INSTALLED_MODULE_FROM_BINDIR;
  if (FileExists(installed)) return installed;
#ifdef EXTINFO_BUILD_TREE_MODULE
  if (FileExists(EXTINFO_BUILD_TREE_MODULE)) return EXTINFO_BUILD_TREE_MODULE;
#endif
  return {};
}

// Calls one of a COM module's registration entry points, as regsvr32 would.
HRESULT CallRegistrationEntry(const std::string& modulePath, const char* entryName) {
  void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "extinfo: cannot load %s: %s\n", modulePath.c_str(), ::dlerror());
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  using Entry = HRESULT (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(module, entryName));
  const HRESULT hr = entry != nullptr ? entry() : CO_E_ERRORINDLL;
  // Kept loaded: COM activation reaches the same module later in this process.
  return hr;
}

// Every COM module (*.so) in `folder` and below it.
std::vector<std::string> ComponentModulesBelow(const std::string& folder) {
  std::vector<std::string> modules;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".so") modules.push_back(it->path().string());
  }
  return modules;
}

// COM initialised on this thread for the lifetime of the object.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

// A registry store of the demo's own, in a temporary folder removed at the end, unless the
// environment already names one.
class DemoRegistry {
 public:
  DemoRegistry() {
    const char* configured = std::getenv("BREVANTA_REGISTRY");
    if (configured != nullptr && *configured != '\0') {
      file_ = configured;
      return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "extinfo-demo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    file_ = folder_ + "/registry.db";
    ::setenv("BREVANTA_REGISTRY", file_.c_str(), 1);
  }
  ~DemoRegistry() {
    if (folder_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  DemoRegistry(const DemoRegistry&) = delete;
  DemoRegistry& operator=(const DemoRegistry&) = delete;

  const std::string& File() const { return file_; }
  bool IsOwn() const { return !folder_.empty(); }

 private:
  std::string folder_;
  std::string file_;
};

HRESULT CreateManager(ComPtr<IExtensionManager>& manager) {
  const HRESULT hr =
      CoCreateInstance(CLSID_ExtensionManager, nullptr, CLSCTX_INPROC_SERVER, IID_IExtensionManager, manager.PutVoid());
  if (FAILED(hr))
    std::fprintf(stderr, "extinfo: cannot create the extension manager: %s%s\n", HResultText(hr).c_str(),
                 hr == REGDB_E_CLASSNOTREG ? " (the module is not registered: run 'extinfo register')" : "");
  return hr;
}

// The type numbers of the manager's type list block (13 + 5N bytes: 8-byte header, then a
// count record and one record per type, each a kind byte 6 and a little-endian 32-bit value).
std::vector<ULONG> ReadTypeList(IExtensionManager& manager) {
  std::vector<ULONG> types;
  BYTE* block = nullptr;
  INT size = 0;
  if (FAILED(manager.GetExtensionTypeList(&block, &size)) || block == nullptr) return types;
  auto readInt = [&](INT offset) {
    return static_cast<ULONG>(block[offset]) | static_cast<ULONG>(block[offset + 1]) << 8 |
           static_cast<ULONG>(block[offset + 2]) << 16 | static_cast<ULONG>(block[offset + 3]) << 24;
  };
  if (size >= 13 && block[8] == 6) {
    const ULONG count = readInt(9);
    for (ULONG k = 0; k < count && 18 + 5 * static_cast<INT>(k) <= size; ++k)
      if (block[13 + 5 * k] == 6) types.push_back(readInt(14 + 5 * static_cast<INT>(k)));
  }
  CoTaskMemFree(block);
  return types;
}

std::string StringOf(HRESULT (IExtensionManager::*method)(ULONG, BSTR*), IExtensionManager& manager, ULONG type) {
  UniqueBstr text;
  if (FAILED((manager.*method)(type, text.put()))) return "(unavailable)";
  return Utf8(text.get());
}

std::string PathOf(HRESULT (IExtensionManager::*method)(BSTR*), IExtensionManager& manager) {
  UniqueBstr text;
  const HRESULT hr = (manager.*method)(text.put());
  if (FAILED(hr)) return "(none: " + HResultText(hr) + ")";
  return Utf8(text.get());
}

void PrintExtensions(IExtensionManager& manager, bool withCapabilities) {
  const std::vector<ULONG> types = ReadTypeList(manager);
  std::printf("Extension types (%zu):", types.size());
  for (ULONG type : types) std::printf(" %u", type);
  std::printf("\n\n");
  std::printf("%4s  %-30s %-30s %-9s %s\n", "Type", "Registry name", "Display name", "Installed", "Max instances");
  for (ULONG type : types) {
    VARIANT_BOOL installed = VARIANT_FALSE;
    const bool known = SUCCEEDED(manager.GetExtensionInstalled(type, &installed));
    ULONG maxInstances = 0;
    const bool hasLimit = SUCCEEDED(manager.GetMaxInstance(type, &maxInstances));
    std::string registryName;
    // The registry's ExtensionName of the type, as the catalogue announces it.
    {
      HKEY key = nullptr;
      std::u16string path = u"SOFTWARE\\Veltrix\\ExtensionDLL\\Version5.7\\Type";
      for (char c : std::to_string(type)) path += static_cast<char16_t>(c);
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        WCHAR buffer[256] = {};
        DWORD bytes = sizeof buffer - sizeof(WCHAR);
        DWORD valueType = 0;
        if (RegQueryValueExW(key, u"ExtensionName", nullptr, &valueType, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                ERROR_SUCCESS &&
            valueType == REG_SZ)
          registryName = Utf8(std::u16string_view(buffer));
        RegCloseKey(key);
      }
    }
    std::printf("%4u  %-30s %-30s %-9s %s\n", type, registryName.c_str(),
                StringOf(&IExtensionManager::GetExtensionName, manager, type).c_str(),
                known ? (installed != VARIANT_FALSE ? "yes" : "no") : "?",
                hasLimit ? std::to_string(maxInstances).c_str() : "?");
    if (withCapabilities)
      std::printf("      %s\n", StringOf(&IExtensionManager::GetAddUnitActiveXXmlCapsString, manager, type).c_str());
  }
}

int RunDemo(const std::string& modulePath) {
  DemoRegistry registry;
  if (registry.File().empty()) {
    std::fprintf(stderr, "extinfo: cannot make a temporary registry store\n");
    return 1;
  }
  std::printf("ExtensionInfo demo\n");
  std::printf("Module:   %s\n", modulePath.c_str());
  std::printf("Registry: %s%s\n", registry.File().c_str(), registry.IsOwn() ? " (temporary)" : "");

  HRESULT hr = CallRegistrationEntry(modulePath, "DllRegisterServer");
  if (FAILED(hr)) {
    std::fprintf(stderr, "extinfo: registration failed: %s\n", HResultText(hr).c_str());
    return 1;
  }
  // The driver components an installation keeps in its Drivers folder.
  const std::string driversFolder = std::filesystem::path(modulePath).parent_path().string() + "/Drivers";
  for (const std::string& component : ComponentModulesBelow(driversFolder)) {
    hr = CallRegistrationEntry(component, "DllRegisterServer");
    std::printf("Driver component: %s%s\n", component.c_str(),
                SUCCEEDED(hr) ? "" : (" (registration failed: " + HResultText(hr) + ")").c_str());
  }
  // The extensions' helpers components, which an installation keeps in its Helpers folder.
  const std::string helpersFolder = std::filesystem::path(modulePath).parent_path().string() + "/Helpers";
  for (const std::string& component : ComponentModulesBelow(helpersFolder)) {
    hr = CallRegistrationEntry(component, "DllRegisterServer");
    std::printf("Helpers component: %s%s\n", component.c_str(),
                SUCCEEDED(hr) ? "" : (" (registration failed: " + HResultText(hr) + ")").c_str());
  }
  std::printf("\n");

  ComApartment apartment;
  if (FAILED(apartment.Result())) return 1;
  ComPtr<IExtensionManager> manager;
  if (FAILED(CreateManager(manager))) return 1;

  PrintExtensions(*manager, true);

  std::printf("\nFolders:\n");
  std::printf("  extensions:           %s\n", PathOf(&IExtensionManager::GetExtensionsPath, *manager).c_str());
  std::printf("  camera files:         %s\n", PathOf(&IExtensionManager::GetCameraPath, *manager).c_str());
  std::printf("  Generic Plus drivers: %s\n", PathOf(&IExtensionManager::GetGenericPlusDriversPath, *manager).c_str());

  UniqueBstr report;
  (void)manager->GetExtensionsDependencyInfo(report.put());
  std::string text = Utf8(report.get());
  std::string printable;
  for (char c : text)
    if (c != '\r') printable += c;
  std::printf("\nDependency report:\n%s\n", printable.c_str());

  manager->Shutdown();
  return 0;
}

int RunList(bool withCapabilities) {
  ComApartment apartment;
  if (FAILED(apartment.Result())) return 1;
  ComPtr<IExtensionManager> manager;
  if (FAILED(CreateManager(manager))) return 1;
  PrintExtensions(*manager, withCapabilities);
  manager->Shutdown();
  return 0;
}

int RunCaps(const std::string& typeText) {
  // Digits only, within the 32 bits of a type number: strtoul would take a sign, and a larger
  // value would wrap to another type when narrowed.
  char* end = nullptr;
  const bool digitsOnly = !typeText.empty() && typeText.find_first_not_of("0123456789") == std::string::npos;
  errno = 0;
  const unsigned long long type = digitsOnly ? std::strtoull(typeText.c_str(), &end, 10) : 0;
  if (!digitsOnly || errno == ERANGE || *end != '\0' || type > 0xFFFFFFFFull) {
    std::fprintf(stderr, "extinfo: not a type number: %s\n%s", typeText.c_str(), kUsage);
    return 2;
  }
  ComApartment apartment;
  if (FAILED(apartment.Result())) return 1;
  ComPtr<IExtensionManager> manager;
  if (FAILED(CreateManager(manager))) return 1;
  UniqueBstr caps;
  const HRESULT hr = manager->GetAddUnitActiveXXmlCapsString(static_cast<ULONG>(type), caps.put());
  manager->Shutdown();
  if (FAILED(hr)) {
    std::fprintf(stderr, "extinfo: no extension of type %llu (%s)\n", type, HResultText(hr).c_str());
    return 1;
  }
  std::printf("%s\n", Utf8(caps.get()).c_str());
  return 0;
}

int RunRegistration(const std::string& modulePath, bool doRegister) {
  const char* entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
  const HRESULT hr = CallRegistrationEntry(modulePath, entry);
  if (FAILED(hr)) {
    std::fprintf(stderr, "extinfo: %s failed: %s\n", entry, HResultText(hr).c_str());
    return 1;
  }
  std::printf("%s %s\n", doRegister ? "registered" : "unregistered", modulePath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string moduleOption;
  if (arguments.size() >= 2 && arguments[0] == "--module") {
    moduleOption = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
    std::fputs(kUsage, arguments.empty() ? stderr : stdout);
    return arguments.empty() ? 2 : 0;
  }
  const std::string& command = arguments[0];
  const bool needsModule = command == "demo" || command == "register" || command == "unregister";
  const std::string modulePath = needsModule ? FindModule(moduleOption) : std::string();
  if (needsModule && modulePath.empty()) {
    std::fprintf(stderr, "extinfo: no ExtensionInfo.so found; name it with --module\n");
    return 1;
  }

  if (command == "demo" && arguments.size() == 1) return RunDemo(modulePath);
  if (command == "register" && arguments.size() == 1) return RunRegistration(modulePath, true);
  if (command == "unregister" && arguments.size() == 1) return RunRegistration(modulePath, false);
  if (command == "list" && arguments.size() == 1) return RunList(false);
  if (command == "caps" && arguments.size() == 2) return RunCaps(arguments[1]);
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}
