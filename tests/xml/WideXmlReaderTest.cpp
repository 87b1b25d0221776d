// The reader's rules as rows: input text -> tree, or input text -> error id and position.

#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"
#include "xml/WideXml.h"

namespace {

struct TreeCase {
  const char* rule;
  // A view carries its length, so a row can hold a zero character and text after it.
  std::u16string_view input;
  const char* tree;
};

class ReadsTree : public testing::TestWithParam<TreeCase> {};

TEST_P(ReadsTree, IntoTheExpectedNodes) {
  const TreeCase& row = GetParam();
  WideXmlDocument document;
  const WideXmlParseResult result = document.Parse(row.input);
  // A failed parse leaves no nodes, so the test stops here instead of also reporting a useless
  // tree difference. The id is cast because a scoped enumeration cannot be streamed as it is.
  ASSERT_TRUE(result.Succeeded()) << row.rule << ": id " << static_cast<int>(result.id);
  EXPECT_EQ(xmltest::Dump(document), row.tree) << row.rule;
  EXPECT_FALSE(document.Error());
  // After a success the document's text is empty, although WideXmlErrorText gives "No error" for
  // the id None.
  EXPECT_EQ(std::u16string(document.ErrorText()), u"");
}

// A hexadecimal reference is always six characters: "&#x", two digits, and one more that is
// dropped unseen. So "&#x0041;" gives character 0, loses the 4 and leaves "1;", while "&#xgg;"
// gives 16 * 16 + 16 = 272, which is U+0110. With fewer than six characters left it stays literal.
// A declaration ends at its first '>' even inside quotes; in that row the rest starts with an
// apostrophe, which stops the reading before r. The row with the zero passes its length, 9,
// because a view made from the bare literal would end at the zero.
const TreeCase kTreeCases[] = {
    {"an empty element", u"<a/>", "a"},
    {"an empty element with a blank before the slash", u"<a />", "a"},
    {"attributes in order, both quote kinds", u"<a x=\"1\" y='2'/>", "a[x=1,y=2]"},
    {"blanks around the equals sign", u"<a x = \"1\"/>", "a[x=1]"},
    {"an unquoted attribute value ends at a blank or the tag end", u"<a x=1 y=2>t</a>",
     "a[x=1,y=2]{T\"t\"}"},
    {"a double quote inside single quotes", u"<a x='say \"hi\"'/>", "a[x=say \"hi\"]"},
    {"an empty unquoted value before the tag end", u"<a x=/>", "a[x=]"},
    {"an empty unquoted value before blanks and the tag end", u"<a x= >t</a>", "a[x=]{T\"t\"}"},
    {"blanks after '=' come before an unquoted value", u"<a x= y=2>t</a>", "a[x=y=2]{T\"t\"}"},
    {"an unquoted value is kept as it stands", u"<a x=&amp;&#x41;<b/>", "a[x=&amp;&#x41;<b]"},
    {"an unfinished comment after the root takes the rest", u"<r/><!-- x <s/>", "r C\" x <s/>\""},
    {"an unfinished unknown node after the root takes the rest", u"<r/><!x <s/", "r U\"!x <s/\""},
    {"an unfinished declaration ends the document", u"<?xml version='1.0'", "D(1.0,,)"},
    {"a declaration closed by '>' alone", u"<?xml version='1.0'><r/>", "D(1.0,,) r"},
    {"a declaration ends at its first '>'", u"<?xml version='1' x='>' ?><r/>", "D(1,,)"},
    {"declaration parts by a prefix in any case", u"<?XML VERSION='2' encodingX=\"u\" standalone=no?><r/>",
     "D(2,u,no?) r"},
    {"a declaration part without '=' ends the document", u"<?xml version ?><r/>", "D(,,)"},
    {"a declaration value without its quote takes the rest", u"<?xml version='1<r/>", "D(1<r/>,,)"},
    {"nested elements", u"<a><b><c/></b><d/></a>", "a{b{c},d}"},
    {"names with digits, dash, dot, colon and underscore", u"<_n-1.x:y/>", "_n-1.x:y"},
    {"a non-ASCII element name", u"<\u00E9t\u00E9/>", "\\u00E9t\\u00E9"},
    {"text is condensed", u"<a>  a \r\n  b </a>", "a{T\"a b\"}"},
    {"wide whitespace condenses too", u"<a>\u3000x\u00A0\u2003y\u2028</a>", "a{T\"x y\"}"},
    {"whitespace-only content gives no child", u"<a> \t\r\n </a>", "a"},
    {"whitespace between elements gives no text", u"<a>\n  <b/>\n  <c/>\n</a>", "a{b,c}"},
    {"text around a child", u"<a>x<b/>y</a>", "a{T\"x\",b,T\"y\"}"},
    {"the five named entities", u"<a>&amp;&lt;&gt;&quot;&apos;</a>", "a{T\"&<>\"'\"}"},
    {"a two-digit hexadecimal reference", u"<a>&#x41;</a>", "a{T\"A\"}"},
    {"hexadecimal digits in upper case", u"<a>&#x4A;&#x4a;</a>", "a{T\"JJ\"}"},
    {"the sixth character is consumed whatever it is", u"<a>&#x41xyz</a>", "a{T\"Ayz\"}"},
    {"a long hexadecimal reference decodes its first two digits", u"<a>&#x0041;</a>",
     "a{T\"\\u00001;\"}"},
    {"letters beyond f count from a plus ten", u"<a>&#xgg;</a>", "a{T\"\\u0110\"}"},
    {"a decimal reference stays as written", u"<a>&#65;</a>", "a{T\"&#65;\"}"},
    {"an unknown entity stays as written", u"<a>&nbsp;&</a>", "a{T\"&nbsp;&\"}"},
    {"a reference cut off by the end of a text stays literal", u"<a>x &#x4</a>",
     "a{T\"x &#x4\"}"},
    {"a reference cut off by the end of a value stays literal", u"<a v=\"&#x4\"/>",
     "a[v=&#x4]"},
    {"a trailing blank can be the sixth character of a reference", u"<a>x &#x41 </a>",
     "a{T\"x A\"}"},
    {"a trailing line break can be the sixth character of a reference", u"<a>&#x42\r\n</a>",
     "a{T\"B\"}"},
    {"five characters of reference at the end stay literal", u"<a v='&#x41'/>", "a[v=&#x41]"},
    {"attribute values are decoded", u"<a v=\"&lt;&#x41;&amp;\"/>", "a[v=<A&]"},
    {"attribute values are not condensed", u"<a v=\"  x   y \"/>", "a[v=  x   y ]"},
    {"a decoded blank is kept in text", u"<a>x&#x20;&#x20;y</a>", "a{T\"x  y\"}"},
    {"a comment is kept raw", u"<a><!-- a &amp; <b> --></a>", "a{C\" a &amp; <b> \"}"},
    {"a declaration with its three parts", u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?><r/>",
     "D(1.0,UTF-8,no) r"},
    {"a declaration with other parts skipped", u"<?xml version='1.1' foo=\"bar\"?>", "D(1.1,,)"},
    {"a doctype is an unknown node", u"<!DOCTYPE r><r/>", "U\"!DOCTYPE r\" r"},
    {"CDATA is an unknown node up to the first '>'", u"<r><![CDATA[x]]></r>",
     "r{U\"![CDATA[x]]\"}"},
    {"a processing instruction is an unknown node", u"<?pi data?><r/>", "U\"?pi data?\" r"},
    {"'<' and a blank start an unknown node", u"<r>< x></r>", "r{U\" x\"}"},
    {"nodes after the root element are read", u"<a/><!--c--><b/>", "a C\"c\" b"},
    {"leading whitespace of the document is skipped", u" \r\n\t<a/>", "a"},
    {"text before the first '<' gives no node and no error", u"abc<a/>", ""},
    {"a byte-order mark read as three characters gives no node", u"\u00EF\u00BB\u00BF<a/>", ""},
    {"reading stops at the first other character after the root", u"<a/>junk<b/>", "a"},
    {"a top-level end tag is an unknown node", u"</a><b/>", "U\"/a\" b"},
    {"the text ends at its first zero", std::u16string_view(u"<a/>\0<b/>", 9), "a"},
    {"an end tag may have blanks before '>'", u"<a></a  >", "a"},
};

// Each row becomes a test of its own, named by the generator given last. GoogleTest demands unique
// names made of letters, digits and underscores, so two rows must not have rules that lead to the
// same name.
INSTANTIATE_TEST_SUITE_P(Rules, ReadsTree, testing::ValuesIn(kTreeCases), xmltest::RuleName<TreeCase>);

// One refused input with the id and the place the reader must report.
struct ErrorCase {
  const char* rule;
  std::u16string_view input;
  WideXmlErrorId id;
  // Row and column both count from 1, and a line feed starts a new row. An input that ends too
  // early is reported one past its last character: "<a" gives column 3, and "text" on the second
  // line gives row 2, column 5.
  int row;
  int column;
};

class RefusesInput : public testing::TestWithParam<ErrorCase> {};

TEST_P(RefusesInput, WithTheExpectedErrorAndPosition) {
  const ErrorCase& row = GetParam();
  WideXmlDocument document;
  const WideXmlParseResult result = document.Parse(row.input);
  // These checks do not stop the test, so one run shows whether the id, the row, the column or
  // several of them are off.
  EXPECT_EQ(result.id, row.id) << row.rule;
  EXPECT_EQ(result.row, row.row) << row.rule;
  EXPECT_EQ(result.column, row.column) << row.rule;
  EXPECT_TRUE(document.Error());
  // The error is available twice, in the returned result and in the document, and both must name
  // the same id.
  EXPECT_EQ(document.ErrorId(), row.id);
  // This only ties the document's text to its id. The wording itself is pinned by
  // ErrorTextsAreTheFixedOnes, since both sides here would change together.
  EXPECT_EQ(std::u16string(document.ErrorText()), std::u16string(WideXmlErrorText(row.id)));
  EXPECT_FALSE(document.HasChildren()) << "a failed parse leaves no nodes";
}

// The position depends on the kind of error. Unfinished comments, unknown nodes and declarations
// point to their '<', an open attribute value to its opening quote (column 6 in "<a x=\"1/>"), a
// repeated attribute to the start of its second name (column 10), and a mismatched end tag to its
// own '<'. An input of blanks reports 1, 1 however many lines it has. Several rows put markup
// inside an element because the same unfinished markup is accepted at the top level, as the tree
// rows show.
const ErrorCase kErrorCases[] = {
    {"an empty text", u"", WideXmlErrorId::DocumentEmpty, 1, 1},
    {"a text of blanks", u"   ", WideXmlErrorId::DocumentEmpty, 1, 1},
    {"a text of line breaks and tabs", u"\r\n\t\n", WideXmlErrorId::DocumentEmpty, 1, 1},
    {"the end inside a start tag", u"<a", WideXmlErrorId::ParsingElement, 1, 3},
    {"the end after an attribute", u"<a x='1'", WideXmlErrorId::ParsingElement, 1, 9},
    {"the end after an attribute name", u"<a x", WideXmlErrorId::ParsingElement, 1, 5},
    {"an end tag without a name", u"<a></>", WideXmlErrorId::FailedToReadElementName, 1, 6},
    {"no end tag", u"<a>", WideXmlErrorId::ReadingElementValue, 1, 4},
    {"text running to the end", u"<a>\ntext", WideXmlErrorId::ReadingElementValue, 2, 5},
    {"a nested element left open", u"<a><b></b>", WideXmlErrorId::ReadingElementValue, 1, 11},
    {"an attribute without a name", u"<a =\"1\"/>", WideXmlErrorId::ReadingAttributes, 1, 4},
    {"an attribute without '='", u"<a x \"1\"/>", WideXmlErrorId::ReadingAttributes, 1, 6},
    {"an unterminated attribute value", u"<a x=\"1/>", WideXmlErrorId::ReadingAttributes, 1, 6},
    {"a quote inside an unquoted value", u"<a x=b\"c/>", WideXmlErrorId::ReadingAttributes, 1, 7},
    {"an apostrophe inside an unquoted value", u"<a x=b'c/>", WideXmlErrorId::ReadingAttributes, 1, 7},
    {"a second attribute of the same name", u"<a x='1' x='2'/>",
     WideXmlErrorId::ReadingAttributes, 1, 10},
    {"a slash not followed by '>'", u"<a / >", WideXmlErrorId::ParsingEmpty, 1, 4},
    {"a mismatched end tag", u"<a>\n</b>", WideXmlErrorId::ReadingEndTag, 2, 1},
    {"an end tag not closed", u"<a></a x>", WideXmlErrorId::ReadingEndTag, 1, 8},
    {"an unknown node without '>' in an element", u"<r><!DOCTYPE", WideXmlErrorId::ParsingUnknown, 1, 4},
    {"a comment without its end in an element", u"<r><!-- x --", WideXmlErrorId::ParsingComment, 1, 4},
    {"a declaration without '>' in an element", u"<r><?xml version='1.0'", WideXmlErrorId::ParsingDeclaration,
     1, 4},
    {"a declaration with an open quote in an element", u"<r><?xml version='1.0?></r>",
     WideXmlErrorId::ParsingDeclaration, 1, 4},
    {"a declaration part without '=' in an element", u"<r><?xml version ?></r>", WideXmlErrorId::ParsingDeclaration,
     1, 4},
    {"an error after valid top-level nodes", u"<a/><b>", WideXmlErrorId::ReadingElementValue, 1, 8},
};

INSTANTIATE_TEST_SUITE_P(Rules, RefusesInput, testing::ValuesIn(kErrorCases), xmltest::RuleName<ErrorCase>);

// The texts are compared in full, with their uneven full stops, so a change of wording or
// punctuation in any listed one fails here.
TEST(WideXmlReader, ErrorTextsAreTheFixedOnes) {
  const std::pair<WideXmlErrorId, std::u16string_view> texts[] = {
      {WideXmlErrorId::None, u"No error"},
      {WideXmlErrorId::Error, u"Error"},
      {WideXmlErrorId::OpeningFile, u"Failed to open file"},
      {WideXmlErrorId::OutOfMemory, u"Memory allocation failed."},
      {WideXmlErrorId::ParsingElement, u"Error parsing Element."},
      {WideXmlErrorId::FailedToReadElementName, u"Failed to read Element name"},
      {WideXmlErrorId::ReadingElementValue, u"Error reading Element value."},
      {WideXmlErrorId::ReadingAttributes, u"Error reading Attributes."},
      {WideXmlErrorId::ParsingEmpty, u"Error: empty tag."},
      {WideXmlErrorId::ReadingEndTag, u"Error reading end tag."},
      {WideXmlErrorId::ParsingUnknown, u"Error parsing Unknown."},
      {WideXmlErrorId::ParsingComment, u"Error parsing Comment."},
      {WideXmlErrorId::ParsingDeclaration, u"Error parsing Declaration."},
      {WideXmlErrorId::DocumentEmpty, u"Error document empty."},
  };
  for (const auto& [id, text] : texts) {
    // The id in the message tells which entry failed, since the loop runs through all of them in
    // one test.
    EXPECT_EQ(std::u16string_view(WideXmlErrorText(id)), text) << static_cast<int>(id);
  }
}

TEST(WideXmlReader, AParseReplacesThePreviousTreeAndError) {
  WideXmlDocument document;
  // The missing end tag leaves an error behind, which the next successful parse has to clear.
  ASSERT_FALSE(document.Parse(u"<a>").Succeeded());
  ASSERT_TRUE(document.Parse(u"<b/>").Succeeded());
  EXPECT_FALSE(document.Error());
  EXPECT_EQ(xmltest::Dump(document), "b");
  // This time a tree is already there: if nodes were added instead of replaced, the dump would
  // show b as well as c.
  ASSERT_TRUE(document.Parse(u"<c/>").Succeeded());
  EXPECT_EQ(xmltest::Dump(document), "c");
}

TEST(WideXmlReader, WhitespaceTestCoversTheWideList) {
  // Holds both ends of each run of blanks, such as 0x09 and 0x0D or 0x2000 and 0x200A, along with
  // the single ones.
  const char16_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
                             0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (const char16_t ch : spaces) EXPECT_TRUE(IsWideXmlSpace(ch)) << std::hex << int{ch};
  // Mostly the direct neighbours of the blanks above, so that a range one too wide is caught: 0x08
  // and 0x0E enclose 0x09-0x0D, 0x2027 and 0x202A enclose 0x2028-0x2029. The zero-width space
  // 0x200B and the byte-order mark 0xFEFF do not count as blanks either.
  const char16_t others[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x41, 0x84, 0x86, 0x9F, 0xA1,
                             0x167F, 0x1FFF, 0x200B, 0x2027, 0x202A, 0x205E, 0x2FFF, 0xFEFF};
  for (const char16_t ch : others) EXPECT_FALSE(IsWideXmlSpace(ch)) << std::hex << int{ch};
}

}  // namespace
