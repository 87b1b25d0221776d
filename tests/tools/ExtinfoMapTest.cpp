// extinfo map on the sample installation: the products of the installed extensions, the camera
// files and the Generic Plus drivers, grouped by manufacturer; the JSON carries the table's values.

#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

using nlohmann::ordered_json;

// The product of that manufacturer and name in the JSON map, or null.
const ordered_json* FindProduct(const ordered_json& map, const std::string& manufacturer, const std::string& name) {
  for (const ordered_json& group : map["manufacturers"]) {
    if (group["manufacturer"] != manufacturer) continue;
    for (const ordered_json& product : group["products"])
      if (product["productName"] == name) return &product;
  }
  return nullptr;
}

TEST(ExtinfoMap, HoldsTheSampleProductsOnceEachFromTheFirstSourceThatNamesThem) {
  const ToolInstallation installation("map");
  const ToolResult result = installation.Run({"map", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const ordered_json map = ordered_json::parse(result.out);

  // Source, manufacturer, product and the extension type its first source gives it.
  struct Expected {
    const char* manufacturer;
    const char* product;
    unsigned extensionId;
  };
  for (const Expected& expected : {
           Expected{"Axis", "M3045-V", 4},                  // also in the Veltrix file, which comes later
           Expected{"Interlogix", "DVMRe 16CT", 7},         // also in the Wavelet file (type 9)
           Expected{"ACTi", "Z81", 14},                     // also in the Panasonic file (type 22)
           Expected{"Veltrix", "VX-450 Au\xC3\x9F" "enkamera", 25},   // a hexadecimal reference decoded
           Expected{"Panasonic", "WV-S4156 \xE3\x83\x89\xE3\x83\xBC\xE3\x83\xA0\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9",
                    22},                                      // from the UTF-16LE file
           Expected{"Nordlicht", "N-12 T\xC3\xBCrkamera", 6},  // the camera file before the driver's model
           Expected{"Acme", "ND-220", 31},
           Expected{"Acme", "SD-36X", 31},                  // a driver in a sub-folder of a sub-folder
       }) {
    const ordered_json* product = FindProduct(map, expected.manufacturer, expected.product);
    ASSERT_NE(product, nullptr) << expected.manufacturer << " " << expected.product;
    EXPECT_EQ((*product)["extensionId"], expected.extensionId) << expected.product;
  }
  EXPECT_EQ((*FindProduct(map, "Acme", "ND-220"))["integration"], "AcmeCam");
  // Products of an extension without its driver file, of a camera file that is not well-formed
  // and of a descriptor misplaced among the camera files stay out.
  for (const ordered_json& group : map["manufacturers"])
    for (const char* absent : {"Tollix", "Broken", "Misplaced"}) EXPECT_NE(group["manufacturer"], absent);
}

TEST(ExtinfoMap, TableAndJsonShowTheSameProductsAndRawTheDocument) {
  const ToolInstallation installation("map-table");
  const ToolResult table = installation.Run({"map"});
  ASSERT_EQ(table.exitCode, 0) << table.err;
  const ordered_json map = ordered_json::parse(installation.Run({"map", "--json"}).out);
  const ToolResult raw = installation.Run({"map", "--raw"});

  std::size_t inRaw = 0;
  for (std::size_t at = raw.out.find("<UnitProductInfoXmlConfig>"); at != std::string::npos;
       at = raw.out.find("<UnitProductInfoXmlConfig>", at + 1))
    ++inRaw;
  EXPECT_EQ(map["productCount"], inRaw);
  EXPECT_TRUE(raw.out.starts_with("<UnitManufacturerProductMap>")) << raw.out.substr(0, 80);

  // The table: per manufacturer a "name (count)" line, the column header, one row per product.
  std::ostringstream expected;
  std::size_t products = 0;
  for (const ordered_json& group : map["manufacturers"]) {
    expected << group["manufacturer"].get<std::string>() << " (" << group["products"].size() << ")\n";
    products += group["products"].size();
  }
  std::string headings;
  std::istringstream lines(table.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("  ")) headings += line + "\n";
  expected << products << " products from " << map["manufacturers"].size() << " manufacturers\n";
  EXPECT_EQ(headings, expected.str());
  for (const ordered_json& group : map["manufacturers"])
    for (const ordered_json& product : group["products"])
      EXPECT_NE(table.out.find("  " + product["productName"].get<std::string>() + "  "), std::string::npos)
          << product["productName"];
}

}  // namespace
}  // namespace extinfo::test
