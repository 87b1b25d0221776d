// What registration writes and unregistration removes, the classes the module serves, and what
// the module file exports and carries. Both builds run these cases: the Linux build against a
// registry store of each case's own, the Windows build against the system's registry, into which
// regsvr32 registered the module before the suite and which is put back after every case
// (windows/SharedRegistryGuard.h).

#if !defined(_WIN32)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ExtensionTable.h"
#include "support/ExpectedCoClasses.h"
#if defined(_WIN32)
#include "support/ChildProcess.h"
#else
#include "support/TestProcess.h"
#endif

namespace e2e {
namespace {

using extinfo::test::ExpectedCoClass;
using extinfo::test::kExpectedCoClasses;

constexpr const char16_t* kLibId = u"{1864d052-e8ca-406a-9336-daf3f4957961}";
constexpr const char16_t* kArchiverClsid = u"{f9c38f66-4ecc-4e9e-8651-18621ef32234}";
constexpr const char16_t* kCommonAddUnitClsid = u"{8d6f43f6-4ae8-4659-98e3-d61661189094}";
// The type-library marshaler of oleaut32, the proxy and stub of every oleautomation interface.
constexpr const char16_t* kTypeLibraryMarshaler = u"{00020424-0000-0000-C000-000000000046}";

std::u16string ClassKey(const ExpectedCoClass& c) { return std::u16string(u"CLSID\\") + c.clsid; }
std::u16string ProgId(const ExpectedCoClass& c) { return std::u16string(u"Veltrix.") + c.coClass + u".25"; }
std::u16string IndependentProgId(const ExpectedCoClass& c) { return std::u16string(u"Veltrix.") + c.coClass; }
std::u16string Description(const ExpectedCoClass& c) { return std::u16string(u"Veltrix ") + c.coClass + u" Class"; }
std::u16string TypeKey(ULONG type) { return std::u16string(kCatalogueKey) + u"\\Type" + U16(std::to_string(type)); }

#if defined(_WIN32)
// File names compare without regard to case on Windows; the registered path is the module's
// full path as the loader gives it.
std::u16string ModulePathAsRegistered() { return LowerCase(U16(BuiltModulePath())); }
std::optional<std::u16string> AsPath(const std::optional<std::u16string>& text) {
  if (!text) return text;
  return LowerCase(*text);
}
#else
std::u16string ModulePathAsRegistered() { return U16(std::filesystem::canonical(BuiltModulePath()).string()); }
std::optional<std::u16string> AsPath(const std::optional<std::u16string>& text) { return text; }
#endif

std::optional<std::u16string> LowerCaseOrNull(const std::optional<std::u16string>& text) {
  if (!text) return text;
  return LowerCase(*text);
}

std::set<std::u16string> LowerSet(const std::vector<std::u16string>& names) {
  std::set<std::u16string> result;
  for (const std::u16string& name : names) result.insert(LowerCase(name));
  return result;
}

// The built module's DllGetClassObject, reached through the loader as the system reaches it;
// null when the module cannot be loaded or lacks the export. The module stays loaded: its
// registration loaded it already.
using GetClassObjectEntry = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
GetClassObjectEntry ClassObjectEntry() {
  const HMODULE module = LoadLibraryW(U16(BuiltModulePath()).c_str());
  if (module == nullptr) return nullptr;
  return reinterpret_cast<GetClassObjectEntry>(GetProcAddress(module, "DllGetClassObject"));
}

class ExtensionInfoRegistration : public testing::Test {
 protected:
  ComThread com;
};

#if defined(_WIN32)
// A process that registers nothing itself finds the module where regsvr32 registered it.
TEST_F(ExtensionInfoRegistration, AProcessThatRegistersNothingReachesTheModuleRegsvr32Registered) {
  if (extinfo::test::RerunInFreshProcess()) return;
  const std::optional<std::u16string> server =
      ReadString(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + kExpectedCoClasses[0].clsid + u"\\InprocServer32", u"");
  if (!server) GTEST_SKIP() << "the module is not registered; scripts/windows/registration.sh registers it";
  EXPECT_EQ(AsPath(server), ModulePathAsRegistered());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(31, name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"Generic Plus");
}
#endif

TEST_F(ExtensionInfoRegistration, WritesTheCatalogueEntriesOfExactlyTheBuiltInTypes) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);

