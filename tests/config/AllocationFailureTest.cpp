// Out of memory at every allocation in turn: the documents and the map either finish the
// operation or throw std::bad_alloc and stay consistent and usable. Leaks show in the
// sanitizer build.

#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "config/AddGenericPlusUnitXmlConfig.h"
#include "config/AddUnitActiveXXmlCaps.h"
#include "config/ConfigTestSupport.h"
#include "config/UnitManufacturerProductMap.h"
#include "config/UnitProductList.h"

namespace {

// Allocations left before the next one fails; negative: no failure planned.
long allocationsBeforeFailure = -1;

void* Allocate(std::size_t size) {
  if (allocationsBeforeFailure == 0) {
    allocationsBeforeFailure = -1;
    throw std::bad_alloc();
  }
  if (allocationsBeforeFailure > 0) --allocationsBeforeFailure;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

using config_test::Text;

// Runs `step` with the Nth allocation failing, for N = 0, 1, 2 ... until it runs through;
// `check` is called after each failed run. Returns the number of failed runs.
template <typename Step, typename Check>
int FailEachAllocation(Step step, Check check) {
  for (int failing = 0;; ++failing) {
    allocationsBeforeFailure = failing;
    try {
      step();
      allocationsBeforeFailure = -1;
      return failing;
    } catch (const std::bad_alloc&) {
      allocationsBeforeFailure = -1;
      check();
    }
  }
}

TUnitProductInfo MakeProduct(const char16_t* manufacturer, const char16_t* name) {
  return TUnitProductInfo(manufacturer, name, u"/f.cam", u"desc", u"integ", 6, true, true, false, u"", false);
}

TEST(AllocationFailure, MapAddEitherAddsOrLeavesTheMapAsItWas) {
  for (const char16_t* manufacturer : {u"Acme", u"New"}) {
    TUnitManufacturerProductMap map;
    map.Add(MakeProduct(u"Acme", u"A1"));
    const TUnitProductInfo product = MakeProduct(manufacturer, u"P");
    TStringEx before;
    map.ToXml(before);
    const int failures = FailEachAllocation([&] { map.Add(product); },
                                            [&] {
                                              TStringEx now;
                                              map.ToXml(now);
                                              EXPECT_EQ(Text(now), Text(before));
                                              EXPECT_EQ(map.GetProductCount(), 1u);
                                              EXPECT_EQ(map.GetManufacturerCount(), 1u);
                                            });
    EXPECT_GT(failures, 0);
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
  TStringEx printed;
  FailEachAllocation([&] { map.ToXml(printed); }, [&] { EXPECT_EQ(map.GetProductCount(), 2u); });
  EXPECT_EQ(Text(printed), Text(expected));
}

TEST(AllocationFailure, DocumentRebuildIsRetriedAfterAFailure) {
  TAddUnitActiveXXmlCaps caps;
  caps.Sync(true);
  caps.SetUInt(TAddUnitActiveXXmlCaps::CmdPortDef, 80);
  TAddUnitActiveXXmlCaps reference;
  reference.Sync(true);
  reference.SetUInt(TAddUnitActiveXXmlCaps::CmdPortDef, 80);
  const std::u16string expected = Text(reference.GetXml());

  const int failures = FailEachAllocation([&] { (void)caps.GetXml(); },
                                          [&] {
                                            // Either still to be built, or built completely.
                                            if (!caps.IsValuesModified()) {
                                              EXPECT_EQ(Text(caps.GetCachedXml()), expected);
                                            }
                                          });
  EXPECT_GT(failures, 0);
  EXPECT_FALSE(caps.IsValuesModified());
  EXPECT_EQ(Text(caps.GetCachedXml()), expected);
}

TEST(AllocationFailure, DocumentReadIsRetriedAfterAFailure) {
  const char16_t* text = u"<AddUnitActiveXXmlCaps><SSL>1</SSL><Extra>e &amp; f</Extra></AddUnitActiveXXmlCaps>";
  TAddUnitActiveXXmlCaps caps(text);
  bool ssl = false;
  const int failures = FailEachAllocation([&] { (void)caps.GetBool(TAddUnitActiveXXmlCaps::SSL, ssl); },
                                          [&] { EXPECT_TRUE(caps.IsXmlModified()); });
  EXPECT_GT(failures, 0);
  EXPECT_TRUE(ssl);
  EXPECT_FALSE(caps.IsXmlModified());
  EXPECT_NE(Text(caps.GetXml()).find(u"<Extra>e &amp; f</Extra>"), std::u16string::npos);
}

TEST(AllocationFailure, ModelListIsReadWholeOrNotAtAll) {
  TAddGenericPlusUnitXmlConfig driver(u"<AddGenericPlusUnitXMLConfig><ModelList><Model Name=\"A\" Manufacturer=\"V\"/>"
                                      u"<Model Name=\"B\"/></ModelList></AddGenericPlusUnitXMLConfig>");
  TPtrList<TUnitModelInfo> models;
  bool result = false;
  FailEachAllocation(
      [&] {
        models.Clear();
        result = driver.ReadModelList(models);
      },
      [] {});
  EXPECT_TRUE(result);
  EXPECT_EQ(models.size(), 2u);
}

TEST(AllocationFailure, ProductListFileIsReadWholeOrNotAtAll) {
  TPtrList<TUnitModelInfo> products;
  bool result = false;
  FailEachAllocation(
      [&] {
        products.Clear();
        result = ReadProductList(config_test::DataPath("products/TwoLists.xml"), products);
      },
      [] {});
  EXPECT_TRUE(result);
  EXPECT_EQ(products.size(), 3u);
}

}  // namespace
