// Tree operations of the parser: ownership, copies, lookups, and depth that costs no stack.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "XmlTestSupport.h"
#include "xml/WideXml.h"

namespace {

// Checks how nodes change owner, how they are copied, found and edited, and how very deep trees
// are handled. Most tests parse a short text, change the tree through node pointers and compare
// its dump, where brackets hold attributes, braces hold children and T or C marks a text or a
// comment. A parent owns its children, so removing a node, parsing again or destroying the
// document ends the life of pointers into that tree. A failed parse is recorded here, yet the
// document is still returned.
std::unique_ptr<WideXmlDocument> Parsed(std::u16string_view text) {
  auto document = std::make_unique<WideXmlDocument>();
  EXPECT_TRUE(document->Parse(text).Succeeded());
  return document;
}

TEST(WideXmlTree, InsertEndChildAppendsADeepCopy) {
  auto source = Parsed(u"<a x='1'><b>t</b></a>");
  WideXmlElement target(u"r");
  // The argument is only read and the result points to the new node, which the target owns from
  // here on.
  WideXmlNode* copy = target.InsertEndChild(*source->RootElement());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, source->RootElement());
  source.reset();  // the copy does not depend on the source
  EXPECT_EQ(xmltest::Dump(target), "r{a[x=1]{b{T\"t\"}}}");
  EXPECT_EQ(copy->Parent(), &target);
}

TEST(WideXmlTree, LinkEndChildTakesTheNodeOverFromItsParent) {
  auto document = Parsed(u"<r><a/><b/></r>");
  WideXmlElement* root = document->RootElement();
  WideXmlNode* a = root->FirstChild();
  WideXmlNode* b = a->NextSibling();
  // The node is unlinked from r before it is appended below b, so no removal is needed first:
  // r{a,b} becomes r{b{a}}. Within one document the pointer stays the same.
  EXPECT_EQ(b->LinkEndChild(a), a);
  EXPECT_EQ(xmltest::Dump(*document), "r{b{a}}");
}

// A read document keeps its nodes in memory of its own; a node taken over by another tree must
// outlive the document it was read by (the sanitizer build sees any dangling use).
TEST(WideXmlTree, LinkEndChildFromAnotherReadDocumentMovesACopyThatOutlivesTheSource) {
  auto source = Parsed(u"<r><a x='1'><b>t</b></a><c/></r>");
  WideXmlNode* a = source->RootElement()->FirstChild();
  WideXmlDocument target;
  // After a move between documents the returned pointer is the one to go on with, as it can differ
  // from the argument.
  WideXmlNode* moved = target.LinkEndChild(a);
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a) << "a copy in the target's own memory";
  EXPECT_EQ(xmltest::Dump(*source), "r{c}") << "the original left its tree";
  WideXmlElement detached(u"d");
  // With a gone, the first child of the root is now c. An element without a document takes it over
  // too and must keep it past the reset below.
  WideXmlNode* c = detached.LinkEndChild(source->RootElement()->FirstChild());
  source.reset();
  EXPECT_EQ(xmltest::Dump(target), "a[x=1]{b{T\"t\"}}");
  EXPECT_EQ(xmltest::Dump(detached), "d{c}");
  EXPECT_EQ(c->Parent(), &detached);
}

TEST(WideXmlTree, LinkEndChildMovesBuiltNodesAndNodesOfTheSameDocumentThemselves) {
  auto source = Parsed(u"<r><a/></r>");
  // The parent takes ownership of the node made with new, so the test never deletes it.
  WideXmlNode* built = source->RootElement()->LinkEndChild(new WideXmlElement(u"built"));
  WideXmlDocument target;
  EXPECT_EQ(target.LinkEndChild(built), built) << "no node of it was read";
  WideXmlNode* a = source->RootElement()->FirstChild();
  // Moves a from the root to the top level of its own document, where the dump parts nodes with a
  // blank instead of a comma.
  EXPECT_EQ(source->LinkEndChild(a), a);
  EXPECT_EQ(xmltest::Dump(*source), "r a");
  source.reset();
  EXPECT_EQ(xmltest::Dump(target), "built");
}

TEST(WideXmlTree, ChangedAttributesOfAReadElementAndAddedNodesSurviveEdits) {
  auto document = Parsed(u"<r a='1' b='2'><x/></r>");
  WideXmlElement* root = document->RootElement();
  // The three edits replace, drop and add an attribute on an element that was read; the replaced
  // one keeps its place before the added one.
  root->SetAttribute(u"a", u"changed");
  root->RemoveAttribute(u"b");
  root->SetAttribute(u"c", u"3");
  root->LinkEndChild(new WideXmlText(u"t"));
  EXPECT_TRUE(root->RemoveChild(root->FirstChild()));
  EXPECT_EQ(xmltest::Dump(*document), "r[a=changed,c=3]{T\"t\"}");
  // From this parse on, root points to a deleted element and must not be used.
  ASSERT_TRUE(document->Parse(u"<s/>").Succeeded()) << "a new parse frees all of it";
  EXPECT_EQ(xmltest::Dump(*document), "s");
}

