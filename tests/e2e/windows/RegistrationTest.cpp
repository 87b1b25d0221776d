// What DllRegisterServer writes into the system's registry and DllUnregisterServer removes, with
// the type library registered through oleaut32, and the classes the module serves, read back
// with the registry functions as any installer or COM client sees them. The registration that
// regsvr32 made before the suite is put back after every case (SharedRegistryGuard.h).

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "ExtensionTable.h"
#include "support/ChildProcess.h"
#include "support/ExpectedCoClasses.h"

namespace e2e {
namespace {

using extinfo::test::ExpectedCoClass;
using extinfo::test::kExpectedCoClasses;

// Runs the module's registration entry points against the real registry and compares the keys that
// appear or vanish with tables of expected classes and types. Short helpers turn a table row into
// its key path, ProgID or description, and the cases loop over the rows so that a failure names
// its row. The cases that look at freshly written keys call RegisterModule themselves, under
// ASSERT_EQ, so they depend on no earlier case. The first case instead reads the registration it
// finds, and the last one bypasses the registry by asking the DLL's own entry point for class
// objects.
constexpr const char16_t* kLibId = u"{1864d052-e8ca-406a-9336-daf3f4957961}";
constexpr const char16_t* kArchiverClsid = u"{f9c38f66-4ecc-4e9e-8651-18621ef32234}";
constexpr const char16_t* kCommonAddUnitClsid = u"{8d6f43f6-4ae8-4659-98e3-d61661189094}";
// The type-library marshaler of oleaut32, the proxy and stub of every oleautomation interface.
constexpr const char16_t* kTypeLibraryMarshaler = u"{00020424-0000-0000-C000-000000000046}";

std::u16string ClassKey(const ExpectedCoClass& c) { return std::u16string(u"CLSID\\") + c.clsid; }
// The versioned ProgID: a class Foo gives Veltrix.Foo.25. The CurVer key under the
// version-independent ProgID must hold exactly this text.
std::u16string ProgId(const ExpectedCoClass& c) { return std::u16string(u"Veltrix.") + c.coClass + u".25"; }
std::u16string IndependentProgId(const ExpectedCoClass& c) { return std::u16string(u"Veltrix.") + c.coClass; }
std::u16string Description(const ExpectedCoClass& c) { return std::u16string(u"Veltrix ") + c.coClass + u" Class"; }
// The number is written in decimal without padding, so type 4 is the subkey Type4 and type 31 is
// Type31.
std::u16string TypeKey(ULONG type) { return std::u16string(kCatalogueKey) + u"\\Type" + U16(std::to_string(type)); }

// File names compare without regard to case on Windows; the registered path is the module's
// full path as the loader gives it.
std::optional<std::u16string> LowerCaseOrNull(const std::optional<std::u16string>& text) {
  // A missing value stays nullopt, so a failed comparison still tells an absent value from an
  // empty one.
  if (!text) return text;
  return LowerCase(*text);
}
std::u16string ModulePath() { return LowerCase(U16(BuiltModulePath())); }

// Names that differ in case alone become one entry here, so a caller that cares about duplicates
// must count the original list as well.
std::set<std::u16string> LowerSet(const std::vector<std::u16string>& names) {
  std::set<std::u16string> result;
  for (const std::u16string& name : names) result.insert(LowerCase(name));
  return result;
}

// Gets the class factory straight from the DLL's export, so the answer depends on the classes the
// module serves and not on what is registered under CLSID.
HRESULT ClassObjectOf(const CLSID& clsid, ComPtr<IClassFactory>& factory) {
  // The reference taken here is not given back, so the code behind a returned factory stays loaded
  // after this function ends.
  const HMODULE module = LoadLibraryW(U16(BuiltModulePath()).c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (getClassObject == nullptr) return E_FAIL;
  return getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
}

class SystemRegistration : public testing::Test {
 protected:
  // Being a fixture member, it outlives the ComPtr locals of a test body, which are released
  // before the fixture is destroyed.
  ComThread com;
};

// A process that registers nothing itself finds the module where regsvr32 registered it.
TEST_F(SystemRegistration, AProcessThatRegistersNothingReachesTheModuleRegsvr32Registered) {
  // When this returns true the case has nothing left to do in this process; the checks below run
  // where it returns false.
  if (extinfo::test::RerunInFreshProcess()) return;
  // The empty value name reads the key's default value, where COM keeps the path of an in-process
  // server.
  const std::optional<std::u16string> server =
      ReadString(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + kExpectedCoClasses[0].clsid + u"\\InprocServer32", u"");
  if (!server) GTEST_SKIP() << "the module is not registered; scripts/windows/registration.sh registers it";
  EXPECT_EQ(LowerCase(*server), ModulePath());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(31, name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"Generic Plus");
}

TEST_F(SystemRegistration, WritesTheCatalogueEntriesOfExactlyTheBuiltInTypes) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);