  std::set<std::u16string> expectedNames;
  for (const ExpectedExtension& row : kExpectedExtensions)
    expectedNames.insert(LowerCase(u"Type" + U16(std::to_string(row.type))));
  EXPECT_EQ(LowerSet(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey)), expectedNames);
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey).size(), 22u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type12"));

  for (const ExpectedExtension& row : kExpectedExtensions) {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TypeKey(row.type), u"ExtensionName"), row.registryName) << row.type;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TypeKey(row.type), u"ExtensionInfoCLSID"),
              LowerCase(GuidText(*row.clsid)))
        << row.type;
    EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).size(), 2u) << row.type;
    EXPECT_TRUE(SubkeyNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).empty()) << row.type;
  }
}

TEST_F(ExtensionInfoRegistration, WritesTheProgIdAndClassKeysOfEveryClass) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  const std::u16string modulePath = ModulePathAsRegistered();

  for (const ExpectedCoClass& c : kExpectedCoClasses) {
    SCOPED_TRACE(U8(c.coClass));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ProgId(c), u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ProgId(c) + u"\\CLSID", u""), c.clsid);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c), u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c) + u"\\CLSID", u""), c.clsid);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c) + u"\\CurVer", u""), ProgId(c));

    const std::u16string key = ClassKey(c);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key, u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u""), ProgId(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u""), IndependentProgId(c));
    EXPECT_EQ(AsPath(ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"")), modulePath);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u""), kLibId);
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, key + u"\\Programmable"), c.programmable);
  }
  for (const char16_t* unused : {kArchiverClsid, kCommonAddUnitClsid})
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + unused));
}

// The library's keys and, for each oleautomation interface, the keys that let the system marshal
// it with the type-library marshaler.
TEST_F(ExtensionInfoRegistration, RegistersTheTypeLibraryAndItsTwoInterfacesForTheTypeLibraryMarshaler) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  const std::u16string library = std::u16string(u"TypeLib\\") + kLibId + u"\\5.8";
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, library, u""), u"Veltrix ExtensionInfo 5.8 Type Library");
  const std::optional<std::u16string> file =
      AsPath(ReadString(HKEY_CLASSES_ROOT, library + (sizeof(void*) == 8 ? u"\\409\\win64" : u"\\409\\win32"), u""));
  ASSERT_TRUE(file.has_value());
  const std::optional<std::u16string> flags = ReadString(HKEY_CLASSES_ROOT, library + u"\\FLAGS", u"");
  ASSERT_TRUE(flags.has_value());
#if defined(_WIN32)
  // The TYPELIB resource of the DLL: RegisterTypeLib names it by the module's path.
  EXPECT_TRUE(*file == ModulePathAsRegistered() || *file == ModulePathAsRegistered() + u"\\1") << U8(*file);
  // The library's flags in decimal: none of its own (not restricted, control or hidden). The
  // system may add LIBFLAG_FHASDISKIMAGE (8), which says that it read the library from a file;
  // Wine's oleaut32 does.
  EXPECT_TRUE(*flags == u"0" || *flags == u"8") << U8(*flags);
#else
  EXPECT_EQ(*file, ModulePathAsRegistered());
  EXPECT_EQ(*flags, u"0");
#endif

  const struct {
    const char16_t* iid;
    const char16_t* name;
  } interfaces[] = {{u"{aef090e9-8d43-4040-8644-f3ecbfa188b0}", u"IExtensionManager"},
                    {u"{40a149d1-ed21-49a7-94e6-21b691ecab09}", u"IExtensionInfo"}};
  for (const auto& i : interfaces) {
    SCOPED_TRACE(U8(i.name));
    const std::u16string key = std::u16string(u"Interface\\") + i.iid;
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key, u""), i.name);
    const std::optional<std::u16string> typeLib = ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"");
    ASSERT_TRUE(typeLib.has_value());
    EXPECT_EQ(LowerCase(*typeLib), kLibId);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version"), u"5.8");
    EXPECT_EQ(LowerCaseOrNull(ReadString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", u"")),
              LowerCase(kTypeLibraryMarshaler));
  }
}