TEST(WideXmlTree, ChangedValuesOfReadNodesKeepTheirAttributesAndNeighbours) {
  auto document = Parsed(u"<r a='1'><x b='2'>text</x><!--c--><y/></r>");
  WideXmlElement* root = document->RootElement();
  root->SetValue(u"renamed");
  WideXmlElement* x = root->FirstChildElement(u"x");
  ASSERT_NE(x, nullptr);
  x->SetValue(x->Attribute(u"b").value());  // a view of the element's own data
  // An empty value does not remove the text node: it stays in the tree and shows as T"" in the
  // dump.
  x->FirstChild()->SetValue(u"");
  // The new value has 14 units where the comment was read with one, so it cannot fit in the old
  // place, and the neighbour y must still follow it.
  root->FirstChild()->NextSibling()->SetValue(u"longer comment");
  EXPECT_EQ(xmltest::Dump(*document), "renamed[a=1]{2[b=2]{T\"\"},C\"longer comment\",y}");
}

// Values of 0xFFFF units and more take the long form of the length; each is read, changed and
// copied whole.
TEST(WideXmlTree, LongValuesKeepEveryUnit) {
  // 0xFFFE is the last length of the short form and 0xFFFF the first of the long one; 0x10000 is
  // the first that 16 bits cannot hold.
  for (const std::size_t length : {std::size_t{0xFFFE}, std::size_t{0xFFFF}, std::size_t{0x10000}, std::size_t{200000}}) {
    std::u16string text(length, u'x');
    // A last unit unlike the others makes a value that is shifted or ends on the wrong unit
    // compare unequal.
    text.back() = u'z';
    const std::u16string source = u"<" + text + u" a='" + text + u"'>" + text + u"<!--" + text + u"--></" + text + u">";
    auto document = Parsed(source);
    const WideXmlElement* root = document->RootElement();
    ASSERT_NE(root, nullptr) << length;
    EXPECT_EQ(std::u16string_view(root->Value()), text) << length;
    EXPECT_EQ(root->Attribute(u"a").value_or(u""), text) << length;
    const WideXmlNode* content = root->FirstChild();
    EXPECT_EQ(std::u16string_view(content->Value()), text) << length;
    EXPECT_EQ(content->Value().c_str()[length], u'\0') << "terminated";
    EXPECT_EQ(std::u16string_view(content->NextSibling()->Value()), text) << length;
    std::unique_ptr<WideXmlNode> copy = root->Clone();
    // Shortening the child's value must leave the long name and attribute of the copied element as
    // they were.
    copy->FirstChild()->SetValue(u"short");
    EXPECT_EQ(std::u16string_view(copy->FirstChild()->Value()), u"short");
    EXPECT_EQ(std::u16string_view(copy->Value()), text) << length;
    EXPECT_EQ(copy->ToElement()->Attribute(u"a").value_or(u""), text) << length;
  }
}

// A node's links reach any other node, however far apart their memory lies: nodes made on
// another thread (another heap) and a document on the stack, linked, unlinked, copied, printed
// and deleted in every order.
TEST(WideXmlTree, NodesOfAnyHeapLinkTogether) {
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(u"<r><a/><b/></r>").Succeeded());
  WideXmlElement* made[3] = {};
  // The elements are named p, q and r. The join ends the thread before the pointers are read, so
  // no lock is needed.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) made[i] = new WideXmlElement(std::u16string(1, static_cast<char16_t>(u'p' + i)));
  }).join();
  WideXmlElement* root = document.RootElement();
  EXPECT_EQ(root->Parent(), &document);
  EXPECT_EQ(root->FirstChild()->Parent(), root);
  ASSERT_EQ(root->LinkEndChild(made[0]), made[0]);
  ASSERT_EQ(made[0]->LinkEndChild(made[1]), made[1]);
  ASSERT_EQ(document.LinkEndChild(made[2]), made[2]);
  made[2]->LinkEndChild(new WideXmlText(u"t"));
  // The second r at the top level is made[2], not the root that was read.
  EXPECT_EQ(xmltest::Dump(document), "r{a,b,p{q}} r{T\"t\"}");
  EXPECT_EQ(made[1]->Parent(), made[0]);
  EXPECT_EQ(root->LastChild(), made[0]);
  EXPECT_EQ(made[2]->Parent(), &document);
  EXPECT_TRUE(root->RemoveChild(root->FirstChild()->NextSibling()));  // b, between a and p
  EXPECT_EQ(root->FirstChild()->NextSibling(), made[0]);
  // Deletes the whole subtree: made[0] hangs below root and made[1] below made[0], so neither may
  // be used after this line.
  EXPECT_TRUE(document.RemoveChild(root));
  EXPECT_EQ(document.FirstChild(), made[2]);
  std::unique_ptr<WideXmlNode> copy = document.Clone();
  EXPECT_EQ(xmltest::Dump(*copy), "r{T\"t\"}");
  document.Clear();
  EXPECT_EQ(document.FirstChild(), nullptr);
  EXPECT_EQ(xmltest::Dump(*copy), "r{T\"t\"}");
}

