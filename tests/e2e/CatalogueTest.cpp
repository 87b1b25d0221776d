// The manager's catalogue on hand-made registry entries naming small test classes: which
// subkeys it loads, which it skips, which one wins for a number given twice; and how it passes
// the objects' results on.

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "E2eSupport.h"
#include "FakeExtensions.h"
#include "support/ChildProcess.h"

namespace e2e {
namespace {

std::u16string FakeName(BYTE number) { return u"fake " + U16(std::to_string(number)); }

class CatalogueLoading : public testing::Test {
 protected:
  void SetUp() override { UseEmptyCatalogue(); }

  // A registered fake class whose name tells which class answered.
  void RegisterFake(BYTE number, FakeBehaviour behaviour = {}) {
    if (behaviour.name.empty()) behaviour.name = FakeName(number);
    fakes.push_back(std::make_unique<FakeClassRegistration>(FakeClsid(number), behaviour));
  }

  std::vector<ULONG> TypeList(IExtensionManager& manager) {
    BYTE* block = nullptr;
    INT size = 0;
    EXPECT_EQ(manager.GetExtensionTypeList(&block, &size), S_OK);
    std::vector<ULONG> types;
    for (INT offset = 13; offset + 5 <= size; offset += 5) {
      ULONG value = 0;
      std::memcpy(&value, block + offset + 1, 4);
      types.push_back(value);
    }
    CoTaskMemFree(block);
    return types;
  }

  ComThread com;
  std::vector<std::unique_ptr<FakeClassRegistration>> fakes;
};

struct SubkeyCase {
  const char16_t* subkey;
  BYTE fake;  // 0: the value is written by the case itself
  const char16_t* value;
};

TEST_F(CatalogueLoading, LoadsValidTypeSubkeysAndSkipsEveryOtherSilently) {
  if (extinfo::test::RerunInFreshProcess()) return;
  for (BYTE number = 1; number <= 12; ++number) RegisterFake(number);
  const std::u16string fake11Bare = GuidText(FakeClsid(11)).substr(1, 36);
  const SubkeyCase cases[] = {
      {u"Type1", 1, nullptr},          // loaded as 1
      {u"type2", 2, nullptr},          // prefix in any case: 2
      {u"TYPE30", 3, nullptr},         // 30
      {u"Typ3", 4, nullptr},           // not the prefix
      {u"ExtType4", 4, nullptr},       // not at the start
      {u"Type0", 5, nullptr},          // out of range
      {u"Type512", 5, nullptr},        // out of range
      {u"Type-1", 5, nullptr},         // negative
      {u"Type", 5, nullptr},           // no number
      {u"TypeX", 5, nullptr},          // no digits
      {u"Type511", 6, nullptr},        // the last valid number
      {u"Type007", 7, nullptr},        // 7 ...
      {u"Type7b", 8, nullptr},         // ... and 7 again, enumerated later: it wins
      {u"Type22", 0, u"{00000000-0000-0000-0000-000000000000}"},  // GUID_NULL
      {u"Type23", 0, u"{FA4E0000-0000-4000-8000-00000000000A"},   // 37 characters
      {u"Type24", 0, fake11Bare.c_str()},                          // valid, but without braces
      {u"Type25", 0, u"{0D6B1E2A-0000-4000-8000-000000000099}"},  // no such class
      {u"Type26", 12, nullptr},        // lower-case text is fine
      {u"Type27", 0, u"not a guid"},
  };
  for (const SubkeyCase& c : cases) {
    std::u16string text = c.value != nullptr ? c.value : GuidText(FakeClsid(c.fake));
    if (c.fake == 12) text = LowerCase(text);
    AddCatalogueEntry(c.subkey, text);
  }
  // A subkey without the value, and one whose value is not a string.
  WriteString(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type20", u"ExtensionName", u"no CLSID");
  WriteDword(HKEY_LOCAL_MACHINE, std::u16string(kCatalogueKey) + u"\\Type21", u"ExtensionInfoCLSID", 1);

  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(TypeList(*manager), (std::vector<ULONG>{1, 2, 7, 26, 30, 511}));

  const struct {
    ULONG type;
    BYTE fake;
  } loaded[] = {{1, 1}, {2, 2}, {7, 8}, {26, 12}, {30, 3}, {511, 6}};
  for (const auto& l : loaded) {
    UniqueBstr name;
    EXPECT_EQ(manager->GetExtensionName(l.type, name.put()), S_OK) << l.type;
    EXPECT_EQ(TextOf(name.get()), FakeName(l.fake)) << l.type;
  }
  // The object the later Type7b replaced was released: one object per loaded type remains.
  EXPECT_EQ(LiveFakeObjects(), 6);
  ASSERT_EQ(manager->Shutdown(), S_OK);
  EXPECT_EQ(LiveFakeObjects(), 0);
}

// Entries that name a class which is not an information class, or a number that does not fit
// 32 bits, are skipped like any other bad entry; the manager's own class among them must not
// bring its one creation back into itself.
TEST_F(CatalogueLoading, SkipsEntriesNamingTheManagerOrANumberBeyondItsWidth) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterFake(1);
  RegisterFake(2);
  const struct {
    const char16_t* subkey;
    std::u16string value;
  } cases[] = {
      {u"Type3", GuidText(CLSID_ExtensionManager)},           // the manager itself
      {u"Type5", LowerCase(GuidText(CLSID_ExtensionManager))},
      {u"Type4294967297", GuidText(FakeClsid(1))},            // 2^32 + 1 saturates, never wraps to 1
      {u"Type2147483648", GuidText(FakeClsid(1))},            // 2^31 saturates, out of range
      {u"Type6", GuidText(FakeClsid(2))},                     // loaded
  };
  for (const auto& c : cases) AddCatalogueEntry(c.subkey, c.value);

  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_EQ(TypeList(*manager), (std::vector<ULONG>{6}));
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(1, name.put()), E_FAIL);
  EXPECT_EQ(manager->GetExtensionName(6, name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), FakeName(2));
}

TEST_F(CatalogueLoading, AnEmptyOrMissingCatalogueGivesAManagerWithoutTypes) {
  if (extinfo::test::RerunInFreshProcess()) return;
  DeleteTree(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrix");
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  EXPECT_TRUE(TypeList(*manager).empty());
  UniqueBstr name;
  EXPECT_EQ(manager->GetExtensionName(4, name.put()), E_FAIL);
  EXPECT_EQ(manager->GetExtensionGuid(4, name.put()), E_INVALIDARG);
}

TEST_F(CatalogueLoading, TheFirmwareUpgradeGuidMapsEverySuccessToOkAndEveryFailureToFail) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterFake(1, {u"ok", S_OK, S_OK, u""});
  RegisterFake(2, {u"false", S_FALSE, S_OK, u""});
  RegisterFake(3, {u"pointer", E_POINTER, S_OK, u""});
  RegisterFake(4, {u"unexpected", E_UNEXPECTED, S_OK, u""});
  for (BYTE number = 1; number <= 4; ++number)
    AddCatalogueEntry(u"Type" + U16(std::to_string(number)), GuidText(FakeClsid(number)));

  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  const struct {
    ULONG type;
    HRESULT expected;
  } cases[] = {{1, S_OK}, {2, S_OK}, {3, E_FAIL}, {4, E_FAIL}};
  for (const auto& c : cases) {
    UniqueBstr guid;
    EXPECT_EQ(manager->GetFWUEGuid(c.type, guid.put()), c.expected) << c.type;
  }
}

TEST_F(CatalogueLoading, TheDependencyReportWritesAFailureLineForATypeWhoseReportFails) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterFake(4, {u"silent", S_OK, S_OK, u""});
  RegisterFake(31, {u"failing", S_OK, E_FAIL, u""});
  AddCatalogueEntry(u"Type4", GuidText(FakeClsid(4)));
  AddCatalogueEntry(u"Type31", GuidText(FakeClsid(31)));

  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  UniqueBstr report;
  ASSERT_EQ(manager->GetExtensionsDependencyInfo(report.put()), S_OK);
  EXPECT_EQ(TextOf(report.get()), u"\r\nFailed to get dependency info from extension type 31\n\r");
}