  // Builds lower-case key names from the table, for example type31 for type 31, to compare as a
  // set whatever order the registry lists them in.
  std::set<std::u16string> expectedNames;
  for (const ExpectedExtension& row : kExpectedExtensions)
    expectedNames.insert(LowerCase(u"Type" + U16(std::to_string(row.type))));
  EXPECT_EQ(LowerSet(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey)), expectedNames);
  // Counts the raw list, since the set above would hide a duplicate, and fixes the number 22
  // independently of the table's own length.
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey).size(), 22u);
  // Checked apart from the table, so adding a row for type 12 there would not be enough to make
  // this case pass.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type12"));

  for (const ExpectedExtension& row : kExpectedExtensions) {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TypeKey(row.type), u"ExtensionName"), row.registryName) << row.type;
    // Only the expected text is lowered, so the id must be stored in lower-case letters; an
    // upper-case one fails here.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, TypeKey(row.type), u"ExtensionInfoCLSID"),
              LowerCase(GuidText(*row.clsid)))
        << row.type;
    // The two values read above must be the whole content of the key: a further value or a subkey
    // is a failure.
    EXPECT_EQ(ValueNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).size(), 2u) << row.type;
    EXPECT_TRUE(SubkeyNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).empty()) << row.type;
  }
}

TEST_F(SystemRegistration, WritesTheProgIdAndClassKeysOfEveryClass) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);

  for (const ExpectedCoClass& c : kExpectedCoClasses) {
    // Adds the class name to failures inside the loop, as the expectations below look alike for
    // every class.
    SCOPED_TRACE(U8(c.coClass));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ProgId(c), u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, ProgId(c) + u"\\CLSID", u""), c.clsid);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c), u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c) + u"\\CLSID", u""), c.clsid);
    // The version-independent ProgID leads to the current version through CurVer, so this must
    // equal the versioned ProgID checked above.
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, IndependentProgId(c) + u"\\CurVer", u""), ProgId(c));

    const std::u16string key = ClassKey(c);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key, u""), Description(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\ProgID", u""), ProgId(c));
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\VersionIndependentProgID", u""), IndependentProgId(c));
    EXPECT_EQ(LowerCaseOrNull(ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"")), ModulePath());
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\InprocServer32", u"ThreadingModel"), u"Both");
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u""), kLibId);
    // Compares two booleans, so the key must exist for a programmable class and must be absent for
    // the others.
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, key + u"\\Programmable"), c.programmable);
  }
  // These two ids must have no CLSID key even after a successful registration.
  for (const char16_t* unused : {kArchiverClsid, kCommonAddUnitClsid})
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::u16string(u"CLSID\\") + unused));
}

// RegisterTypeLib writes the library's keys and, for each oleautomation interface, the keys
// that let the system marshal it with the type-library marshaler.
TEST_F(SystemRegistration, RegistersTheTypeLibraryAndItsTwoInterfacesForTheTypeLibraryMarshaler) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  // Below the version key come the locale id in hexadecimal, here 409, and then the platform,
  // which is why the path is read at 409\win32.
  const std::u16string library = std::u16string(u"TypeLib\\") + kLibId + u"\\5.8";
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, library, u""), u"Veltrix ExtensionInfo 5.8 Type Library");
  // The TYPELIB resource of the DLL: RegisterTypeLib names it by the module's path.
  const std::optional<std::u16string> win32 = ReadString(HKEY_CLASSES_ROOT, library + u"\\409\\win32", u"");
  ASSERT_TRUE(win32.has_value());
  // The path may stand alone or be followed by \1, the number of the type library resource within
  // the file.
  EXPECT_TRUE(LowerCase(*win32) == ModulePath() || LowerCase(*win32) == ModulePath() + u"\\1") << U8(*win32);
  // The library's flags in decimal: none of its own (not restricted, control or hidden). The
  // system may add LIBFLAG_FHASDISKIMAGE (8), which says that it read the library from a file;
  // Wine's oleaut32 does.
  const std::optional<std::u16string> flags = ReadString(HKEY_CLASSES_ROOT, library + u"\\FLAGS", u"");
  ASSERT_TRUE(flags.has_value());
  EXPECT_TRUE(*flags == u"0" || *flags == u"8") << U8(*flags);

  // The ids are in upper case here and in lower case in the unregistration case; both find the
  // same keys because registry key names ignore case.
  const struct {
    const char16_t* iid;
    const char16_t* name;
  } interfaces[] = {{u"{AEF090E9-8D43-4040-8644-F3ECBFA188B0}", u"IExtensionManager"},
                    {u"{40A149D1-ED21-49A7-94E6-21B691ECAB09}", u"IExtensionInfo"}};
  for (const auto& i : interfaces) {
    SCOPED_TRACE(U8(i.name));
    const std::u16string key = std::u16string(u"Interface\\") + i.iid;
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key, u""), i.name);
    // These values are written by oleaut32 and not by the module's own scripts, so letter case is
    // levelled before comparing.
    EXPECT_EQ(LowerCaseOrNull(ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"")), kLibId);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, key + u"\\TypeLib", u"Version"), u"5.8");
    EXPECT_EQ(LowerCaseOrNull(ReadString(HKEY_CLASSES_ROOT, key + u"\\ProxyStubClsid32", u"")),
              LowerCase(kTypeLibraryMarshaler));
  }
}

