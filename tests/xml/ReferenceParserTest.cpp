// Differential test against the distribution's TinyXML 2.6 on the documents where its rules
// and ours agree: ASCII names and texts without "&#", one root element at the top, no CDATA,
// no characters 0x00-0x1F or 0x7F-0xFF in values, nothing before the root. Both readers must
// build the same tree, and both printers must write the same compact form.
//
// Then malformed input, where the files the product reads have always been judged by 2.6:
// for each input of a corpus either both readers refuse it, or both accept it with the same
// tree, declaration parts included.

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
    case TiXmlNode::TINYXML_DECLARATION: {
      const TiXmlDeclaration* declaration = node.ToDeclaration();
      out.append("D(").append(declaration->Version()).append(",").append(declaration->Encoding()).append(",")
          .append(declaration->Standalone()).append(")");
      break;
    }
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

// Malformed and unfinished input: unterminated markup at the top level and inside elements,
// declarations closed in every way or not at all, attribute values quoted, unquoted, empty or
// broken, end tags in odd forms.
const char* const kMalformedCorpus[] = {
    // unfinished markup after the root, before it, or alone
    "<r/><!-- x", "<r/>\n<!-- y", "<r/><!--", "<r/><!-->", "<!--->", "<!-->", "<!-- x", "<r/><!x", "<r/><!x y z",
    "<r/><!", "<r/><", "<!x", "<!-- a --><r/>", "<r/><!-- a --><!x", "<!x><r/>", "<r a=\"1\"/><!-- c --><!-- d",
    // the same inside an element
    "<r><!-- x", "<r><!x", "<r><!-- x</r>", "<r><!x</r>", "<r>a<!-- b</r>", "<r><b/><!-- c", "<r><?xml v",
    "<r><?xml version='1'</r>", "<r><?xml version='1'?></r>",
    // declarations
    "<?xml version='1.0'", "<?xml version='1.0'><r/>", "<?xml version='1.0'?><r/>", "<?xml version='1.0' ><r/>",
    "<?xml version=\"1.0\" encoding='x' standalone=\"yes\"?><r/>", "<?xml?><r/>", "<?xmlfoo?><r/>",
    "<?other?><r/>", "<?XML version='1'?><r/>", "<?xml VERSION='2'?><r/>", "<?xml versionx='2'?><r/>",
    "<?xml version=2?><r/>", "<?xml version='1.0' foo='>' ?><r/>", "<?xml version=\"1.0\" encoding=\"a&amp;b\"?><r/>",
    "<?xml version='1.0'?junk?><r/>", "<?xml version='1.0' standalone=yes?><r/>", "<?xml version=\"1.0<r/>",
    "<?xml version=?><r/>", "<?xml =?><r/>", "<?xml version ?><r/>", "<?xml version='1' encoding ?><r/>",
    "<?xml version=a\"b?><r/>", "<?xml version='1'/><r/>", "<?xml version='1' standalone='no'  ?  ><r/>",
    "<?xmlversion='1'?><r/>", "<?xml version='1' version='2'?><r/>", "<?xml version='1.0'?><?xml version='2.0'?><r/>",
    "<r/><?xml", "<?xml", "<?xm", "<?xml version='1.0'?>junk<r/>", "<r/><?xml version='1.0'",
    // attributes
    "<r a=/>", "<r a= />", "<r a=b\"c/>", "<r a=b'c/>", "<r a=bc/>", "<r a=b c=d/>", "<r a=\"x/>",
    "<r a='1' a='2'/>", "<r a/>", "<r a b=1/>", "<r a=b/c/>", "<r a=b>c</r>", "<r a=b<c/>", "<r a=b=c/>",
    "<r a = \"1\"/>", "<r a=  b/>", "<r a=b&lt;/>", "<r a= >x</r>", "<r a=>x</r>", "<r a=\"1\"b=\"2\"/>",
    "<r a=&amp;/>", "<r a='1'b/>", "<r a = b/>", "<r\ta=b/>", "<r a='x' / >", "<r x=''/>", "<r a", "<r a=",
    // elements and end tags
    "<r/><r2/>", "<r/>junk", "<r><a></b></r>", "<r>text", "<r", "<r/ >", "<r/ ><x/>", "</r>", "<r></ r>",
    "<r></r >", "<r><1a/></r>", "<r>< a/></r>", "<1r/>", "<!---->", "<!-- -- -->",
};

std::string Unescaped(const char* corpusText) {
  std::string text;
  for (const char* c = corpusText; *c != 0; ++c) {
    if (c[0] == '\\' && c[1] == 'n') {
      text.push_back('\n');
      ++c;
    } else if (c[0] == '\\' && c[1] == 't') {
      text.push_back('\t');
      ++c;
    } else {
      text.push_back(*c);
    }
  }
  return text;
}

TEST(ReferenceParser, MalformedInputIsAcceptedOrRefusedAsTheReferenceDoesWithTheSameTree) {
  for (const char* entry : kMalformedCorpus) {
    const std::string narrow = Unescaped(entry);
    const std::u16string text(narrow.begin(), narrow.end());  // ASCII

    WideXmlDocument ours;
    const bool oursAccepted = ours.Parse(text).Succeeded();
    TiXmlDocument reference;
    reference.Parse(narrow.c_str(), nullptr, TIXML_ENCODING_UTF8);
    ASSERT_EQ(oursAccepted, !reference.Error()) << narrow << "\nreference: " << reference.ErrorDesc();
    if (!oursAccepted) continue;

    std::string referenceTree;
    DumpReference(reference, referenceTree);
    EXPECT_EQ(xmltest::Dump(ours), referenceTree) << narrow;
    // The printed forms are not compared here: ours stops after the root element and encodes
    // comment text, where 2.6 prints every top-level node and comments raw.
  }
}

}  // namespace
