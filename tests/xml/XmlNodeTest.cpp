// The node handles: binding and ownership, navigation, node lists, SelectNodes, editing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/XmlDocument.h"
#include "xml/XmlNodeList.h"
#include "xml/XmlNodes.h"

namespace {

// Runs the node handles over small documents and compares handle classes, values and printed text.
// The fixture's document owns the parsed tree, while root and the handles reached by navigation
// are views that hold only as long as their nodes exist. Clone is the exception: its handle owns a
// separate tree. The binding and attribute tests need no loaded document and work on bare handles
// or hand-made parser nodes.
std::u16string Text(const TStringEx& text) { return text.c_str(); }

// A null node reads as the empty string, so a missing node gives a failed comparison instead of a
// crash.
std::u16string ValueOf(const TXmlNode* node) {
  TStringEx value;
  if (node != nullptr) node->GetValue(value);
  return Text(value);
}

// The values of a list in order, read with the usual GetNext loop.
std::vector<std::u16string> Values(TXmlNodeList& list) {
  std::vector<std::u16string> values;
  // Rewinds first, so the result does not depend on where earlier calls left the cursor;
  // afterwards the cursor is past the end.
  list.Reset();
  while (std::unique_ptr<TXmlNode> item = list.GetNext()) values.push_back(ValueOf(item.get()));
  return values;
}

class XmlNodeFixture : public testing::Test {
 protected:
  // The order matters: an unbound document refuses to load, and the root exists only after
  // parsing. A failed ASSERT leaves Load but not the calling test, which runs on with the failure
  // recorded.
  void Load(const WCHAR* text) {
    ASSERT_TRUE(document.Create(false));
    ASSERT_TRUE(document.LoadFromString(text));
    ASSERT_TRUE(document.GetRootElement(root));
  }
  // Declared before root, so it is destroyed after it: the view goes before the tree it points
  // into.
  TXmlDocument document;
  TXmlElement root;
};

// --- binding -------------------------------------------------------------------------------

TEST(XmlNodeBinding, UnboundHandlesAnswerFalseNullAndEmpty) {
  TXmlElement element;
  TXmlNodeList list;
  // Starts filled, so the later check proves that GetValue empties its output rather than leaving
  // it untouched.
  TStringEx out(u"old");
  EXPECT_FALSE(element.IsBound());
  // 0 is also the type number of a document, so only IsBound tells an unbound handle from a bound
  // document.
  EXPECT_EQ(element.GetType(), 0);
  EXPECT_EQ(element.GetFirstChild(), nullptr);
  EXPECT_EQ(element.GetParent(), nullptr);
  EXPECT_EQ(element.Clone(), nullptr);
  EXPECT_FALSE(element.GetChildren(list));
  EXPECT_FALSE(element.SelectNodes(u"a", list));
  EXPECT_FALSE(element.SetValue(u"x"));
  EXPECT_FALSE(element.GetAttribute(u"a", out));
  element.GetValue(out);
  EXPECT_TRUE(out.IsEmpty());
  element.ToString(out);
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(element.IsElement());
}

TEST(XmlNodeBinding, EachClassAcceptsOnlyItsType) {
  struct Row {
    std::unique_ptr<TXmlNode> handle;
    // The one node type number the class takes, or -1 for the base class, which takes all of 0 to
    // 5.
    int accepted;
  };
  Row rows[7];
  rows[0] = {std::make_unique<TXmlDocument>(), 0};
  rows[1] = {std::make_unique<TXmlElement>(), 1};
  rows[2] = {std::make_unique<TXmlComment>(), 2};
  rows[3] = {std::make_unique<TXmlUnknown>(), 3};
  rows[4] = {std::make_unique<TXmlText>(), 4};
  rows[5] = {std::make_unique<TXmlDeclaration>(), 5};
  rows[6] = {std::make_unique<TXmlNode>(), -1};
  for (const Row& row : rows) {
    for (int type = 0; type <= 5; ++type) {
      EXPECT_EQ(row.handle->AcceptsType(type), row.accepted < 0 || row.accepted == type)
          << "class of type " << row.accepted << ", node type " << type;
    }
  }
}

// The sanitizer build's leak check sees a node that an owning handle failed to delete.
TEST(XmlNodeBinding, AnOwningHandleDeletesItsNodeOnReleaseRebindAndRefusal) {
  TXmlElement element;
  ASSERT_TRUE(element.Bind(new WideXmlElement(u"a"), true));
  EXPECT_TRUE(element.OwnsNode());
  ASSERT_TRUE(element.Bind(new WideXmlElement(u"b"), true));  // deletes a
  TStringEx value;
  element.GetValue(value);
  EXPECT_EQ(Text(value), u"b");
  element.Release();  // deletes b
  EXPECT_FALSE(element.IsBound());
  EXPECT_FALSE(element.OwnsNode());
  EXPECT_FALSE(element.Bind(new WideXmlText(u"t"), true)) << "refused, and deleted";
  EXPECT_FALSE(element.Bind(nullptr, false));
  ASSERT_TRUE(element.Bind(new WideXmlElement(u"c"), true));
  // Detach hands the node and the duty to delete it to the caller, hence the explicit delete
  // below.
  WideXmlNode* detached = element.Detach();
  EXPECT_FALSE(element.IsBound());
  delete detached;
}

TEST_F(XmlNodeFixture, NavigationReturnsHandlesOfTheMatchingClass) {
  Load(u"<?xml version='1.0'?><r><!--c-->t<!DOCTYPE u><e/></r>");
  std::unique_ptr<TXmlNode> first = document.GetFirstChild();
  ASSERT_NE(first, nullptr);
  // Navigation returns base class pointers, so the dynamic_cast is what shows which handle class
  // was made for the node.
  EXPECT_NE(dynamic_cast<TXmlDeclaration*>(first.get()), nullptr);
  EXPECT_NE(dynamic_cast<TXmlElement*>(first->GetNextSibling().get()), nullptr);
  std::unique_ptr<TXmlNode> child = root.GetFirstChild();
  EXPECT_NE(dynamic_cast<TXmlComment*>(child.get()), nullptr);
  // Asks the parent for the node after a given child; the steps below ask the child itself for its
  // sibling. Both walk the same order.
  child = root.GetNextChild(*child);
  EXPECT_NE(dynamic_cast<TXmlText*>(child.get()), nullptr);
  child = child->GetNextSibling();
  EXPECT_NE(dynamic_cast<TXmlUnknown*>(child.get()), nullptr);
  EXPECT_TRUE(child->IsUnknown());
  child = child->GetNextSibling();
  EXPECT_TRUE(child->IsElement());
  EXPECT_EQ(child->GetNextSibling(), nullptr);
  EXPECT_NE(dynamic_cast<TXmlDocument*>(root.GetParent().get()), nullptr);
  EXPECT_FALSE(child->OwnsNode());
}

TEST_F(XmlNodeFixture, FindChildAndGetNextChildNamedCompareValuesExactly) {
  // The element A differs from a in case only and must be passed over. The walk therefore goes
  // from the first a to the text a, then to the a with n='2', then to null.
  Load(u"<r><a n='1'/><A/>a<a n='2'/></r>");
  std::unique_ptr<TXmlNode> a = root.FindChild(u"a");
  ASSERT_NE(a, nullptr);
  std::unique_ptr<TXmlNode> next = root.GetNextChildNamed(u"a", *a);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->IsText()) << "the text 'a' is a child whose value is a";
  next = root.GetNextChildNamed(u"a", *next);
  ASSERT_NE(next, nullptr);
  TStringEx n;
  // The cast is valid because the text match has already been passed: the remaining match is an
  // element.
  static_cast<TXmlElement&>(*next).GetAttribute(u"n", n);
  EXPECT_EQ(Text(n), u"2");
  EXPECT_EQ(root.GetNextChildNamed(u"a", *next), nullptr);
  EXPECT_EQ(root.FindChild(u"b"), nullptr);
}

