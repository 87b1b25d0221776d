// The documents handed to clients, read by an independent XML reader (xmllint): they must be
// well-formed and carry the values as they were set, markup characters and all.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "config/AddGenericUnitXmlConfig.h"
#include "config/AddUnitActiveXXmlCaps.h"
#include "config/ConfigTestSupport.h"
#include "config/UnitManufacturerProductMap.h"

namespace {

// The shell returns 0 only if it finds the program, and its output is discarded. The tests skip
// themselves otherwise, so a machine without the tool reports no failures.
bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// Writes `xml` as UTF-8 and returns what xmllint prints for the XPath expression.
std::string Query(const TStringEx& xml, const std::string& xpath) {
  // Every query gets a folder of its own, so no call can read a document left by an earlier one.
  const TStringEx path = config_test::PathIn(config_test::ScratchFolder("xmllint"), u"document.xml");
  // Narrow is meant for paths but serves here as the conversion of the document's text to UTF-8.
  config_test::WriteBytes(path, config_test::Narrow(xml));
  // The expression stands in single quotes for the shell, so it must not contain one itself. Error
  // output is merged in, so a parse error shows up in the failed comparison.
  const std::string command = "xmllint --xpath '" + xpath + "' '" + config_test::Narrow(path) + "' 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[256];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, read);
  ::pclose(pipe);
  // Newer xmllint versions end the answer with a line break.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

TEST(DocumentsWellFormed, ManufacturerMapIsReadByXmllint) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  TUnitManufacturerProductMap map;
  // Ampersand, both kinds of quotes, angle brackets and a non-ASCII letter in one product cover
  // the characters that need escaping or encoding.
  map.Add(TUnitProductInfo(u"Caf\u00E9 & \"Sons\"", u"<Cam> 'one'", u"/a/b.cam", u"", u"x", 6, true, true, false,
                           u"", false));
  map.Add(TUnitProductInfo(u"\u03A9mega", u"Z", u"", u"d", u"", 31, false, true, true, u"z", true));
  TStringEx xml;
  map.ToXml(xml);
  EXPECT_EQ(Query(xml, "count(/UnitManufacturerProductMap/UnitProductInfoXmlConfig)"), "2");
  // XPath's string() returns the text with entities resolved, so the expectation holds a plain
  // ampersand. The bytes C3 A9 are the UTF-8 form of U+00E9.
  EXPECT_EQ(Query(xml, "string(//UnitProductInfoXmlConfig[1]/Manufacturer)"), "Caf\xC3\xA9 & \"Sons\"");
  EXPECT_EQ(Query(xml, "string(//UnitProductInfoXmlConfig[1]/ProductName)"), "<Cam> 'one'");
  EXPECT_EQ(Query(xml, "string(//UnitProductInfoXmlConfig[2]/Manufacturer)"), "\xCE\xA9mega");
  EXPECT_EQ(Query(xml, "string(//UnitProductInfoXmlConfig[2]/ExtensionId)"), "31");
}

TEST(DocumentsWellFormed, CapabilitiesAndCameraDocumentsAreReadByXmllint) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  TAddUnitActiveXXmlCaps caps;
  caps.Sync(true);
  caps.SetUInt(TAddUnitActiveXXmlCaps::SCmdPortDef, 443);
  EXPECT_EQ(Query(caps.GetXml(), "string(/AddUnitActiveXXmlCaps/SCmdPortDef)"), "443");
  // One element for each row of the capabilities table, set or not.
  EXPECT_EQ(Query(caps.GetXml(), "count(/AddUnitActiveXXmlCaps/*)"), "12");

  TAddGenericUnitXmlConfig camera(u"<AddJpegUnitXMLConfig><JpegURLs>/a.jpg?x=1&amp;y=2</JpegURLs>"
                                  u"<Vendor><Note lang=\"en\">a &lt; b</Note></Vendor></AddJpegUnitXMLConfig>");
  // Changing one value makes the document be written anew. The values read from the text must come
  // through that, which the queries below check.
  camera.SetString(TAddGenericUnitXmlConfig::Manufacturer, u"A&B");
  EXPECT_EQ(Query(camera.GetXml(), "string(//JpegURLs)"), "/a.jpg?x=1&y=2");
  EXPECT_EQ(Query(camera.GetXml(), "string(//Manufacturer)"), "A&B");
  // Vendor is not in the camera's table, yet its nested element must be kept and its "<" escaped
  // again.
  EXPECT_EQ(Query(camera.GetXml(), "string(//Vendor/Note)"), "a < b");
}

}  // namespace
