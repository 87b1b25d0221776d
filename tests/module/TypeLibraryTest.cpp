// The type-library description of the module: version, locale, help string, its two
// interfaces and its 23 co-classes, compared with the classes written down apart from the
// module's own catalogue.

#include "module/TypeLibrary.h"

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <ExtensionInfo.h>

#include "platform/Guid.h"
#include "support/ExpectedCoClasses.h"

namespace {

// The interfaces are compared by position, so the manager must stay at index 0 and the information
// interface at index 1.
TEST(TypeLibraryDescription, IsVersionFiveEightOfEnglishUnitedStates) {
  const TypeLibDescription& library = ExtensionInfoTypeLibrary();
  EXPECT_EQ(*library.libid, LIBID_EXTENSIONINFOLib);
  EXPECT_EQ(library.majorVersion, 5);
  EXPECT_EQ(library.minorVersion, 8);
  EXPECT_EQ(library.lcid, 1033u);
  EXPECT_EQ(std::u16string(library.helpString), u"Veltrix ExtensionInfo 5.8 Type Library");
  // The count is asserted, not just expected, because the lines below index elements 0 and 1.
  ASSERT_EQ(library.interfaces.size(), 2u);
  EXPECT_EQ(*library.interfaces[0].iid, IID_IExtensionManager);
  EXPECT_EQ(std::u16string(library.interfaces[0].name), u"IExtensionManager");
  EXPECT_EQ(*library.interfaces[1].iid, IID_IExtensionInfo);
  EXPECT_EQ(std::u16string(library.interfaces[1].name), u"IExtensionInfo");
}

// The CLSID as registration writes it: braced, lower case.
std::u16string ClsidText(const CLSID& clsid) {
  // A braced GUID has 32 digits, 4 hyphens and 2 braces, 38 characters; the terminating null makes
  // 39, and StringFromGUID2 counts it in its result.
  WCHAR text[39] = {};
  EXPECT_EQ(StringFromGUID2(clsid, text, 39), 39);
  std::u16string lower(text);
  // Digits, hyphens and braces fall outside A to Z and pass unchanged.
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return lower;
}

TEST(TypeLibraryDescription, DeclaresTheManagerAndEveryInformationClassWithItsHelpString) {
  const auto coClasses = ExtensionInfoCoClasses();
  // Equal sizes keep the index valid in both tables, so a mismatch must end the test here.
  ASSERT_EQ(coClasses.size(), std::size(extinfo::test::kExpectedCoClasses));
  // Order counts too: two swapped co-classes fail at both of their indexes.
  for (std::size_t i = 0; i < coClasses.size(); ++i) {
    const extinfo::test::ExpectedCoClass& expected = extinfo::test::kExpectedCoClasses[i];
    const TypeLibCoClass& coClass = coClasses[i];
    EXPECT_EQ(std::u16string(coClass.name), expected.coClass) << "co-class " << i;
    EXPECT_EQ(ClsidText(*coClass.clsid), expected.clsid) << "co-class " << i;
    EXPECT_EQ(std::u16string(coClass.helpString), std::u16string(expected.coClass) + u" Class") << "co-class " << i;
  }
}

}  // namespace
