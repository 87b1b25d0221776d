// The printers as rows: input (read, or built where the reader cannot make the tree) -> print.

#include <gtest/gtest.h>

#include <string>

#include "XmlTestSupport.h"
#include "xml/WideXml.h"

namespace {

// Compares the text the printers produce with exact expected strings. Most checks are table rows:
// the input is parsed, the tree printed, and the output compared with the last field, which holds
// the indented form in the second table despite its name. The rule describes the row in failure
// messages. Separate tests cover the encoded file form, which must read back to the same tree, and
// trees or code units given directly instead of parsed.
struct PrintCase {
  const char* rule;
  std::u16string_view input;
  std::u16string_view compact;
};

class PrintsCompactly : public testing::TestWithParam<PrintCase> {};

// The printer sees decoded values, not the input text. An input of &lt; is stored as < and must be
// escaped again, so equal input and output still means both steps ran.
TEST_P(PrintsCompactly, AsTheRulesSay) {
  const PrintCase& row = GetParam();
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(row.input).Succeeded()) << row.rule;
  std::u16string out;
  document.PrintCompact(out);
  EXPECT_EQ(out, row.compact) << row.rule;
}

// The reference rows write &amp; so that the reader stores a literal reference. Input &amp;#x41;
// is stored as &#x41; and, being '&#x', hexadecimal digits and ';', is printed unchanged. If the
// digits or the ';' are missing, the '&' becomes &amp;. A value holding a double quote is put in
// single quotes, and its quotes are escaped as well. Printing a document stops after its first
// element; without one, its nodes are all written.
const PrintCase kCompactCases[] = {
    {"an element without children", u"<a/>", u"<a />"},
    {"attributes after a blank each", u"<a x='1' y=\"2\"/>", u"<a x=\"1\" y=\"2\" />"},
    {"children between start and end tag", u"<a><b/>t</a>", u"<a><b />t</a>"},
    {"the markup characters are escaped", u"<a>&lt;&amp;&gt;&quot;&apos;</a>",
     u"<a>&lt;&amp;&gt;&quot;&apos;</a>"},
    {"a character from 0x80 to 0xFF as a reference", u"<a>caf\u00E9</a>", u"<a>caf&#xE9;</a>"},
    {"0x7F as a reference", u"<a>x\u007Fy</a>", u"<a>x&#x7F;y</a>"},
    {"a character above 0xFF unchanged", u"<a>\u0100\u20AC\u4E2D</a>", u"<a>\u0100\u20AC\u4E2D</a>"},
    {"a decoded control character as a reference", u"<a v=\"&#x09;\"/>", u"<a v=\"&#x09;\" />"},
    {"a stored hexadecimal reference passes through", u"<a>&amp;#x41;</a>", u"<a>&#x41;</a>"},
    {"a stored reference of several digits passes through", u"<a>&amp;#x20AC;</a>", u"<a>&#x20AC;</a>"},
    {"a stored reference without ';' is escaped", u"<a>&amp;#x41xy</a>", u"<a>&amp;#x41xy</a>"},
    {"a stored reference with a non-digit before ';' is escaped", u"<a>&amp;#x1&lt;;</a>",
     u"<a>&amp;#x1&lt;;</a>"},
    {"a stored reference without digits is escaped", u"<a>&amp;#x;&amp;#x;</a>", u"<a>&amp;#x;&amp;#x;</a>"},
    {"an incomplete reference with quotes in a value stays well-formed", u"<a v='bad &amp;#x1\"&lt;'/>",
     u"<a v='bad &amp;#x1&quot;&lt;' />"},
    {"a stored '&#x' too short to be a reference is escaped", u"<a>&amp;#x4</a>",
     u"<a>&amp;#x4</a>"},
    {"a value with a double quote in single quotes", u"<a v='say \"x\"'/>",
     u"<a v='say &quot;x&quot;' />"},
    {"a value with an apostrophe in double quotes", u"<a v=\"it's\"/>", u"<a v=\"it&apos;s\" />"},
    {"a comment with its text encoded", u"<a><!--x<y--></a>", u"<a><!--x&lt;y--></a>"},
    {"an unknown node raw", u"<a><!DOCTYPE &x></a>", u"<a><!DOCTYPE &x></a>"},
    {"a declaration with its non-empty parts", u"<?xml version='1.0' encoding=\"UTF-8\"?><r/>",
     u"<?xml version=\"1.0\" encoding=\"UTF-8\" ?><r />"},
    {"a declaration, root and trailing comment prints up to the root",
     u"<?xml version=\"1.0\"?><r>x</r><!--after--><s/>", u"<?xml version=\"1.0\" ?><r>x</r>"},
    {"top-level nodes before the root are written", u"<!--c--><!DOCTYPE r><r/>",
     u"<!--c--><!DOCTYPE r><r />"},
    {"a document without an element prints all its nodes", u"<!--a--><!--b-->",
     u"<!--a--><!--b-->"},
    {"element names as they are", u"<caf\u00E9/>", u"<caf\u00E9 />"},
    {"attribute names as they are, so that they read back", u"<a caf\u00E9=\"\u00E9\"/>",
     u"<a caf\u00E9=\"&#xE9;\" />"},
};

INSTANTIATE_TEST_SUITE_P(Rules, PrintsCompactly, testing::ValuesIn(kCompactCases),
                         xmltest::RuleName<PrintCase>);

class PrintsIndented : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintsIndented, WithFourBlanksPerLevel) {
  const PrintCase& row = GetParam();
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(row.input).Succeeded()) << row.rule;
  std::u16string out;
  // The arguments are the starting depth and whether values are encoded; false writes them raw.
  document.PrintIndented(out, 0, false);
  EXPECT_EQ(out, row.compact) << row.rule;
}

