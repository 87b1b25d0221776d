// Differential test against the distribution's TinyXML 2.6 on the documents where its rules
// and ours agree: ASCII names and texts without "&#", one root element at the top, no CDATA,
// no characters 0x00-0x1F or 0x7F-0xFF in values, nothing before the root. Both readers must
// build the same tree, and both printers must write the same compact form.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

#include "RandomXml.h"
#include "XmlTestSupport.h"
#include "xml/WideXml.h"

namespace {

// The reference tree in the form of xmltest::Dump (ASCII only, so no escapes arise).
void DumpReference(const TiXmlNode& node, std::string& out) {
  switch (node.Type()) {
    case TiXmlNode::TINYXML_DOCUMENT:
      break;
    case TiXmlNode::TINYXML_ELEMENT: {
      out.append(node.Value());
      const TiXmlAttribute* attribute = node.ToElement()->FirstAttribute();
      if (attribute != nullptr) {
        out.push_back('[');
        for (; attribute != nullptr; attribute = attribute->Next()) {
          out.append(attribute->Name()).append("=").append(attribute->Value());
          if (attribute->Next() != nullptr) out.push_back(',');
        }
        out.push_back(']');
      }
      break;
    }
    case TiXmlNode::TINYXML_COMMENT:
      out.append("C\"").append(node.Value()).append("\"");
      break;
    case TiXmlNode::TINYXML_UNKNOWN:
      out.append("U\"").append(node.Value()).append("\"");
      break;
    case TiXmlNode::TINYXML_TEXT:
      out.append("T\"").append(node.Value()).append("\"");
      break;
    case TiXmlNode::TINYXML_DECLARATION:
      out.append("D(?)");
      break;
    default:
      out.append("?");
      break;
  }
  if (node.FirstChild() == nullptr) return;
  const bool isDocument = node.Type() == TiXmlNode::TINYXML_DOCUMENT;
  if (!isDocument) out.push_back('{');
  for (const TiXmlNode* child = node.FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child != node.FirstChild()) out.push_back(isDocument ? ' ' : ',');
    DumpReference(*child, out);
  }
  if (!isDocument) out.push_back('}');
}

TEST(ReferenceParser, RandomDocumentsGiveTheSameTreeAndCompactForm) {
  std::mt19937 random(20261221);
  const xmltest::RandomXmlOptions options;
  constexpr int kDocuments = 4000;
  int compared = 0;
  for (int i = 0; i < kDocuments; ++i) {
    const std::u16string text = xmltest::RandomDocumentText(random, options);
    const std::string narrow = xmltest::ToUtf8(text);

    WideXmlDocument ours;
    ASSERT_TRUE(ours.Parse(text).Succeeded()) << narrow;
    TiXmlDocument reference;
    reference.Parse(narrow.c_str());
    ASSERT_FALSE(reference.Error()) << reference.ErrorDesc() << "\n" << narrow;

    std::string referenceTree;
    DumpReference(reference, referenceTree);
    ASSERT_EQ(xmltest::Dump(ours), referenceTree) << narrow;

    std::u16string compact;
    ours.PrintCompact(compact);
    std::string referenceCompact;
    referenceCompact << reference;
    ASSERT_EQ(xmltest::ToUtf8(compact), referenceCompact) << narrow;
    ++compared;
  }
  EXPECT_EQ(compared, kDocuments);
}

}  // namespace
