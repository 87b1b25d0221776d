// The compact form of random well-formed trees, converted to UTF-8, must be well-formed XML to
// an independent reader (xmllint). Values hold the markup characters, code units 0x80-0xFF
// (written as references) and characters above 0xFF (written as they are).

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "RandomXml.h"
#include "XmlTestSupport.h"
#include "support/TestProcess.h"
#include "xml/WideXml.h"

namespace {

bool HaveXmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

TEST(WideXmlWellFormed, CompactFormOfRandomTreesPassesXmllint) {
  if (!HaveXmllint()) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  const std::string folder = extinfo::test::MakeTempSubfolder("wellformed");
  std::mt19937 random(7340033);
  xmltest::RandomXmlOptions options;
  options.wideCharacters = true;
  options.maxDepth = 7;

  constexpr int kDocuments = 400;
  std::string files;
  for (int i = 0; i < kDocuments; ++i) {
    WideXmlDocument document;
    ASSERT_TRUE(document.Parse(xmltest::RandomDocumentText(random, options)).Succeeded());
    // A few values the reader never produces, set through the tree directly.
    WideXmlElement* root = document.RootElement();
    root->SetAttribute(u"both", u"it's \"quoted\" <&>");
    root->LinkEndChild(new WideXmlText(u"a<b&c>d\"e'f \u00E9\u00FF\u0100"));
    std::u16string compact;
    document.PrintCompact(compact);
    const std::string path = folder + "/doc" + std::to_string(i) + ".xml";
    std::ofstream(path, std::ios::binary) << xmltest::ToUtf8(compact);
    files += " '" + path + "'";
  }
  const std::string command = "xmllint --noout" + files + " 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "xmllint refused a document (see above)";
}

}  // namespace