TEST_F(XmlNodeFixture, CloneOwnsAnIndependentDeepCopy) {
  Load(u"<r><a x='1'>t</a></r>");
  std::unique_ptr<TXmlNode> copy = root.Clone();
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->OwnsNode());
  EXPECT_NE(copy->GetNode(), root.GetNode());
  document.Release();  // the copy outlives the tree
  TStringEx out;
  copy->ToString(out);
  EXPECT_EQ(Text(out), u"<r><a x=\"1\">t</a></r>");
}

// --- lists ---------------------------------------------------------------------------------

TEST_F(XmlNodeFixture, ListFillingOperationsGiveTheirNodesInOrder) {
  Load(u"<r><a><b/><c>t</c></a><b/><a/></r>");
  TXmlNodeList list;
  ASSERT_TRUE(root.GetChildren(list));
  EXPECT_EQ(Values(list), (std::vector<std::u16string>{u"a", u"b", u"a"}));
  ASSERT_TRUE(root.GetChildrenNamed(u"a", list));
  EXPECT_EQ(list.Size(), 2);
  ASSERT_TRUE(root.GetDescendants(list));
  // Children come before their parent. Inside the first a that gives b, then t ahead of its c,
  // then a itself; the starting element r is included and comes last.
  EXPECT_EQ(Values(list), (std::vector<std::u16string>{u"b", u"t", u"c", u"a", u"b", u"a", u"r"}));
  ASSERT_TRUE(root.GetDescendantsNamed(u"b", list));
  // One b lies inside the first a and the other directly below r, so the search covers all depths.
  EXPECT_EQ(list.Size(), 2);
  ASSERT_TRUE(root.GetChildrenNamed(u"none", list));
  EXPECT_EQ(list.Size(), 0) << "found nothing, still true";
}

