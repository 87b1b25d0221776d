// The type-library description of the module: version, locale, help string, its two
// interfaces and its 23 co-classes, named as the extension catalogue names them.

#include "module/TypeLibrary.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include <ExtensionInfo.h>

#include "extension_info/ExtensionCatalogue.h"

namespace {

TEST(TypeLibraryDescription, IsVersionFiveEightOfEnglishUnitedStates) {
  const TypeLibDescription& library = ExtensionInfoTypeLibrary();
  EXPECT_EQ(*library.libid, LIBID_EXTENSIONINFOLib);
  EXPECT_EQ(library.majorVersion, 5);
  EXPECT_EQ(library.minorVersion, 8);
  EXPECT_EQ(library.lcid, 1033u);
  EXPECT_EQ(std::u16string(library.helpString), u"Veltrix ExtensionInfo 5.8 Type Library");
  ASSERT_EQ(library.interfaces.size(), 2u);
  EXPECT_EQ(*library.interfaces[0].iid, IID_IExtensionManager);
  EXPECT_EQ(std::u16string(library.interfaces[0].name), u"IExtensionManager");
  EXPECT_EQ(*library.interfaces[1].iid, IID_IExtensionInfo);
  EXPECT_EQ(std::u16string(library.interfaces[1].name), u"IExtensionInfo");
}

TEST(TypeLibraryDescription, DeclaresTheManagerAndEveryCatalogueClassWithItsHelpString) {
  const auto coClasses = ExtensionInfoCoClasses();
  ASSERT_EQ(coClasses.size(), 23u);
  EXPECT_EQ(*coClasses[0].clsid, CLSID_ExtensionManager);
  EXPECT_EQ(std::u16string(coClasses[0].name), u"ExtensionManager");

  std::set<std::u16string> names;
  for (const TypeLibCoClass& coClass : coClasses) {
    EXPECT_EQ(std::u16string(coClass.helpString), std::u16string(coClass.name) + u" Class");
    names.insert(coClass.name);
    if (*coClass.clsid == CLSID_ExtensionManager) continue;
    const extinfo::TExtensionCatalogueEntry* entry = extinfo::FindCatalogueEntry(*coClass.clsid);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string(entry->coClassName), std::u16string(coClass.name));
  }
  EXPECT_EQ(names.size(), 23u);
}

}  // namespace