TEST_F(ExtensionInfoRegistration, UnregistrationRemovesEverythingButTheKeysMarkedToStay) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ASSERT_EQ(UnregisterModule(BuiltModulePath()), S_OK);

  for (const ExpectedCoClass& c : kExpectedCoClasses) {
    SCOPED_TRACE(U8(c.coClass));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(c)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgId(c)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, IndependentProgId(c)));
  }
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::u16string(u"TypeLib\\") + kLibId));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{aef090e9-8d43-4040-8644-f3ecbfa188b0}"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{40a149d1-ed21-49a7-94e6-21b691ecab09}"));

  // Every level of the catalogue path stays, and so does each Type<N> key, emptied of its values.
  for (const char16_t* level : {u"SOFTWARE\\Veltrix", u"SOFTWARE\\Veltrix\\ExtensionDLL", kCatalogueKey})
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, level)) << U8(level);
  for (const ExpectedExtension& row : kExpectedExtensions) {
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, TypeKey(row.type))) << row.type;
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).empty()) << row.type;
  }
}

TEST_F(ExtensionInfoRegistration, RegisteringAgainGivesTheSameResult) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey).size(), kExpectedExtensions.size());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(4, name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"AXIS");
}

TEST_F(ExtensionInfoRegistration, ClassesWithScriptsButNoPlaceInTheObjectMapAreNotAvailable) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  const GetClassObjectEntry getClassObject = ClassObjectEntry();
  ASSERT_NE(getClassObject, nullptr);

  const GUID archiver = {0xF9C38F66, 0x4ECC, 0x4E9E, {0x86, 0x51, 0x18, 0x62, 0x1E, 0xF3, 0x22, 0x34}};
  const GUID commonAddUnit = {0x8D6F43F6, 0x4AE8, 0x4659, {0x98, 0xE3, 0xD6, 0x16, 0x61, 0x18, 0x90, 0x94}};
  for (const GUID& clsid : {archiver, commonAddUnit}) {
    void* factory = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(clsid, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
  }
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(CLSID_AxisExtensionInfo, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_TRUE(factory);
}

#if !defined(_WIN32)
// The module file of the Linux build; the Windows build checks its DLL's resources and exports in
// windows/ModuleFileTest.cpp.
TEST_F(ExtensionInfoRegistration, TheModuleCarriesItsVersionAsText) {
  std::ifstream file(BuiltModulePath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(bytes.find("FileVersion=5.7.529.12\n"), std::string::npos);
  EXPECT_NE(bytes.find("ProductVersion=5.7.529.12\n"), std::string::npos);
  EXPECT_NE(bytes.find("InternalName=ExtensionInfo\n"), std::string::npos);
}

// Every text of the module's string table, including the four that no class uses.
TEST_F(ExtensionInfoRegistration, TheStringTableHoldsEveryText) {
  const struct {
    UINT id;
    const char16_t* text;
  } strings[] = {
      {100, u"ExtensionInfo"}, {101, u"Zero Configuration"}, {102, u"ACTi"}, {103, u"Archiver Extensions"},
      {104, u"AXIS"}, {105, u"Interlogix MPEG-4"}, {106, u"Interlogix Wavelet/JPEG 2000"}, {107, u"Generic"},
      {111, u"Sim"}, {112, u"Sony"}, {114, u"UPnP"}, {115, u"Bosch"}, {116, u"Vivotek"}, {117, u"Verint"},
      {118, u"VSIPSim"}, {119, u"Panasonic"}, {120, u"Arecont"}, {121, u"Interlogix CamPlus IP"},
      {122, u"Interlogix Megapixel"}, {123, u"Veltrix"}, {125, u"Tollix"}, {126, u"Interlogix CamPlus 2 IP"},
      {127, u"Pelco"}, {128, u"Siqura"}, {129, u"Generic Plus"}, {132, u"IQinVision"},
  };
  void* loaded = ::dlopen(BuiltModulePath().c_str(), RTLD_NOW);
  ASSERT_NE(loaded, nullptr);
  const HMODULE module = GetModuleHandleW(U16(BuiltModulePath()).c_str());
  ASSERT_NE(module, nullptr);
  for (const auto& s : strings) {
    WCHAR text[128] = {};
    const int length = LoadStringW(module, s.id, text, 128);
    EXPECT_EQ(std::u16string(text, length > 0 ? length : 0), s.text) << s.id;
  }
  for (UINT missing : {99u, 108u, 113u, 124u, 130u, 131u, 133u}) {
    WCHAR text[8] = {};
    EXPECT_EQ(LoadStringW(module, missing, text, 8), 0) << missing;
  }
  ::dlclose(loaded);
}

// A module path with a quote in it is written as it is; it can never end the script's string.
TEST_F(ExtensionInfoRegistration, APathWithAQuoteIsRegisteredAsItIs) {
  const std::string folder = std::filesystem::canonical(extinfo::test::MakeTempSubfolder("quote")).string() +
                             "/it's {here} = s 'x'/";
  const std::string copy = InstallModuleCopy(folder);
  ASSERT_EQ(RegisterModule(copy), S_OK);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, u"CLSID\\{18f2be0f-d4c5-404b-bbf3-fbea602d1fc2}\\InprocServer32", u""),
            U16(copy));
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr path;
  ASSERT_EQ(manager->GetExtensionsPath(path.put()), S_OK);
  EXPECT_EQ(TextOf(path.get()), U16(folder));
}