TEST_F(XmlNodeFixture, ListOperationsClearTheListAndResetTheCursor) {
  Load(u"<r><a/><b/></r>");
  TXmlNodeList list;
  root.GetChildren(list);
  // Moves the cursor off its start, so that the -1 below shows that refilling the list rewinds it.
  list.GetNext();
  root.GetChildrenNamed(u"b", list);
  EXPECT_EQ(list.GetCursor(), -1);
  EXPECT_EQ(Values(list), (std::vector<std::u16string>{u"b"}));
}

struct SelectCase {
  const WCHAR* path;
  std::vector<std::u16string> values;
};

TEST_F(XmlNodeFixture, SelectNodesFollowsThePathSegments) {
  Load(u"<r><A><B>1</B><B>2</B></A><C/><A><B>3</B><B>4</B></A></r>");
  // Each segment is compared with node values, case included, and both slashes separate. A/B goes
  // from two A elements to their four B elements; a further segment 3 keeps the single text child
  // whose value is 3.
  const SelectCase cases[] = {
      {u"A/B", {u"B", u"B", u"B", u"B"}},
      {u"A\\B", {u"B", u"B", u"B", u"B"}},
      {u"./*", {u"A", u"C", u"A"}},
      {u".\\*", {u"A", u"C", u"A"}},
      {u"A", {u"A", u"A"}},
      {u"A/B/3", {u"3"}},
      {u"C/B", {}},
      {u"a/b", {}},
      {u"", {}},
  };
  for (const SelectCase& row : cases) {
    TXmlNodeList list;
    // SelectNodes returns true only if it found something, unlike GetChildrenNamed, which returns
    // true for an empty result as well.
    EXPECT_EQ(root.SelectNodes(row.path, list), !row.values.empty()) << "path #" << (&row - cases);
    EXPECT_EQ(Values(list), row.values);
  }
}

