// Out of memory at every allocation in turn: the documents and the map either finish the
// operation or throw std::bad_alloc and stay consistent and usable. Leaks show in the
// sanitizer build.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddUnitActiveXXmlCaps.h"
#include "config/ConfigTestSupport.h"
#include "config/UnitManufacturerProductMap.h"
#include "config/UnitProductList.h"
#include "support/FailingNew.h"

namespace {

using config_test::Text;
using extinfo::test::FailEachAllocation;

// Fixes all fields except manufacturer and name, so products in these tests can differ only in
// those two.
TUnitProductInfo MakeProduct(const char16_t* manufacturer, const char16_t* name) {
  return TUnitProductInfo(manufacturer, name, u"/f.cam", u"desc", u"integ", 6, true, true, false, u"", false);
}

TEST(AllocationFailure, MapAddEitherAddsOrLeavesTheMapAsItWas) {
  // "Acme" is already in the map, so that round extends an existing manufacturer. "New" makes the
  // map create a second one, which takes a different path through the allocations.
  for (const char16_t* manufacturer : {u"Acme", u"New"}) {
    TUnitManufacturerProductMap map;
    map.Add(MakeProduct(u"Acme", u"A1"));
    // Built before the failures begin, so that they hit the work of map.Add and not the making of
    // its argument.
    const TUnitProductInfo product = MakeProduct(manufacturer, u"P");
    TStringEx before;
    map.ToXml(before);
    // The first callable is the operation under test. The second checks the state after a failed
    // attempt, where text and both counts must match those taken before.
    const int failures = FailEachAllocation([&] { map.Add(product); },
                                            [&] {
                                              TStringEx now;
                                              map.ToXml(now);
                                              EXPECT_EQ(Text(now), Text(before));
                                              EXPECT_EQ(map.GetProductCount(), 1u);
                                              EXPECT_EQ(map.GetManufacturerCount(), 1u);
                                            });
    // The checks above run only after a failure. Without this line the test would also pass if no
    // allocation had ever failed.
    EXPECT_GT(failures, 0);
    // One product from the setup plus one from the attempt that succeeded. A higher count would
    // mean that a failed attempt had left its product behind.
    EXPECT_EQ(map.GetProductCount(), 2u);
    TUnitProductInfo found;
    EXPECT_TRUE(map.Find(manufacturer, u"P", found));
  }
}

TEST(AllocationFailure, MapPrintingFailsWithoutChangingTheMap) {
  TUnitManufacturerProductMap map;
  map.Add(MakeProduct(u"Acme", u"A1"));
  map.Add(MakeProduct(u"Bosch", u"B1"));
  TStringEx expected;
  map.ToXml(expected);
  // Shared by all attempts, so the final comparison also shows that no partial output of a failed
  // attempt remains in front of the finished text.
  TStringEx printed;
  FailEachAllocation([&] { map.ToXml(printed); }, [&] { EXPECT_EQ(map.GetProductCount(), 2u); });
  EXPECT_EQ(Text(printed), Text(expected));
}

TEST(AllocationFailure, DocumentRebuildIsRetriedAfterAFailure) {
  TAddUnitActiveXXmlCaps caps;
  caps.Sync(true);
  caps.SetUInt(TAddUnitActiveXXmlCaps::CmdPortDef, 80);
  // A second object with the same settings supplies the expected text. Calling GetXml on caps
  // itself would do the rebuild early and leave nothing to fail in the loop.
  TAddUnitActiveXXmlCaps reference;
  reference.Sync(true);
  reference.SetUInt(TAddUnitActiveXXmlCaps::CmdPortDef, 80);
  const std::u16string expected = Text(reference.GetXml());

  const int failures = FailEachAllocation([&] { (void)caps.GetXml(); },
                                          [&] {
                                            // Either still to be built, or built completely.
                                            if (!caps.IsValuesModified()) {
                                              // A cleared modified flag promises a finished text,
                                              // so the cache must then be complete. A flag cleared
                                              // before the build had succeeded would show up here
                                              // as a partial text.
                                              EXPECT_EQ(Text(caps.GetCachedXml()), expected);
                                            }
                                          });
  EXPECT_GT(failures, 0);
  EXPECT_FALSE(caps.IsValuesModified());
  EXPECT_EQ(Text(caps.GetCachedXml()), expected);
}

TEST(AllocationFailure, DocumentReadIsRetriedAfterAFailure) {
  const char16_t* text = u"<AddUnitActiveXXmlCaps><SSL>1</SSL><Extra>e &amp; f</Extra></AddUnitActiveXXmlCaps>";
  // The constructor only takes the text, and the first accessor reads it. That is why GetBool is
  // the call that meets the failures below.
  TAddUnitActiveXXmlCaps caps(text);
  bool ssl = false;
  // After each failure the text must still be marked as unread. Otherwise the next GetBool would
  // skip the read and answer from incomplete values.
  const int failures = FailEachAllocation([&] { (void)caps.GetBool(TAddUnitActiveXXmlCaps::SSL, ssl); },
                                          [&] { EXPECT_TRUE(caps.IsXmlModified()); });
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(ssl);
  EXPECT_FALSE(caps.IsXmlModified());
  // Extra is not a tag of the table, yet it must survive reading and writing, with its ampersand
  // escaped as before.
  EXPECT_NE(Text(caps.GetXml()).find(u"<Extra>e &amp; f</Extra>"), std::u16string::npos);
}

// The caller's list already holds a record; a failed read must leave exactly that record.
std::vector<std::u16string> Names(const TPtrList<TUnitModelInfo>& list) {
  std::vector<std::u16string> names;
  for (const TUnitModelInfo* record : list) names.push_back(Text(record->name));
  return names;
}

// Clears the list before adding, so it can run repeatedly and still leaves exactly one record.
void PutEarlierRecord(TPtrList<TUnitModelInfo>& list) {
  list.Clear();
  auto* earlier = new TUnitModelInfo;
  earlier->name = u"Earlier";
  list.Add(earlier);
}

TEST(AllocationFailure, ModelListIsReadWholeOrNotAtAll) {
  TAddGenericPlusUnitXmlConfig driver(u"<AddGenericPlusUnitXMLConfig><ModelList><Model Name=\"A\" Manufacturer=\"V\"/>"
                                      u"<Model Name=\"B\"/></ModelList></AddGenericPlusUnitXMLConfig>");
  TPtrList<TUnitModelInfo> models;
  bool result = false;
  // The third callable puts the list back to the single "Earlier" record, so each check starts
  // from a known content. The second then requires that a failed read added nothing.
  const int failures = FailEachAllocation(
      [&] { result = driver.ReadModelList(models); },
      [&] { EXPECT_EQ(Names(models), (std::vector<std::u16string>{u"Earlier"})); },
      [&] { PutEarlierRecord(models); });
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(result);
  // A successful read appends behind the records already present and keeps the document's order.
  // Model B has no Manufacturer attribute and is read all the same.
  EXPECT_EQ(Names(models), (std::vector<std::u16string>{u"Earlier", u"A", u"B"}));
}

TEST(AllocationFailure, ProductListFileIsReadWholeOrNotAtAll) {
  TPtrList<TUnitModelInfo> products;
  bool result = false;
  // DataPath is evaluated inside the operation, so the allocations made while building the path
  // fail in turn too, not only those of the file read.
  const int failures = FailEachAllocation(
      [&] { result = ReadProductList(config_test::DataPath("products/TwoLists.xml"), products); },
      [&] { EXPECT_EQ(Names(products), (std::vector<std::u16string>{u"Earlier"})); },
      [&] { PutEarlierRecord(products); });
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(result);
  // The records from the file follow the earlier one, each exactly once, so the failed attempts
  // have left no duplicates.
  EXPECT_EQ(Names(products), (std::vector<std::u16string>{u"Earlier", u"Q1755", u"M3004", u"P1435"}));
}

}  // namespace