TEST(WideXmlTree, LinkEndChildRefusesAnAncestorAndADocument) {
  auto document = Parsed(u"<r><a/></r>");
  WideXmlElement* root = document->RootElement();
  // Linking r below its own child, or below itself in the next check, would close a cycle. Both
  // calls return null and leave r where it is, whereas the refused document further down is
  // deleted.
  EXPECT_EQ(root->FirstChild()->LinkEndChild(root), nullptr);
  EXPECT_EQ(root->LinkEndChild(root), nullptr);
  EXPECT_EQ(root->LinkEndChild(new WideXmlDocument()), nullptr);  // deleted, no leak
  EXPECT_EQ(root->InsertEndChild(WideXmlDocument()), nullptr);
  EXPECT_EQ(xmltest::Dump(*document), "r{a}");
}

TEST(WideXmlTree, RemoveChildDeletesOnlyItsOwnChildren) {
  auto document = Parsed(u"<r><a><c/></a><b/></r>");
  WideXmlElement* root = document->RootElement();
  WideXmlNode* grandchild = root->FirstChild()->FirstChild();
  EXPECT_FALSE(root->RemoveChild(grandchild));
  EXPECT_FALSE(root->RemoveChild(nullptr));
  // Takes c along with its parent a, so grandchild dangles from here on.
  EXPECT_TRUE(root->RemoveChild(root->FirstChild()));
  EXPECT_EQ(xmltest::Dump(*document), "r{b}");
  EXPECT_TRUE(root->RemoveChild(root->LastChild()));
  EXPECT_FALSE(root->HasChildren());
}

TEST(WideXmlTree, LookupsCompareCaseSensitively) {
  auto document = Parsed(u"<r><A/>x<a n='1'/><!--a--><a n='2'/></r>");
  WideXmlElement* root = document->RootElement();
  // The lookup goes by value whatever the kind of node: it passes over A and the text x and finds
  // the element with n=1.
  WideXmlNode* first = root->FirstChild(u"a");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->ToElement()->Attribute(u"n"), u"1");
  // The search resumes after the node given and meets the comment, whose value is also "a". The
  // element lookups in the next check skip it and reach n=2.
  EXPECT_EQ(root->IterateChildren(u"a", first)->Type(), WideXmlNodeType::Comment);
  EXPECT_EQ(*root->FirstChildElement(u"a")->NextSiblingElement(u"a")->Attribute(u"n"), u"2");
  EXPECT_EQ(root->FirstChild(u"x")->Type(), WideXmlNodeType::Text);
  EXPECT_EQ(root->FirstChild(u"B"), nullptr);
  // A null previous node starts the walk at the first child.
  EXPECT_EQ(root->IterateChildren(nullptr), root->FirstChild());
  EXPECT_EQ(root->IterateChildren(document.get()), nullptr) << "not a child";
}

TEST(WideXmlTree, SetAttributeReplacesByNameAndKeepsOrder) {
  WideXmlElement element(u"e");
  element.SetAttribute(u"a", u"1");
  element.SetAttribute(u"b", u"2");
  element.SetAttribute(u"a", u"3");
  EXPECT_EQ(xmltest::Dump(element), "e[a=3,b=2]");
  EXPECT_FALSE(element.Attribute(u"A").has_value());
  EXPECT_TRUE(element.RemoveAttribute(u"a"));
  EXPECT_FALSE(element.RemoveAttribute(u"a"));
  EXPECT_EQ(xmltest::Dump(element), "e[b=2]");
}