TEST_F(XmlNodeFixture, NodeListCursorWalksGetItemAndAssign) {
  Load(u"<r><a/><b/><c/></r>");
  TXmlNodeList list;
  root.GetChildren(list);
  EXPECT_EQ(ValueOf(list.GetItem(1).get()), u"b");
  EXPECT_EQ(list.GetCursor(), 1);
  // GetItem(1) moved the cursor to 1, so the next step gives index 2.
  EXPECT_EQ(ValueOf(list.GetNext().get()), u"c");
  EXPECT_EQ(list.GetNext(), nullptr);
  EXPECT_EQ(list.GetNext(), nullptr) << "stays past the end";
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  // The walk had run past the end, yet it starts again at a: the failed GetItem calls left the
  // cursor before the first node.
  EXPECT_EQ(ValueOf(list.GetNext().get()), u"a");

  TXmlNodeList copy;
  copy.Assign(list);
  // The source's cursor stands on its first node by now, so -1 shows that Assign copies the nodes
  // but not the position.
  EXPECT_EQ(copy.GetCursor(), -1);
  EXPECT_EQ(Values(copy), (std::vector<std::u16string>{u"a", u"b", u"c"}));
  copy.Add(root);
  EXPECT_EQ(copy.Size(), 4);
  copy.Clear();
  EXPECT_EQ(copy.Size(), 0);
  // The copy has its own storage, so adding to it and clearing it leave the source at three nodes.
  EXPECT_EQ(list.Size(), 3);
}

// --- editing -------------------------------------------------------------------------------

TEST_F(XmlNodeFixture, AppendChildInsertsACopyAndRebindsTheChildToIt) {
  Load(u"<r/>");
  TXmlElement child;
  ASSERT_TRUE(child.AddElement(u"c", root));
  EXPECT_FALSE(child.OwnsNode()) << "bound to the inserted copy";
  EXPECT_EQ(child.GetParent()->GetNode(), root.GetNode());
  TXmlText text;
  // Shows why the rebinding matters: the text reaches the printed document only because child now
  // stands for the copy inside the tree.
  ASSERT_TRUE(text.AddText(u"x<y", child));
  TXmlComment comment;
  ASSERT_TRUE(comment.AddChild(2, u"ignored", root));
  // 3 and every number that names no node type make an empty unknown node.
  for (const int type : {3, 9, -1}) {
    TXmlUnknown unknown;
    ASSERT_TRUE(unknown.AddChild(type, nullptr, root)) << type;
  }
  TStringEx out;
  document.ToString(out);
  // The comment prints empty because AddChild did not use the text given for type 2, and each of
  // the three unknown nodes prints as <>.
  EXPECT_EQ(Text(out), u"<r><c>x&lt;y</c><!----><><><></r>");
}

TEST_F(XmlNodeFixture, AppendChildRefusesUnboundSidesAndADocument) {
  Load(u"<r/>");
  TXmlElement unbound;
  EXPECT_FALSE(root.AppendChild(unbound));
  EXPECT_FALSE(unbound.AppendChild(root));
  TXmlDocument other;
  // Type 0 makes a document, which cannot be a child, so the append fails after the handle has
  // been bound to its new node.
  EXPECT_FALSE(other.AddChild(0, nullptr, root));
  EXPECT_TRUE(other.IsBound()) << "the new document stays with its handle";
  EXPECT_TRUE(other.OwnsNode());
}

TEST_F(XmlNodeFixture, AppendingAnOwnedTreeIntoItselfIsRefused) {
  Load(u"<r><a/></r>");
  std::unique_ptr<TXmlNode> copy = root.Clone();
  std::unique_ptr<TXmlNode> inside = copy->GetFirstChild();
  // inside is a view into the tree that copy owns, so this append would place a tree below itself.
  EXPECT_FALSE(inside->AppendChild(*copy));
  EXPECT_TRUE(copy->OwnsNode());
}

