// The registry script resources of the module: every one parses, the ones no class of the
// object map runs write what they describe, and unknown resources are empty.

#include "module/RegistryScripts.h"

#include <gtest/gtest.h>

#include <ExtensionInfo.h>

namespace {

// The script resources of the object map, in its order, then the two no class uses.
const WORD kObjectMapScripts[] = {270, 203, 271, 276, 207, 277, 272, 211, 209, 273, 213, 281,
                                  275, 283, 279, 236, 278, 223, 227, 229, 231, 233, 201};

// A null name reads the key's default value. Failures of all kinds give the marker <missing>: an
// absent key, an absent value, a value that is not REG_SZ, or a text too long for the buffer. A
// test that expects <missing> therefore has to check separately that the key itself is there.
std::u16string StringValue(HKEY root, const std::u16string& path, const char16_t* name) {
  WCHAR buffer[512] = {};
  DWORD bytes = sizeof buffer - sizeof(WCHAR);
  DWORD type = 0;
  if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, &type, buffer, &bytes) != ERROR_SUCCESS) return u"<missing>";
  return buffer;
}

// The open succeeds or fails on the key alone, so a key whose values are all gone still counts as
// existing. The handle is closed at once, so the test holds nothing open when it later unregisters
// the key.
bool KeyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// On Windows the registry the scripts would write is the machine's own, which every test of the
// job shares and regsvr32 fills from these scripts (e2e_RegistrationTest checks what it wrote).
#if defined(_WIN32)
#define SKIP_WHERE_THE_REGISTRY_IS_THE_MACHINES() \
  GTEST_SKIP() << "runs the scripts into the registry: on Windows the machine's own, shared by the whole job"
#else
// A harmless expression, so that the semicolon after the macro still ends a statement. It has to
// be a macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test body.
#define SKIP_WHERE_THE_REGISTRY_IS_THE_MACHINES() static_cast<void>(0)
#endif

// Each call starts with a fresh registrar, so the MODULE replacement is added again before the
// script runs, for removal as well as for registration. The check of AddReplacement is an EXPECT
// because ASSERT macros need a function that returns void.
HRESULT RunScript(const std::u16string& script, bool doRegister) {
  Registrar registrar;
  EXPECT_EQ(registrar.AddReplacement(u"MODULE", u"/opt/brevanta/ExtensionInfo.so"), S_OK);
  return doRegister ? registrar.RegisterScript(script) : registrar.UnregisterScript(script);
}

// Only Check is called here, so unlike the tests that run a script this one is not skipped on
// Windows. A script is tested for being empty before it is parsed, because an unknown resource
// comes back as empty text and not as an error.
TEST(RegistryScripts, EveryResourceParses) {
  Registrar registrar;
  ASSERT_EQ(registrar.AddReplacement(u"MODULE", u"/opt/brevanta/ExtensionInfo.so"), S_OK);
  for (WORD id : kObjectMapScripts) {
    const std::u16string script = RegistryScriptResource(id);
    ASSERT_FALSE(script.empty()) << id;
    const RegistrarParseResult result = registrar.Check(script);
    EXPECT_TRUE(result.ok()) << id << " line " << result.line << " column " << result.column;
  }
  EXPECT_TRUE(registrar.Check(RegistryScriptResource(kArchiverScriptId)).ok());
  EXPECT_TRUE(registrar.Check(RegistryScriptResource(kCommonAddUnitScriptName)).ok());
}

TEST(RegistryScripts, OnlyTheModulesResourcesExist) {
  for (WORD id : {0, 1, 200, 202, 204, 206, 208, 212, 234, 269, 282, 284})
    EXPECT_TRUE(RegistryScriptResource(static_cast<WORD>(id)).empty()) << id;
  // The cast picks the overload that takes a resource name. A null name and an unknown name both
  // give an empty script.
  EXPECT_TRUE(RegistryScriptResource(static_cast<const WCHAR*>(nullptr)).empty());
  EXPECT_TRUE(RegistryScriptResource(u"IDR_EXTENSIONMANAGER").empty());
}

TEST(RegistryScripts, TheArchiverScriptDescribesTypeTwelve) {
  SKIP_WHERE_THE_REGISTRY_IS_THE_MACHINES();
  ASSERT_EQ(RunScript(RegistryScriptResource(kArchiverScriptId), true), S_OK);
  const std::u16string clsid = u"CLSID\\{f9c38f66-4ecc-4e9e-8651-18621ef32234}";
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, clsid, nullptr), u"Veltrix ArchiverExtensionInfo Class");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, clsid + u"\\InprocServer32", nullptr), u"/opt/brevanta/ExtensionInfo.so");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, u"Veltrix.ArchiverExtensionInfo\\CurVer", nullptr),
            u"Veltrix.ArchiverExtensionInfo.25");
  const std::u16string type12 = u"Software\\Veltrix\\ExtensionDLL\\Version5.7\\Type12";
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, type12, u"ExtensionName"), u"Archiver Extensions");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, type12, u"ExtensionInfoCLSID"),
            u"{f9c38f66-4ecc-4e9e-8651-18621ef32234}");

  // Removal is asymmetric: the class key disappears, while the catalogue key stays and loses its
  // values. The KeyExists check on type12 shows that the <missing> after it means a deleted value
  // and not a deleted key.
  ASSERT_EQ(RunScript(RegistryScriptResource(kArchiverScriptId), false), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, type12));  // every level of the catalogue path stays
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, type12, u"ExtensionName"), u"<missing>");
}

TEST(RegistryScripts, TheCommonAddUnitScriptHasNoCatalogueEntry) {
  SKIP_WHERE_THE_REGISTRY_IS_THE_MACHINES();
  ASSERT_EQ(RunScript(RegistryScriptResource(kCommonAddUnitScriptName), true), S_OK);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, u"CLSID\\{8d6f43f6-4ae8-4659-98e3-d61661189094}", nullptr),
            u"Veltrix CommonAddUnit Class");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, u"Veltrix.CommonAddUnit.25\\CLSID", nullptr),
            u"{8d6f43f6-4ae8-4659-98e3-d61661189094}");
  // Looks at the top of the catalogue path, so an entry at any version or type below it would be
  // noticed. It relies on the key not being there before the script ran.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Veltrix"));
}

// The ProgID under the class is the versioned one, ending in .25. The two absences are checked
// only after the class texts were found, so they cannot pass merely because the script wrote
// nothing.
TEST(RegistryScripts, TheManagersScriptHasNoProgrammableKeyAndNoCatalogueEntry) {
  SKIP_WHERE_THE_REGISTRY_IS_THE_MACHINES();
  ASSERT_EQ(RunScript(RegistryScriptResource(kExtensionManagerScriptId), true), S_OK);
  const std::u16string clsid = u"CLSID\\{71b156ab-6a14-413a-a7ec-2a4113998c13}";
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, clsid, nullptr), u"Veltrix ExtensionManager Class");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, clsid + u"\\ProgID", nullptr), u"Veltrix.ExtensionManager.25");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, clsid + u"\\Programmable"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"Software\\Veltrix"));
}

}  // namespace
