// The one JSON convention of every --json output: keys in camelCase, numbers and booleans as
// JSON numbers and booleans, GUIDs in the module's form ({upper-case hex} with braces).

#include <cctype>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ToolRunner.h"

namespace extinfo::test {
namespace {

using nlohmann::ordered_json;

// Keys whose values are numbers wherever they appear (null when a call failed).
bool IsNumberKey(const std::string& key) {
  // Names are compared whole. A new numeric key must be added here, or its type goes unchecked.
  for (const char* name : {"type", "maxInstances", "discoveryPort", "extensionId", "productCount", "manufacturerCount",
                           "skippedCount", "result"})
    if (key == name) return true;
  return false;
}

// "installed" is named in full because it begins with "in" and not "is". The prefixes take in
// every key that starts with them, so a text key beginning with "is" would be reported.
bool IsBooleanKey(const std::string& key) { return key == "installed" || key.starts_with("supports") || key.starts_with("is"); }

// Every violation of the convention in `value`, with its path.
void Check(const ordered_json& value, const std::string& path, std::vector<std::string>& problems) {
  // Static, so that each pattern is compiled once and not again for every nested value.
  static const std::regex kCamelCase("^[a-z][A-Za-z0-9]*$");
  // The loose pattern recognises a GUID in either case, with or without braces; the strict one
  // below then demands the module's form. A lower-case GUID matches only the first and is a
  // problem, while ordinary text matches neither and passes.
  static const std::regex kGuidLike("^\\{?[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}?$");
  static const std::regex kModuleGuid("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$");
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      // The root's path is empty, so a nested value reads like ".findings[0].kind".
      const std::string at = path + "." + key;
      if (!std::regex_match(key, kCamelCase)) problems.push_back(at + ": key not in camelCase");
      if (IsNumberKey(key) && !item.is_number() && !item.is_null()) problems.push_back(at + ": not a number");
      if (IsBooleanKey(key) && !item.is_boolean() && !item.is_null()) problems.push_back(at + ": not a boolean");
      // Goes on into the value even when its key was at fault, so that one run shows all problems.
      Check(item, at, problems);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) Check(value[i], path + "[" + std::to_string(i) + "]", problems);
  } else if (value.is_string()) {
    const std::string text = value.get<std::string>();
    // The whole string has to look like a GUID; one inside a longer text is not examined.
    if (std::regex_match(text, kGuidLike) && !std::regex_match(text, kModuleGuid))
      problems.push_back(path + ": GUID not in the module's form: " + text);
  }
}

// The parameter is the command line without --json, which the test appends.
class ExtinfoJson : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ExtinfoJson, FollowsTheConvention) {
  const ToolInstallation installation("json");
  // An instance, so that the instance list is not empty.
  ASSERT_EQ(installation.Run({"create", "4", "--port", "5000"}).exitCode, 0);
  std::vector<std::string> arguments = GetParam();
  arguments.push_back("--json");
  const ToolResult result = installation.Run(arguments, "secret\n");
  // The exit code is not compared: check, for one, exits with 1 on the sample and still prints its
  // report.
  ASSERT_FALSE(result.out.empty()) << result.err;
  const ordered_json value = ordered_json::parse(result.out);
  std::vector<std::string> problems;
  Check(value, "", problems);
  // The problems are collected first and shown together with the output, instead of stopping at
  // the first.
  EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems) << "\n" << result.out;
}

// Each command line must give a distinct test name once its punctuation is dropped.
INSTANTIATE_TEST_SUITE_P(
    Extinfo, ExtinfoJson,
    testing::Values(std::vector<std::string>{"types"}, std::vector<std::string>{"info", "4"},
                    std::vector<std::string>{"info", "31"}, std::vector<std::string>{"caps", "4"},
                    std::vector<std::string>{"caps", "4", "--raw"}, std::vector<std::string>{"map"},
                    std::vector<std::string>{"deps"}, std::vector<std::string>{"paths"},
                    std::vector<std::string>{"keys"}, std::vector<std::string>{"instances", "4"},
                    std::vector<std::string>{"create", "7", "--port", "5001"}, std::vector<std::string>{"debug", "?"},
                    std::vector<std::string>{"debug-commands"}, std::vector<std::string>{"check"},
                    std::vector<std::string>{"version"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
      // GoogleTest allows no punctuation in names, so only letters and digits are kept: "caps",
      // "4", "--raw" becomes caps4raw, and "debug", "?" becomes debug. A further case with "debug"
      // alone would therefore collide.
      std::string name;
      for (const std::string& part : info.param)
        for (char c : part)
          if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

// The text form's fields in the JSON's order: info prints its lines in the order of its keys.
TEST(ExtinfoJsonOrder, InfoKeysComeInTheOrderOfTheTextLines) {
  const ToolInstallation installation("json-order");
  // ordered_json keeps the keys as they were printed; the plain json type sorts them, and the
  // order could not be tested.
  const ordered_json info = ordered_json::parse(installation.Run({"info", "4", "--json"}).out);
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // The complete list is compared, so a key added to info must be entered here at its place.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "registryName", "extensionInfoClsid", "name", "manufacturer",
                                            "installed", "maxInstances", "extensionGuid", "helpersGuid",
                                            "discoveryGuid", "fwueGuid", "unitSpecificationsFile", "addUnitCaps",
                                            "dependencyInfo"}));
  EXPECT_EQ(info["extensionInfoClsid"], "{18F2BE0F-D4C5-404B-BBF3-FBEA602D1FC2}");
}

}  // namespace
}  // namespace extinfo::test