// The dynamic symbol table, read with the system's nm: the module defines for others the four
// COM entry points and the ten diagnostics functions, and nothing else: no type information a
// host could bind to. Only the sanitizer build adds the interfaces' type information, which its
// cross-module vptr check needs.
TEST_F(ExtensionInfoRegistration, TheModuleExportsExactlyItsFourteenFunctions) {
  const std::string command = "nm -D --defined-only '" + BuiltModulePath() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions;
  std::set<std::string> others;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char address[64], kind[8], name[900];
    if (std::sscanf(line, "%63s %7s %899s", address, kind, name) != 3) continue;
    if (kind[0] == 'T' || kind[0] == 'W' || kind[0] == 'i') {
      functions.insert(name);
    } else {
      others.insert(name);
    }
  }
  const int status = ::pclose(pipe);
  if (status != 0 && functions.empty()) GTEST_SKIP() << "nm is not available";
  EXPECT_EQ(functions, (std::set<std::string>{
                           "DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
                           "Module_ListSpecificDebugCommands", "Module_ParseDebugArg", "Module_ParseDebugArgEx",
                           "Module_ParseStatusArg", "Module_SetConsoleListener", "Module_SetPrintCurrentMod",
                           "Module_SetPrintThreadId", "Module_SetPutString", "Module_SetTimeStamp",
                           "Module_SpecificDebugCommand"}));
#ifdef EXTINFO_E2E_SANITIZE
  // _ZTI / _ZTS, a length, then an interface name (I and a capital letter).
  for (const std::string& name : others) {
    const std::size_t digits = name.find_first_not_of("0123456789", 4);
    const bool interfaceTypeInformation = (name.rfind("_ZTI", 0) == 0 || name.rfind("_ZTS", 0) == 0) &&
                                          digits != std::string::npos && digits > 4 && name[digits] == 'I' &&
                                          digits + 1 < name.size() && std::isupper(static_cast<unsigned char>(name[digits + 1]));
    EXPECT_TRUE(interfaceTypeInformation) << name;
  }
#else
  EXPECT_TRUE(others.empty()) << *others.begin();
#endif
}

// A host reaches the diagnostics exports by name, as it does in every module of the product.
TEST_F(ExtensionInfoRegistration, AHostCallsTheDiagnosticsExportsThroughDlsym) {
  void* module = ::dlopen(BuiltModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  using ParseStatus = int (*)(const char16_t*);
  using ListCommands = int (*)(int*, char16_t***);
  using ParseDebug = int (*)(const char16_t*, const char16_t*);
  using SetFlag = int (*)(int);
  auto parseStatus = reinterpret_cast<ParseStatus>(::dlsym(module, "Module_ParseStatusArg"));
  auto listCommands = reinterpret_cast<ListCommands>(::dlsym(module, "Module_ListSpecificDebugCommands"));
  auto parseDebug = reinterpret_cast<ParseDebug>(::dlsym(module, "Module_ParseDebugArgEx"));
  auto setTimeStamp = reinterpret_cast<SetFlag>(::dlsym(module, "Module_SetTimeStamp"));
  ASSERT_TRUE(parseStatus && listCommands && parseDebug && setTimeStamp);
  EXPECT_EQ(parseStatus(u"anything"), 0);
  int count = -1;
  char16_t** list = reinterpret_cast<char16_t**>(&count);
  EXPECT_EQ(listCommands(&count, &list), 1);
  EXPECT_EQ(count, 0) << "the module registers no commands of its own";
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(listCommands(nullptr, &list), 0);
  EXPECT_EQ(setTimeStamp(0), 1);
  EXPECT_EQ(parseDebug(u"Host", u"exception+"), 1) << "the module has the debug item Exception";
  EXPECT_EQ(parseDebug(u"Host", u"NoSuchItem"), 0);
  ::dlclose(module);
}
#endif

}  // namespace
}  // namespace e2e
