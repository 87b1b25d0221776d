// Products, the manufacturer/product map and the product lists of unit specification files.

#include "config/UnitManufacturerProductMap.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "config/UnitProductList.h"
#include "xml/WideXml.h"

using config_test::DataPath;
using config_test::Text;

namespace {

using Product = TUnitProductInfo;

// Only the manufacturer, name, extension id and description vary. The rest is fixed, so a whole
// printed product can be compared: the flags print as manual add 1, Brevanta add 0 and default
// product 1, and IPv6 as 0.
TUnitProductInfo MakeProduct(const TStringEx& manufacturer, const TStringEx& name, UINT extensionId = 4,
                             const TStringEx& description = u"d") {
  return TUnitProductInfo(manufacturer, name, u"file.xml", description, u"integ", extensionId, true, false, true,
                          u"disc", false);
}

// The text of `element`'s child `name` ("" when it is empty or absent).
std::u16string ChildText(const WideXmlElement& element, std::u16string_view name) {
  // An empty value in the printed map is an element without any child node, so the second null
  // check is needed as well as the one for an absent element. The text is returned by value
  // because the element goes away with its document.
  const WideXmlElement* child = element.FirstChildElement(name);
  if (child == nullptr || child->FirstChild() == nullptr) return {};
  return child->FirstChild()->Value();
}

// The products of the printed map in document order, as "manufacturer/name".
std::u16string Contents(TUnitManufacturerProductMap& map) {
  // The list comes from printing the map and parsing that text again, so it shows the order of the
  // document and not the order of the Add calls. A product with neither manufacturer nor name
  // shows up as "/".
  TStringEx xml;
  map.ToXml(xml);
  WideXmlDocument document;
  // An ASSERT cannot be used here, since it returns without a value and this function returns a
  // string. A failed parse is recorded and the null check on the root ends the walk.
  EXPECT_TRUE(document.Parse(xml.c_str()).Succeeded());
  std::u16string listed;
  const WideXmlElement* root = document.RootElement();
  if (root == nullptr) return listed;
  for (const WideXmlElement* product = root->FirstChildElement(); product != nullptr;
       product = product->NextSiblingElement()) {
    if (!listed.empty()) listed += u",";
    listed += ChildText(*product, u"Manufacturer") + u"/" + ChildText(*product, u"ProductName");
  }
  return listed;
}

TEST(UnitProductInfo, TableRowsInOrder) {
  // The ids equal the row positions 0 to 10, and the rows set the order of the printed elements.
  // ConfigFile is row 4 here although the constructor takes it as its third argument.
  config_test::ExpectTable(Product::Tags(), Product::TagCount(),
                           {{0, XmlConfigString, u"Manufacturer"},
                            {1, XmlConfigString, u"ProductName"},
                            {2, XmlConfigString, u"Description"},
                            {3, XmlConfigString, u"Integration"},
                            {4, XmlConfigString, u"ConfigFile"},
                            {5, XmlConfigUInt, u"ExtensionId"},
                            {6, XmlConfigBool, u"SupportsManualAdd"},
                            {7, XmlConfigBool, u"SupportsBrevantaAdd"},
                            {8, XmlConfigBool, u"IsDefaultProduct"},
                            {9, XmlConfigString, u"DiscoveryName"},
                            {10, XmlConfigBool, u"SupportsIPv6"}});
}

TEST(UnitProductInfo, FreshObjectWritesEveryTagInTableOrder) {
  Product product;
  UINT id = 9;
  // The getter comes before GetXml: a new tagged document has empty text until its first accessor
  // loads the defaults.
  ASSERT_TRUE(product.GetUInt(Product::ExtensionId, id));
  EXPECT_EQ(id, 0u);
  // Empty strings print as a start and end tag pair in the product's own text. The map prints the
  // same values as a single empty tag, as the map tests below show.
  EXPECT_EQ(Text(product.GetXml()),
            u"<UnitProductInfoXmlConfig><Manufacturer></Manufacturer><ProductName></ProductName>"
            u"<Description></Description><Integration></Integration><ConfigFile></ConfigFile>"
            u"<ExtensionId>0</ExtensionId><SupportsManualAdd>1</SupportsManualAdd>"
            u"<SupportsBrevantaAdd>1</SupportsBrevantaAdd><IsDefaultProduct>0</IsDefaultProduct>"
            u"<DiscoveryName></DiscoveryName><SupportsIPv6>0</SupportsIPv6></UnitProductInfoXmlConfig>");
  EXPECT_EQ(Product::TagCount(), 11);
}

TEST(UnitProductInfo, ConstructorTakesTheConfigFileThird) {
  Product product(u"Acme", u"Cam1", u"/cams/ABC.cam", u"A camera", u"ABC", 6, false, true, true, u"acme-cam", true);
  // The third argument, the path, must come out in ConfigFile, after Description and Integration,
  // which are the fourth and fifth arguments. Mixing up these strings would compile without a
  // word, since they share one type.
  EXPECT_EQ(Text(product.GetXml()),
            u"<UnitProductInfoXmlConfig><Manufacturer>Acme</Manufacturer><ProductName>Cam1</ProductName>"
            u"<Description>A camera</Description><Integration>ABC</Integration><ConfigFile>/cams/ABC.cam</ConfigFile>"
            u"<ExtensionId>6</ExtensionId><SupportsManualAdd>0</SupportsManualAdd>"
            u"<SupportsBrevantaAdd>1</SupportsBrevantaAdd><IsDefaultProduct>1</IsDefaultProduct>"
            u"<DiscoveryName>acme-cam</DiscoveryName><SupportsIPv6>1</SupportsIPv6></UnitProductInfoXmlConfig>");
}

TEST(UnitManufacturerProductMap, EmptyMapIsTheRootAlone) {
  TUnitManufacturerProductMap map;
  // The string starts with other text to show that ToXml replaces what it is given and does not
  // append to it.
  TStringEx xml = u"old";
  map.ToXml(xml);
  EXPECT_EQ(Text(xml), u"<UnitManufacturerProductMap />");
  EXPECT_TRUE(map.IsEmpty());
}

TEST(UnitManufacturerProductMap, GroupsByCodeUnitOrderAndKeepsTheFirstOfAName) {
  TUnitManufacturerProductMap map;
  // The ids number the eight Add calls, so a lookup can tell which product stayed. One call is
  // dropped as a duplicate, which leaves seven products under five manufacturers.
  map.Add(MakeProduct(u"acme", u"X", 1));
  map.Add(MakeProduct(u"Acme", u"X", 2));
  map.Add(MakeProduct(u"Bosch", u"B2", 3));
  map.Add(MakeProduct(u"Acme", u"A9", 4));
  map.Add(MakeProduct(u"Acme", u"X", 5));  // same manufacturer and name: dropped
  map.Add(MakeProduct(u"", u"Nameless", 6));
  map.Add(MakeProduct(u"Acme", u"x", 7));  // names compare case-sensitively
  map.Add(MakeProduct(u"\u03A9mega", u"U", 8));
  // Manufacturers are sorted by code unit: the empty one, then 'A' (0x41), 'B' (0x42), 'a' (0x61)
  // and U+03A9. Within Acme the order is that of the Add calls, X, A9, x, and not an alphabetical
  // one.
  EXPECT_EQ(Contents(map), u"/Nameless,Acme/X,Acme/A9,Acme/x,Bosch/B2,acme/X,\u03A9mega/U");
  EXPECT_EQ(map.GetManufacturerCount(), 5u);
  EXPECT_EQ(map.GetProductCount(), 7u);

  TUnitProductInfo found;
  // Id 2 belongs to the first Acme/X. Id 5 would mean that the later duplicate had replaced it.
  ASSERT_TRUE(map.Find(u"Acme", u"X", found));
  UINT id = 0;
  ASSERT_TRUE(found.GetUInt(Product::ExtensionId, id));
  EXPECT_EQ(id, 2u);
}

TEST(UnitManufacturerProductMap, ProductWithoutManufacturerOrNameIsKeptUnderTheEmptyKey) {
  TUnitManufacturerProductMap map;
  map.Add(TUnitProductInfo());
  // Both default products have an empty manufacturer and an empty name, so the second is a
  // duplicate like any other and the count stays 1.
  map.Add(TUnitProductInfo());
  EXPECT_EQ(map.GetProductCount(), 1u);
  TStringEx xml;
  map.ToXml(xml);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix. It
  // also shows the empty manufacturer in the map's short form.
  EXPECT_EQ(Text(xml).rfind(u"<UnitManufacturerProductMap><UnitProductInfoXmlConfig><Manufacturer />", 0), 0u);
}

TEST(UnitManufacturerProductMap, ProductsPassThroughTheParserInTheMap) {
  TUnitManufacturerProductMap map;
  TUnitProductInfo product = MakeProduct(u"Acme", u"Two  inner  blanks", 4, u"");
  // This pins the product's own form of an empty description, a tag pair. The map's text further
  // down has the short form, which shows that the product was parsed on its way in.
  EXPECT_NE(Text(product.GetXml()).find(u"<Description></Description>"), std::u16string::npos);
  map.Add(product);
  TStringEx xml;
  map.ToXml(xml);
  EXPECT_EQ(Text(xml),
            u"<UnitManufacturerProductMap><UnitProductInfoXmlConfig><Manufacturer>Acme</Manufacturer>"
            u"<ProductName>Two inner blanks</ProductName><Description /><Integration>integ</Integration>"
            u"<ConfigFile>file.xml</ConfigFile><ExtensionId>4</ExtensionId><SupportsManualAdd>1</SupportsManualAdd>"
            u"<SupportsBrevantaAdd>0</SupportsBrevantaAdd><IsDefaultProduct>1</IsDefaultProduct>"
            u"<DiscoveryName>disc</DiscoveryName><SupportsIPv6>0</SupportsIPv6></UnitProductInfoXmlConfig>"
            u"</UnitManufacturerProductMap>");
  // The product's own text keeps the blanks; the map's name index uses them too.
  TUnitProductInfo found;
  EXPECT_TRUE(map.Find(u"Acme", u"Two  inner  blanks", found));
  EXPECT_FALSE(map.Find(u"Acme", u"Two inner blanks", found));
}

TEST(UnitManufacturerProductMap, FindMissesLeaveTheOutputAlone) {
  TUnitManufacturerProductMap map;
  map.Add(MakeProduct(u"Acme", u"X"));
  // The output starts with values of its own, so a miss that wrote to it would be noticed.
  TUnitProductInfo out = MakeProduct(u"Keep", u"Me");
  // The three misses differ: an unknown manufacturer, an unknown name under a known manufacturer,
  // and a manufacturer that differs only in case.
  EXPECT_FALSE(map.Find(u"Other", u"X", out));
  EXPECT_FALSE(map.Find(u"Acme", u"Y", out));
  EXPECT_FALSE(map.Find(u"acme", u"X", out));
  TStringEx name;
  out.GetString(Product::ProductName, name);
  EXPECT_EQ(Text(name), u"Me");
}

TEST(UnitManufacturerProductMap, FindByExtensionIdWalksInMapOrder) {
  TUnitManufacturerProductMap map;
  map.Add(MakeProduct(u"Zeta", u"Z1", 31));
  map.Add(MakeProduct(u"Alpha", u"A1", 6));
  // Id 31 is held by Zeta/Z1, which was added first, and by Alpha/A2. The walk goes through Alpha
  // before Zeta and passes A1 with its id 6, so the answer is Alpha/A2.
  map.Add(MakeProduct(u"Alpha", u"A2", 31));
  TStringEx manufacturer = u"m";
  TStringEx name = u"n";
  ASSERT_TRUE(map.FindByExtensionId(31, manufacturer, name));
  EXPECT_EQ(Text(manufacturer), u"Alpha");
  EXPECT_EQ(Text(name), u"A2");
  // Both strings are set back to markers, so the miss for id 99 can be seen to leave them as they
  // are.
  manufacturer = u"m";
  name = u"n";
  EXPECT_FALSE(map.FindByExtensionId(99, manufacturer, name));
  EXPECT_EQ(Text(manufacturer), u"m");
  EXPECT_EQ(Text(name), u"n");
}

TEST(UnitManufacturerProductMap, FindByExtensionIdCountsAnIdThatIsNoUnsignedAsZero) {
  TUnitManufacturerProductMap map;
  map.Add(MakeProduct(u"Acme", u"Unsigned", 7));
  TUnitProductInfo signedId = MakeProduct(u"Bosch", u"Signed", 7);
  signedId.SetInt(Product::ExtensionId, 7);  // an int now, no longer the unsigned the row holds
  map.Add(signedId);
  TStringEx manufacturer;
  TStringEx name;
  // The unsigned getter answers only for a value held as unsigned, so Bosch/Signed counts as id 0
  // in the search although its number is 7. Acme/Unsigned sorts first but has id 7 and is passed
  // over.
  ASSERT_TRUE(map.FindByExtensionId(0, manufacturer, name));
  EXPECT_EQ(Text(manufacturer), u"Bosch");
  EXPECT_EQ(Text(name), u"Signed");
  ASSERT_TRUE(map.FindByExtensionId(7, manufacturer, name));
  EXPECT_EQ(Text(name), u"Unsigned");
}

TEST(UnitManufacturerProductMap, FromXmlReadsBackWhatToXmlWrote) {
  TUnitManufacturerProductMap source;
  source.Add(MakeProduct(u"Bosch", u"B1", 3));
  source.Add(MakeProduct(u"Acme", u"A1", 4));
  TStringEx xml;
  source.ToXml(xml);

  TUnitManufacturerProductMap copy;
  // This product must be gone afterwards: FromXml replaces the contents of the map and does not
  // add to them.
  copy.Add(MakeProduct(u"Stale", u"S"));
  copy.FromXml(xml);
  TStringEx again;
  copy.ToXml(again);
  // Equal text after a second printing shows that the round trip is stable, including the sorting
  // of Acme before Bosch, which were added the other way round.
  EXPECT_EQ(Text(again), Text(xml));
  EXPECT_EQ(copy.GetProductCount(), 2u);
}

TEST(UnitManufacturerProductMap, FromXmlTurnsOtherChildrenIntoDefaultProducts) {
  TUnitManufacturerProductMap map;
  // The root may have any name. Children that are no product element give default products, which
  // share the empty manufacturer and name, so "/" is listed once however many there are.
  map.FromXml(u"<Map><!-- note --><UnitProductInfoXmlConfig><Manufacturer>A</Manufacturer>"
              u"<ProductName>P</ProductName></UnitProductInfoXmlConfig>text</Map>");
  EXPECT_EQ(Contents(map), u"/,A/P");
  // Text that does not parse leaves the map empty; the products read before are not kept.
  map.FromXml(u"<Map><broken");
  EXPECT_TRUE(map.IsEmpty());
}

struct ProductListCase {
  const char* file;
  bool result;
  // manufacturer|name|preferred|discovery|ipv6 per product
  std::vector<std::u16string> products;
};

// The test framework finds this overload through the namespace of its argument. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const ProductListCase& c, std::ostream* out) { *out << c.file; }

class ReadProductListCases : public testing::TestWithParam<ProductListCase> {};

TEST_P(ReadProductListCases, ReadsTheProductsOfTheFile) {
  const ProductListCase& c = GetParam();
  TPtrList<TUnitModelInfo> products;
  EXPECT_EQ(ReadProductList(DataPath(c.file), products), c.result);
  std::vector<std::u16string> described;
  // Each flag becomes a digit by adding it to the character '0', so true gives '1'. The strings
  // then show all five compared members in one failure message.
  for (const TUnitModelInfo* product : products)
    described.push_back(Text(product->manufacturer) + u"|" + Text(product->name) + u"|" +
                        std::u16string(1, u'0' + product->isPreferred) + u"|" + Text(product->discoveryName) +
                        u"|" + std::u16string(1, u'0' + product->supportsIPv6));
  EXPECT_EQ(described, c.products);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadProductListCases,
    testing::Values(
        ProductListCase{"products/TwoLists.xml", true,
                        {u"Axis|Q1755|1|AXIS Q1755|1", u"Axis|M3004|0||0", u"|P1435|0||0"}},
        ProductListCase{"products/NoProductList.xml", false, {}},
        ProductListCase{"products/EmptyProductList.xml", false, {}},
        ProductListCase{"products/Broken.xml", false, {}},
        ProductListCase{"products/Missing.xml", false, {}},
        ProductListCase{"products/Utf8Bom.xml", false, {}},
        ProductListCase{"products/Utf16.xml", true, {u"Sony|Caf\u00E9 \u20AC|0||0"}},
        ProductListCase{"products/EightBit.xml", true, {u"Sch\u00F6n|Caf\u00C3\u00A9|0||0"}},
        // Each byte is the character of its value here, not the Windows-1252 one that camera and
        // driver files give (0x80 would be the euro sign there).
        ProductListCase{"products/HighBytes.xml", true, {u"Bytes|N\u0080\u009F|0||0"}}));

TEST(ReadProductList, AppendsToWhatTheListHolds) {
  TPtrList<TUnitModelInfo> products;
  // One default entry is in the list before the call. The file adds its three products behind it,
  // which makes four.
  products.Add(new TUnitModelInfo());
  ASSERT_TRUE(ReadProductList(DataPath("products/TwoLists.xml"), products));
  EXPECT_EQ(products.size(), 4u);
}

}  // namespace