TEST_F(CatalogueLoading, TheDependencyReportJoinsTheTypesTextsInTypeOrder) {
  if (extinfo::test::RerunInFreshProcess()) return;
  RegisterFake(1, {u"a", S_OK, S_OK, u"first\r\n"});
  RegisterFake(2, {u"b", S_OK, E_POINTER, u"never shown"});
  RegisterFake(3, {u"c", S_OK, S_OK, u"third\r\n"});
  AddCatalogueEntry(u"Type9", GuidText(FakeClsid(3)));
  AddCatalogueEntry(u"Type5", GuidText(FakeClsid(2)));
  AddCatalogueEntry(u"Type3", GuidText(FakeClsid(1)));

  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  BSTR report = SysAllocString(u"the caller's text, released by the call");
  ASSERT_EQ(manager->GetExtensionsDependencyInfo(&report), S_OK);
  EXPECT_EQ(TextOf(report), u"first\r\n\r\nFailed to get dependency info from extension type 5\n\rthird\r\n");
  SysFreeString(report);
  EXPECT_EQ(manager->GetExtensionsDependencyInfo(nullptr), S_OK);
}

TEST_F(CatalogueLoading, WithoutTypesTheDependencyReportIsAnEmptyString) {
  if (extinfo::test::RerunInFreshProcess()) return;
  ComPtr<IExtensionManager> manager = CreateManager();
  ASSERT_TRUE(manager);
  BSTR report = nullptr;
  ASSERT_EQ(manager->GetExtensionsDependencyInfo(&report), S_OK);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(SysStringLen(report), 0u);
  SysFreeString(report);
}

}  // namespace
}  // namespace e2e