TEST_F(XmlNodeFixture, RemoveChildDeletesAChildOnly) {
  Load(u"<r><a><b/></a><c/></r>");
  std::unique_ptr<TXmlNode> a = root.GetFirstChild();
  std::unique_ptr<TXmlNode> b = a->GetFirstChild();
  EXPECT_FALSE(root.RemoveChild(*b)) << "a grandchild";
  // The subtree goes with the child, so the handle b must not be used after this line.
  EXPECT_TRUE(root.RemoveChild(*a));
  TStringEx out;
  root.ToString(out);
  EXPECT_EQ(Text(out), u"<r><c /></r>");
  TXmlElement unbound;
  EXPECT_FALSE(root.RemoveChild(unbound));
}

TEST_F(XmlNodeFixture, SetValueRenamesAndRewritesText) {
  Load(u"<r>old</r>");
  ASSERT_TRUE(root.SetValue(u"s"));
  std::unique_ptr<TXmlNode> text = root.GetFirstChild();
  ASSERT_TRUE(text->SetValue(u"new"));
  TStringEx out;
  document.ToString(out);
  EXPECT_EQ(Text(out), u"<s>new</s>");
}

TEST_F(XmlNodeFixture, GetInnerTextJoinsTheIndentedChildren) {
  Load(u"<r><a><b/></a>t<!--c--></r>");
  TStringEx out;
  root.GetInnerText(out);
  // Each child is printed from depth 0 and the pieces are joined by line feeds, so t gets its own
  // line. In Print below, the text follows </a> directly.
  EXPECT_EQ(Text(out), u"<a>\n    <b />\n</a>\nt\n<!--c-->");
  TStringEx printed;
  root.Print(printed, 1);
  // Depth 1 shifts the whole output by four blanks, and each level below adds four more.
  EXPECT_EQ(Text(printed), u"    <r>\n        <a>\n            <b />\n        </a>t\n        <!--c-->\n    </r>");
}

TEST_F(XmlNodeFixture, EveryHandleClassPrintsItsNodeIndented) {
  Load(u"<?xml version='1.0'?><r><!--c-->t<!DOCTYPE u></r>");
  std::vector<std::u16string> printed;
  for (std::unique_ptr<TXmlNode> node = document.GetFirstChild(); node != nullptr;
       node = node->GetNextSibling()) {
    TStringEx out;
    node->Print(out, 1);
    printed.push_back(Text(out));
  }
  for (std::unique_ptr<TXmlNode> node = root.GetFirstChild(); node != nullptr;
       node = node->GetNextSibling()) {
    TStringEx out;
    node->Print(out, 1);
    printed.push_back(Text(out));
  }
  // At depth 1 the element, the comment and the unknown node are indented by four blanks; the
  // declaration and the text ignore the depth.
  EXPECT_EQ(printed, (std::vector<std::u16string>{
                         u"<?xml version=\"1.0\" ?>",
                         u"    <r>\n        <!--c-->t\n        <!DOCTYPE u>\n    </r>",
                         u"    <!--c-->",
                         u"t",
                         u"    <!DOCTYPE u>",
                     }));
  TStringEx whole;
  document.Print(whole, 0);
  // Printing the document ends each top-level node with a line feed, which the single nodes above
  // do not have.
  EXPECT_EQ(Text(whole), u"<?xml version=\"1.0\" ?>\n<r>\n    <!--c-->t\n    <!DOCTYPE u>\n</r>\n");
}

TEST(XmlAttributeView, PrintsNameAndQuotedValueRaw) {
  const WideXmlAttribute plain{u"n", u"a<b"};
  const WideXmlAttribute quoted{u"q", u"say \"x\""};
  TStringEx out;
  TXmlAttribute(plain).Print(out);
  out += u" ";
  TXmlAttribute(quoted).Print(out);
  // The value goes out unescaped. Double quotes are the default, and single quotes are used when
  // the value itself contains a double quote.
  EXPECT_EQ(Text(out), u"n=\"a<b\" q='say \"x\"'");
  TStringEx name;
  TXmlAttribute().GetName(name);
  EXPECT_TRUE(name.IsEmpty());
}

}  // namespace