TEST(WideXmlTree, AttributeValuesMayBeSetFromTheSameElement) {
  WideXmlElement element(u"e");
  element.SetAttribute(u"a", u"short");
  element.SetAttribute(u"b", u"a much longer value than the first");
  element.SetAttribute(u"a", *element.Attribute(u"b"));  // a view into the buffer being changed
  element.SetAttribute(u"c", *element.Attribute(u"a"));
  // Setting an empty value keeps the attribute, in contrast to RemoveAttribute; the fallback
  // "absent" in the last check tells the two apart.
  element.SetAttribute(u"b", u"");
  EXPECT_EQ(xmltest::Dump(element),
            "e[a=a much longer value than the first,b=,c=a much longer value than the first]");
  EXPECT_EQ(element.Attribute(u"b").value_or(u"absent"), u"");
}

TEST(WideXmlTree, CloneCopiesEveryKindOfNode) {
  auto document = Parsed(u"<?xml version='1.0' encoding='x' standalone='yes'?><!--c--><r a='1'>t<!DOCTYPE u><s/></r>");
  std::unique_ptr<WideXmlNode> copy = document->Clone();
  EXPECT_EQ(xmltest::Dump(*copy), xmltest::Dump(*document));
  // The copy is a whole document with its top-level nodes, not just the root element.
  EXPECT_EQ(copy->Type(), WideXmlNodeType::Document);
}

// A million levels: each operation walks the tree without recursion, so none of them may
// exhaust the stack (the sanitizer build shrinks the margin further).
TEST(WideXmlTree, AMillionLevelsParsePrintCopyAndDelete) {
  constexpr int kDepth = 1'000'000;
  std::u16string text;
  // Each level takes 7 units, 3 for the start tag and 4 for the end tag, and the x adds one:
  // 7,000,001 units in all.
  text.reserve(kDepth * 7 + 8);
  for (int i = 0; i < kDepth; ++i) text.append(u"<a>");
  text.append(u"x");
  for (int i = 0; i < kDepth; ++i) text.append(u"</a>");

  auto document = std::make_unique<WideXmlDocument>();
  ASSERT_TRUE(document->Parse(text).Succeeded());

  std::u16string compact;
  document->PrintCompact(compact);
  // The input has no blanks, attributes or empty elements, so the compact form must repeat it unit
  // for unit.
  EXPECT_EQ(compact, text);

  std::unique_ptr<WideXmlNode> copy = document->Clone();
  std::u16string copied;
  copy->PrintCompact(copied);
  EXPECT_EQ(copied, text);

  // Deleting both trees is part of the test, as the destructors too must get through a million
  // levels.
  copy.reset();
  document.reset();
}

// The indented form writes 4·d blanks per level, so its size grows with the square of the
// depth; a few thousand levels show the walk without a quadratic amount of text.
TEST(WideXmlTree, IndentedFormOfADeepChainHasOneLinePerLevel) {
  constexpr int kDepth = 3000;
  std::u16string text;
  // The b in every level gives the innermost a a child as well, so that each a prints a start line
  // and an end line of its own: 3 lines times 3000 levels.
  for (int i = 0; i < kDepth; ++i) text.append(u"<a><b/>");
  for (int i = 0; i < kDepth; ++i) text.append(u"</a>");
  WideXmlDocument document;
  ASSERT_TRUE(document.Parse(text).Succeeded());
  std::u16string indented;
  document.PrintIndented(indented, 0, false);
  std::size_t lines = 0;
  for (const char16_t ch : indented) lines += ch == u'\n' ? 1 : 0;
  EXPECT_EQ(lines, 3u * kDepth - 1 + 1);  // start, child and end line per level; the last "\n"
  // Reading the indented form back must yield no text nodes from its blanks; the compact form then
  // differs from the input only in `<b />`.
  WideXmlDocument reread;
  ASSERT_TRUE(reread.Parse(indented).Succeeded());
  std::u16string compact;
  reread.PrintCompact(compact);
  std::u16string expected;
  for (int i = 0; i < kDepth; ++i) expected.append(u"<a><b />");
  for (int i = 0; i < kDepth; ++i) expected.append(u"</a>");
  EXPECT_EQ(compact, expected);
}

TEST(WideXmlTree, AMillionOpenLevelsFailWithoutCrashing) {
  std::u16string text;
  for (int i = 0; i < 1'000'000; ++i) text.append(u"<a>");
  WideXmlDocument document;
  // The input ends with every element still open, so the error arises at the deepest level and the
  // unfinished chain has to be dropped without exhausting the stack.
  const WideXmlParseResult result = document.Parse(text);
  EXPECT_EQ(result.id, WideXmlErrorId::ReadingElementValue);
  EXPECT_FALSE(document.HasChildren());
}

}  // namespace
