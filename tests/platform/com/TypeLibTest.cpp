// Type-library registration from a compiled-in description, and its exact removal.

#include <gtest/gtest.h>

#include <ExtensionInfo.h>

#include "ComTestSupport.h"

using namespace comtest;

namespace {

// Registers a type library from a compiled-in description and compares the keys under
// HKEY_CLASSES_ROOT with literal expectations, then checks that unregistering takes back only its
// own entries. The description refers to the interface table, and the tests share both unchanged.
// Expected paths are spelled out as text, so a changed identifier or version must be changed in
// both places. The removal tests register first, alter or snapshot the registry, and then
// unregister.
const TypeLibInterface kInterfaces[] = {{&IID_IExtensionManager, u"IExtensionManager"},
                                        {&IID_IExtensionInfo, u"IExtensionInfo"}};
// Major version 5, minor version 8 and locale 1033, which is 0x409 and so appears as the subkey
// "409".
const TypeLibDescription kLibrary = {&LIBID_EXTENSIONINFOLib, 5, 8, 1033, u"Veltrix ExtensionInfo 5.8 Type Library",
                                     kInterfaces};

constexpr const char16_t* kVersionKey = u"TypeLib\\{1864D052-E8CA-406A-9336-DAF3F4957961}\\5.8";
constexpr const char16_t* kManagerKey = u"Interface\\{AEF090E9-8D43-4040-8644-F3ECBFA188B0}";
constexpr const char16_t* kInfoKey = u"Interface\\{40A149D1-ED21-49A7-94E6-21B691ECAB09}";

// A null name reads the key's default value. A failed read is reported with its path but does not
// stop the test.
std::u16string Read(const std::u16string& path, const char16_t* name = nullptr) {
  std::u16string value;
  EXPECT_TRUE(ReadString(HKEY_CLASSES_ROOT, path.c_str(), name, value)) << Utf8(path);
  return value;
}

TEST(TypeLib, RegistrationWritesTheLibraryAndItsInterfaces) {
  ASSERT_EQ(RegisterTypeLibDescription(kLibrary, u"/opt/brevanta/bin/ExtensionInfo.so", nullptr), S_OK);
  const std::u16string version = kVersionKey;
  EXPECT_EQ(Read(version), u"Veltrix ExtensionInfo 5.8 Type Library");
  // The platform subkey follows the pointer size of the build: 8 bytes means win64, otherwise
  // win32.
  EXPECT_EQ(Read(version + (sizeof(void*) == 8 ? u"\\409\\win64" : u"\\409\\win32")),
            u"/opt/brevanta/bin/ExtensionInfo.so");
  EXPECT_EQ(Read(version + u"\\FLAGS"), u"0");
  // No help folder was passed, so it comes from the library path with the file name cut off.
  EXPECT_EQ(Read(version + u"\\HELPDIR"), u"/opt/brevanta/bin");

  const std::pair<const char16_t*, const char16_t*> interfaces[] = {{kManagerKey, u"IExtensionManager"},
                                                                    {kInfoKey, u"IExtensionInfo"}};
  for (const auto& [key, name] : interfaces) {
    const std::u16string path = key;
    EXPECT_EQ(Read(path), name);
    // This is the class of the standard Automation marshaler, which works from the type library
    // named in the TypeLib subkey.
    EXPECT_EQ(Read(path + u"\\ProxyStubClsid"), u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Read(path + u"\\ProxyStubClsid32"), u"{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(Read(path + u"\\TypeLib"), u"{1864D052-E8CA-406A-9336-DAF3F4957961}");
    EXPECT_EQ(Read(path + u"\\TypeLib", u"Version"), u"5.8");
  }
}

TEST(TypeLib, NumbersAreHexadecimalWithoutLeadingZeros) {
  // 10 becomes "a", 0x1F becomes "1f" and 0x0407 becomes "407". The empty interface list is
  // accepted.
  const TypeLibDescription library = {&LIBID_EXTENSIONINFOLib, 10, 0x1F, 0x0407, u"help", {}};
  ASSERT_EQ(RegisterTypeLibDescription(library, u"/m/Lib.so", u"/help"), S_OK);
  const std::u16string version = u"TypeLib\\{1864D052-E8CA-406A-9336-DAF3F4957961}\\a.1f";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (version + u"\\407").c_str()));
  EXPECT_EQ(Read(version + u"\\HELPDIR"), u"/help");
}

TEST(TypeLib, UnregistrationRemovesExactlyWhatRegistrationWrote) {
  // The two parents exist on every machine; registration may create them, removal keeps them.
  WriteString(HKEY_CLASSES_ROOT, u"TypeLib", nullptr, nullptr);
  WriteString(HKEY_CLASSES_ROOT, u"Interface", nullptr, nullptr);
  // Taken after the two parents exist, so that they cannot show up as a difference.
  const std::set<std::string> before = RegistrySnapshot();
  ASSERT_EQ(RegisterTypeLibDescription(kLibrary, u"/opt/brevanta/bin/ExtensionInfo.so", nullptr), S_OK);
  // Without this check a registration that wrote nothing would pass the comparison below.
  ASSERT_NE(SnapshotDifference(before, RegistrySnapshot()), "");
  ASSERT_EQ(UnregisterTypeLibDescription(kLibrary), S_OK);
  EXPECT_EQ(SnapshotDifference(before, RegistrySnapshot()), "");
  EXPECT_EQ(UnregisterTypeLibDescription(kLibrary), S_OK) << "nothing there is no failure";
}

TEST(TypeLib, UnregistrationKeepsWhatOthersAddedAndInterfacesNowOfAnotherLibrary) {
  ASSERT_EQ(RegisterTypeLibDescription(kLibrary, u"/opt/ExtensionInfo.so", nullptr), S_OK);
  // Another version of the library, and an interface taken over by another library.
  WriteString(HKEY_CLASSES_ROOT, u"TypeLib\\{1864D052-E8CA-406A-9336-DAF3F4957961}\\5.7", nullptr, u"older");
  // The interface now names another library, and that mismatch makes unregistration skip its whole
  // key.
  WriteString(HKEY_CLASSES_ROOT, (std::u16string(kInfoKey) + u"\\TypeLib").c_str(), nullptr,
              u"{00000000-1111-2222-3333-444444444444}");
  // A foreign subkey keeps the interface key itself alive, while our own subkeys and default value
  // still go.
  WriteString(HKEY_CLASSES_ROOT, (std::u16string(kManagerKey) + u"\\Extra").c_str(), nullptr, u"someone's");

  ASSERT_EQ(UnregisterTypeLibDescription(kLibrary), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kVersionKey));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, u"TypeLib\\{1864D052-E8CA-406A-9336-DAF3F4957961}\\5.7"));
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(kInfoKey) + u"\\ProxyStubClsid").c_str()))
      << "an interface registered by another library is left alone";
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(kManagerKey) + u"\\Extra").c_str()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(kManagerKey) + u"\\TypeLib").c_str()));
  std::u16string name;
  EXPECT_FALSE(ReadString(HKEY_CLASSES_ROOT, kManagerKey, nullptr, name)) << "our default value is gone";
}

TEST(TypeLib, NullPathIsRefused) {
  EXPECT_EQ(RegisterTypeLibDescription(kLibrary, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
