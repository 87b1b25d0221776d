// Products given to the map by their values print exactly as the same products given as
// TUnitProductInfo objects, whose text the map parses again: the values side takes no such
// detour, so every rule of that round trip (encoding, condensing, references, empty values,
// embedded zeros) must come out the same.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "config/UnitManufacturerProductMap.h"

using config_test::Text;

namespace {

struct ValueCase {
  const char* what;
  std::u16string text;
  // Where set, the value as the map prints it between the tags of its element.
  const char16_t* printed = nullptr;
};

const ValueCase kValues[] = {
    {"plain", u"Cam 1"},
    {"empty", u""},
    {"blanks only", u"   "},
    {"leading, trailing and inner runs of whitespace", u"  a \t\r\n  b  "},
    {"wide whitespace", u"\u3000x\u00A0\u2003y\u2028"},
    {"markup characters", u"<a & \"b\" 'c'>"},
    {"an apostrophe as the only markup character", u"O'Brien", u"O&apos;Brien"},
    {"a complete stored reference", u"&#x41;BC"},
    {"a long complete reference", u"&#x20AC;"},
    {"an incomplete reference before markup", u"bad &#x1<"},
    {"a reference without digits", u"&#x;"},
    {"characters from 0x80 to 0xFF", u"caf\u00E9 \u00FF"},
    {"control characters", u"a\u0001b\u001Fc\u007F"},
    {"characters above 0xFF", u"\u4E2D\u20AC\u0100"},
    {"a blank between two references", u"&#x41; &#x42;"},
    {"an embedded zero", std::u16string(u"ab\0cd", 5)},
    {"a reference decoding to whitespace", u"&#x20;x&#x0A;"},
};

TEST(UnitProductValues, PrintInTheMapAsTheSameProductObjectDoes) {
  for (const ValueCase& value : kValues) {
    for (int slot = 0; slot < 6; ++slot) {
      std::u16string texts[6] = {u"Maker", u"Name", u"d", u"i", u"/c", u"disc"};
      texts[slot] = value.text;
      // TStringEx ends at the first zero, as every text of an object does.
      auto object = [&](int i) { return TStringEx(texts[i].c_str()); };
      TUnitManufacturerProductMap objects;
      objects.Add(TUnitProductInfo(object(0), object(1), object(4), object(2), object(3), 17, false, true, true,
                                   object(5), true));
      TUnitProductValues values{texts[0], texts[1], texts[2], texts[3], texts[4], 17, false, true, true, texts[5], true};
      TUnitManufacturerProductMap direct;
      ASSERT_TRUE(direct.Add(std::move(values)));

      TStringEx expected;
      objects.ToXml(expected);
      TStringEx printed;
      direct.ToXml(printed);
      EXPECT_EQ(Text(printed), Text(expected)) << value.what << " in value " << slot;
      EXPECT_EQ(direct.MeasureXml(), Text(expected).size()) << value.what;
      EXPECT_EQ(objects.MeasureXml(), Text(expected).size()) << value.what;
      if (value.printed != nullptr) {
        EXPECT_NE(Text(printed).find(u">" + std::u16string(value.printed) + u"</"), std::u16string::npos)
            << value.what << " in value " << slot;
      }
    }
  }
}

TEST(UnitProductValues, FindAndFindByExtensionIdSeeTheValues) {
  TUnitManufacturerProductMap map;
  map.Add(TUnitProductValues{u"Acme", u"Cam  1", u"desc", u"", u"/c.cam", 6, true, false, true, u"d", false});
  // Manufacturer and name alone decide what a duplicate is. Add returns false although the
  // description, id and flags differ, and the first product stays.
  EXPECT_FALSE(map.Add(TUnitProductValues{u"Acme", u"Cam  1", u"other", u"", u"", 9, true, true, false, u"", false}));

  TUnitProductInfo found;
  ASSERT_TRUE(map.Find(u"Acme", u"Cam  1", found));
  TStringEx description;
  ASSERT_TRUE(found.GetString(TUnitProductInfo::Description, description));
  EXPECT_EQ(Text(description), u"desc");
  // The flag starts as true because the stored value is false, so a getter that wrote nothing
  // would be noticed.
  bool brevanta = true;
  ASSERT_TRUE(found.GetBool(TUnitProductInfo::SupportsBrevantaAdd, brevanta));
  EXPECT_FALSE(brevanta);

  TStringEx manufacturer;
  TStringEx name;
  ASSERT_TRUE(map.FindByExtensionId(6, manufacturer, name));
  EXPECT_EQ(Text(manufacturer), u"Acme");
  EXPECT_EQ(Text(name), u"Cam  1");
  // Id 9 came only with the refused product, so it must not be found.
  EXPECT_FALSE(map.FindByExtensionId(9, manufacturer, name));
}

// A copy has an index of its own: the original may go away.
TEST(UnitProductValues, ACopiedMapKeepsItsProductsWhenTheOriginalGoes) {
  // One product goes in by its values and one as an object, so the copy has to take over both
  // kinds. An index that still referred to the original's names would read freed memory after the
  // reset.
  auto original = std::make_unique<TUnitManufacturerProductMap>();
  original->Add(TUnitProductValues{u"A long manufacturer name", u"A long product name", u"", u"", u"", 4, true,
                                   true, false, u"", false});
  original->Add(TUnitProductInfo(u"A long manufacturer name", u"Another", u"", u"", u"", 5, true, true, false, u"",
                                 false));
  TUnitManufacturerProductMap copy(*original);
  TStringEx before;
  original->ToXml(before);
  original.reset();
  // This Add has to find the existing product through the copy's own index, after the original is
  // gone. Being refused, it leaves the count at 2.
  EXPECT_FALSE(copy.Add(TUnitProductValues{u"A long manufacturer name", u"A long product name", u"", u"", u"", 9,
                                           true, true, false, u"", false}));
  TStringEx after;
  copy.ToXml(after);
  EXPECT_EQ(Text(after), Text(before));
  EXPECT_EQ(copy.GetProductCount(), 2u);
}

}  // namespace
