// The sample helpers component is built on the platform alone, with its own copy of the helpers
// class identifiers: it must serve exactly the classes the catalogue names, or the manager would
// find no helpers object for a type.

#include <vector>

#include <gtest/gtest.h>

#include "SampleExtensionHelpers.h"
#include "extension_info/ExtensionCatalogue.h"

namespace {

std::u16string Text(const GUID& guid) {
  WCHAR text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

TEST(SampleHelpersClasses, AreTheCataloguesDistinctHelpersClassesInTypeOrder) {
  std::vector<std::u16string> named;
  for (const extinfo::TExtensionCatalogueEntry& entry : extinfo::kExtensionCatalogue) {
    if (IsEqualGUID(entry.helpersGuid, GUID_NULL)) continue;
    const std::u16string text = Text(entry.helpersGuid);
    bool seen = false;
    for (const std::u16string& earlier : named) seen = seen || earlier == text;
    if (!seen) named.push_back(text);
  }
  std::vector<std::u16string> served;
  for (const GUID& clsid : kSampleHelpersClasses) served.push_back(Text(clsid));
  EXPECT_EQ(served, named);
}

}  // namespace