TEST_F(SystemRegistration, UnregistrationRemovesEverythingButTheKeysMarkedToStay) {
  // Registering first makes sure there is something to remove; on an unregistered system the
  // checks for absent keys would pass without proving anything.
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ASSERT_EQ(UnregisterModule(BuiltModulePath()), S_OK);

  for (const ExpectedCoClass& c : kExpectedCoClasses) {
    SCOPED_TRACE(U8(c.coClass));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ClassKey(c)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ProgId(c)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, IndependentProgId(c)));
  }
  // The shared CLSID parent holds the classes of other programs and has to survive the removal of
  // the subkeys below it.
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::u16string(u"TypeLib\\") + kLibId));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{aef090e9-8d43-4040-8644-f3ecbfa188b0}"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, u"Interface\\{40a149d1-ed21-49a7-94e6-21b691ecab09}"));

  // Every level of the catalogue path stays, and so does each Type<N> key, emptied of its values.
  for (const char16_t* level : {u"SOFTWARE\\Veltrix", u"SOFTWARE\\Veltrix\\ExtensionDLL", kCatalogueKey})
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, level)) << U8(level);
  // The key must still exist while its value list is empty, so a Type key that was deleted whole
  // fails the first of these two checks.
  for (const ExpectedExtension& row : kExpectedExtensions) {
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, TypeKey(row.type))) << row.type;
    EXPECT_TRUE(ValueNames(HKEY_LOCAL_MACHINE, TypeKey(row.type)).empty()) << row.type;
  }
}

TEST_F(SystemRegistration, RegisteringAgainGivesTheSameResult) {
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  ASSERT_EQ(RegisterModule(BuiltModulePath()), S_OK);
  // The second run must reuse the keys of the first: the count stays at one key per table row.
  EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE, kCatalogueKey).size(), kExpectedExtensions.size());
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(4, name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"AXIS");
}

TEST_F(SystemRegistration, ClassesWithScriptsButNoPlaceInTheObjectMapAreNotAvailable) {
  // The same ids as kArchiverClsid and kCommonAddUnitClsid, in binary form because
  // DllGetClassObject takes a CLSID and not text.
  const GUID archiver = {0xF9C38F66, 0x4ECC, 0x4E9E, {0x86, 0x51, 0x18, 0x62, 0x1E, 0xF3, 0x22, 0x34}};
  const GUID commonAddUnit = {0x8D6F43F6, 0x4AE8, 0x4659, {0x98, 0xE3, 0xD6, 0x16, 0x61, 0x18, 0x90, 0x94}};
  for (const GUID& clsid : {archiver, commonAddUnit}) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(ClassObjectOf(clsid, factory), CLASS_E_CLASSNOTAVAILABLE);
    // A refusal must also leave the output pointer null, so that a caller has nothing to release.
    EXPECT_FALSE(factory);
  }
  // The counter-check: a class the module does serve is found the same way, so the refusals above
  // do not come from a module that turns down every request.
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(ClassObjectOf(CLSID_AxisExtensionInfo, factory), S_OK);
  EXPECT_TRUE(factory);
}

}  // namespace
}  // namespace e2e
