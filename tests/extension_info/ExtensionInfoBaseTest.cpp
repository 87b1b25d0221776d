// The information base on its own: what an object answers when the module has no string table
// and no manager can be reached, and that its names come from the module it is linked into.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "extension_info/ExtensionInfoClasses.h"
#include "support/TestProcess.h"

// Creates information objects directly from their C++ classes, without a class factory or a
// registration, and checks what they answer with little around them. Create builds the object and
// the cases then talk to it through IExtensionInfo alone. One suite initializes COM for each case
// and the other leaves it out, which shows which answers do not need it. String tables and the
// current folder are set up inside the cases that need them.
EXTINFO_DEFINE_EMPTY_COM_MODULE()

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because ASSERT macros need a function returning void; callers check the pointer
// themselves where they go on to use it.
template <class T>
ComPtr<IExtensionInfo> Create() {
  ComPtr<IExtensionInfo> info;
  EXPECT_EQ(ComObject<T>::CreateInstance(IID_IExtensionInfo, info.PutVoid()), S_OK);
  return info;
}

std::optional<std::u16string> TextOf(BSTR text) {
  // Null and an empty string are different answers here, so null becomes nullopt. The stored
  // length is used, which keeps embedded null characters.
  if (text == nullptr) return std::nullopt;
  return std::u16string(text, SysStringLen(text));
}

class StandaloneExtensionInfo : public testing::Test {
 protected:
  // SUCCEEDED also accepts S_FALSE, which COM returns on an already initialized thread and which
  // needs a matching CoUninitialize too.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(StandaloneExtensionInfo, AMissingStringResourceGivesANullName) {
  ComPtr<IExtensionInfo> info = Create<CAxisExtensionInfo>();
  ASSERT_TRUE(info);
  // Starts with a non-null value, so the null found afterwards must have been written by the call.
  BSTR name = SysAllocString(u"old");
  EXPECT_EQ(info->GetExtensionName(&name), S_OK);
  EXPECT_EQ(name, nullptr);
}

TEST_F(StandaloneExtensionInfo, TheNameComesFromTheStringTableOfTheModuleTheClassIsLinkedInto) {
#if defined(_WIN32)
  GTEST_SKIP() << "a string table registered while the program runs is the Linux stand-in's; on Windows the name "
                  "comes from the module's STRINGTABLE resource (e2e_ExtensionInfoTest, module_ModuleResourcesTest)";
#endif
  const StringTableEntry strings[] = {{104, u"AXIS of this program"}};
  ModuleStringTable table(GetModuleHandleW(nullptr), strings, 1);
  ASSERT_TRUE(table.Registered());
  ComPtr<IExtensionInfo> info = Create<CAxisExtensionInfo>();
  ASSERT_TRUE(info);
  UniqueBstr name;
  EXPECT_EQ(info->GetExtensionName(name.put()), S_OK);
  EXPECT_EQ(TextOf(name.get()), u"AXIS of this program");
  ComPtr<IExtensionInfo> sony = Create<CSonyExtensionInfo>();
  EXPECT_EQ(sony->GetExtensionName(name.put()), S_OK);
  EXPECT_EQ(name.get(), nullptr);  // 112 is not in this table
}

// No manager is registered: the installed check falls back to the current folder.
TEST_F(StandaloneExtensionInfo, WithoutAManagerOnlyTheCurrentFolderCounts) {
  ComPtr<IExtensionInfo> info = Create<CVivotekExtensionInfo>();
  ASSERT_TRUE(info);
  // 5 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output left untouched would fail
  // the check.
  VARIANT_BOOL installed = 5;
  EXPECT_EQ(info->GetExtensionInstalled(&installed), S_OK);
  EXPECT_EQ(installed, VARIANT_FALSE);

  // The file holds plain text under a DLL's name and still counts as installed, so its presence
  // decides and not whether it loads.
  const fs::path folder = extinfo::test::MakeTempSubfolder("current");
  { std::ofstream(folder / "VivotekExtension.dll") << "driver"; }
  const fs::path previous = fs::current_path();
  fs::current_path(folder);
  EXPECT_EQ(info->GetExtensionInstalled(&installed), S_OK);
  EXPECT_EQ(installed, VARIANT_TRUE);
  // The current folder belongs to the whole process. The checks before this line are EXPECT, so a
  // failed one still gets here.
  fs::current_path(previous);
}

TEST(StandaloneExtensionInfoWithoutCom, AnObjectStillAnswersEverythingButTheManagersFolder) {
  ComPtr<IExtensionInfo> info = Create<CGEDVMReExtensionInfo>();
  ASSERT_TRUE(info);
  UniqueBstr text;
  EXPECT_EQ(info->GetManufacturerName(text.put()), S_OK);
  EXPECT_EQ(TextOf(text.get()), u"Interlogix");
  EXPECT_EQ(info->GetUnitSpecificationsXmlPathString(text.put()), S_OK);
  EXPECT_EQ(TextOf(text.get()), u"GEDVMReExtension.xml");
  EXPECT_EQ(info->GetAddUnitActiveXXmlCapsString(text.put()), S_OK);
  EXPECT_NE(TextOf(text.get())->find(u"<SCmdPortDef>0</SCmdPortDef>"), std::u16string::npos);
  VARIANT_BOOL installed = 5;
  EXPECT_EQ(info->GetExtensionInstalled(&installed), S_OK);
  EXPECT_EQ(installed, VARIANT_FALSE);
}

// Every live object holds the module: the lock count follows the objects.
TEST(StandaloneExtensionInfoWithoutCom, EveryLiveObjectHoldsOneModuleLock) {
  // Measured against a starting value, so locks already held when the case begins do not matter.
  const LONG before = ThisComModule().LockCount();
  ComPtr<IExtensionInfo> first = Create<CPelcoExtensionInfo>();
  ComPtr<IExtensionInfo> second = Create<CGenericPlusExtensionInfo>();
  EXPECT_EQ(ThisComModule().LockCount(), before + 2);
  first.Reset();
  EXPECT_EQ(ThisComModule().LockCount(), before + 1);
  second.Reset();
  EXPECT_EQ(ThisComModule().LockCount(), before);
}

}  // namespace