// A text child never starts a new line, while other children do. In <a>x<b/>y</a> the x follows
// the start tag, b gets its own line, y follows b directly, and the end tag starts a new line. Raw
// values mean the output is not always readable XML, as the row with v="<" shows. Unlike the
// compact form, nodes after the root are printed too.
const PrintCase kIndentedCases[] = {
    {"a childless element", u"<a x='1'/>", u"<a x=\"1\" />\n"},
    {"a single text child on one line", u"<a>t</a>", u"<a>t</a>\n"},
    {"children on their own lines", u"<a><b/><c>t</c></a>", u"<a>\n    <b />\n    <c>t</c>\n</a>\n"},
    {"deeper levels", u"<a><b><c/></b></a>", u"<a>\n    <b>\n        <c />\n    </b>\n</a>\n"},
    {"no line break before a text child", u"<a>x<b/>y</a>", u"<a>x\n    <b />y\n</a>\n"},
    {"values raw", u"<a v=\"&lt;\">&amp;\u00E9</a>", u"<a v=\"<\">&\u00E9</a>\n"},
    {"a comment indented", u"<a><!--c--><b/></a>", u"<a>\n    <!--c-->\n    <b />\n</a>\n"},
    {"every top-level node on its line", u"<?xml version='1.0'?><a/><!--x-->",
     u"<?xml version=\"1.0\" ?>\n<a />\n<!--x-->\n"},
};

INSTANTIATE_TEST_SUITE_P(Rules, PrintsIndented, testing::ValuesIn(kIndentedCases),
                         xmltest::RuleName<PrintCase>);

TEST(WideXmlWriter, FileFormEncodesValuesAndReadsBack) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(u"<a v=\"&lt;&quot;\">x &amp; \u00E9<b/>y</a>").Succeeded());
  std::u16string out;
  document.PrintIndented(out, 0, true);
  EXPECT_EQ(out, u"<a v='&lt;&quot;'>x &amp; &#xE9;\n    <b />y\n</a>\n");
  WideXmlDocument reread;
  ASSERT_TRUE(reread.Parse(out).Succeeded());
  // The printer adds a line break and four blanks after é and a line break after y. The trees are
  // equal only because the reader does not keep them as part of the text.
  EXPECT_EQ(xmltest::Dump(reread), xmltest::Dump(document));
}

// The compact form encodes comment text, turning x<y into x&lt;y, but the file form writes it as
// stored. The inputs hold markup characters, a Latin-1 character and a literal &amp; to show that
// none of them changes on the way.
TEST(WideXmlWriter, FileFormKeepsCommentsRawSoThatTheyReadBack) {
  const std::u16string_view inputs[] = {
      u"<a><!-- x < y & \"z\" --><b/></a>",
      u"<!--caf\u00E9 &amp;--><a/>",
  };
  for (const std::u16string_view input : inputs) {
    WideXmlDocument document;
    ASSERT_TRUE(document.Parse(input).Succeeded());
    std::u16string out;
    document.PrintIndented(out, 0, true);
    WideXmlDocument reread;
    ASSERT_TRUE(reread.Parse(out).Succeeded()) << xmltest::ToUtf8(out);
    EXPECT_EQ(xmltest::Dump(reread), xmltest::Dump(document)) << xmltest::ToUtf8(out);
  }
}

TEST(WideXmlWriter, EmptyTextChildPrintsStartTagThenEndTag) {
  WideXmlElement element(u"a");
  // An empty text node still counts as a child, so the element gets separate start and end tags
  // instead of <a />.
  element.LinkEndChild(new WideXmlText(u""));
  std::u16string compact;
  element.PrintCompact(compact);
  EXPECT_EQ(compact, u"<a></a>");
  std::u16string indented;
  element.PrintIndented(indented, 1, false);
  // Depth 1 gives four blanks in front. An element printed by itself ends without a line break,
  // whereas the document rows above end with one.
  EXPECT_EQ(indented, u"    <a></a>");
}

TEST(WideXmlWriter, EncodesEveryControlAndLatin1UnitAsTwoHexDigits) {
  struct Row {
    char16_t unit;
    std::u16string_view printed;
  };
  // The rows sit on both sides of the limits: 0x1F and 0x20, 0x7E and 0x7F, 0xFF and 0x100. Small
  // values keep a leading zero, so 0x01 gives &#x01;.
  const Row rows[] = {{0x00, u"&#x00;"}, {0x01, u"&#x01;"}, {0x0A, u"&#x0A;"}, {0x1F, u"&#x1F;"},
                      {0x20, u" "},      {0x7E, u"~"},      {0x7F, u"&#x7F;"}, {0x80, u"&#x80;"},
                      {0xE9, u"&#xE9;"}, {0xFF, u"&#xFF;"}, {0x100, u"\u0100"}, {0xFFFF, u"\uFFFF"}};
  for (const Row& row : rows) {
    std::u16string out;
    // The length is passed explicitly because unit 0x00 would otherwise read as the end of the
    // string.
    AppendWideXmlEncoded(out, std::u16string_view(&row.unit, 1));
    EXPECT_EQ(out, row.printed) << std::hex << int{row.unit};
  }
}

TEST(WideXmlWriter, DeclarationBuiltWithAllPartsPrintsThemInOrder) {
  WideXmlDocument document;
  // The document takes over both nodes. The declaration has to be linked first, since the print
  // follows link order and stops after the root.
  document.LinkEndChild(new WideXmlDeclaration(u"1.0", u"UTF-8", u"no"));
  document.LinkEndChild(new WideXmlElement(u"r"));
  std::u16string out;
  document.PrintCompact(out);
  EXPECT_EQ(out, u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><r />");
}

}  // namespace
