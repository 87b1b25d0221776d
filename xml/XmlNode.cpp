#include "xml/XmlNode.h"

#include <vector>

#include "xml/XmlDocument.h"
#include "xml/XmlElement.h"
#include "xml/XmlNodeList.h"
#include "xml/XmlNodes.h"
#include "xml/XmlStrings.h"

using xmlstrings::View;

TXmlNode::~TXmlNode() {
  if (owns != 0) WideXmlNode::Destroy(node);
}

void TXmlNode::Release() {
  // A view never deletes: the node belongs to its tree.
  if (owns != 0) WideXmlNode::Destroy(node);
  node = nullptr;
  owns = 0;
}

void TXmlNode::Print(TStringEx& out, int depth) const {
  if (node == nullptr) return;
  std::u16string text;
  node->PrintIndented(text, depth, false);
  xmlstrings::Append(out, text);
}

bool TXmlNode::AcceptsType(int) const { return true; }

void TXmlNode::PrintIfType(TStringEx& out, int depth, WideXmlNodeType type) const {
  if (node == nullptr || node->Type() != type) return;
  TXmlNode::Print(out, depth);
}

bool TXmlNode::Bind(WideXmlNode* target, bool takeOwnership) {
  if (target == node) {
    // Binding again to the same node keeps it; ownership can be gained here but never dropped,
    // so that an owned node cannot be left without an owner.
    if (target != nullptr && takeOwnership) owns = 1;
    return target != nullptr;
  }
  // Released before the checks, so a null or refused target leaves the handle unbound, not on its
  // former node.
  Release();
  if (target == nullptr) return false;
  if (!AcceptsType(target->TypeNumber())) {
    // The caller has handed over ownership, so a refused node is deleted here or it would leak; a
    // refused view is left alone.
    if (takeOwnership) WideXmlNode::Destroy(target);
    return false;
  }
  node = target;
  owns = takeOwnership ? 1 : 0;
  return true;
}

// Returns the node whether it was owned or only viewed, so a caller that means to delete it must
// ask OwnsNode first.
WideXmlNode* TXmlNode::Detach() {
  WideXmlNode* detached = node;
  node = nullptr;
  owns = 0;
  return detached;
}

std::unique_ptr<TXmlNode> TXmlNode::MakeHandle(WideXmlNode* target) {
  if (target == nullptr) return nullptr;
  std::unique_ptr<TXmlNode> handle;
  // There is no default case: a node type added without a case would leave `handle` null for the
  // Bind call below.
  switch (target->Type()) {
    case WideXmlNodeType::Document: handle = std::make_unique<TXmlDocument>(); break;
    case WideXmlNodeType::Element: handle = std::make_unique<TXmlElement>(); break;
    case WideXmlNodeType::Comment: handle = std::make_unique<TXmlComment>(); break;
    case WideXmlNodeType::Unknown: handle = std::make_unique<TXmlUnknown>(); break;
    case WideXmlNodeType::Text: handle = std::make_unique<TXmlText>(); break;
    case WideXmlNodeType::Declaration: handle = std::make_unique<TXmlDeclaration>(); break;
  }
  handle->Bind(target, false);
  return handle;
}

// --- navigation ----------------------------------------------------------------------------

std::unique_ptr<TXmlNode> TXmlNode::GetFirstChild() const {
  return node == nullptr ? nullptr : MakeHandle(node->FirstChild());
}

std::unique_ptr<TXmlNode> TXmlNode::GetNextSibling() const {
  return node == nullptr ? nullptr : MakeHandle(node->NextSibling());
}

std::unique_ptr<TXmlNode> TXmlNode::GetParent() const {
  return node == nullptr ? nullptr : MakeHandle(node->Parent());
}

std::unique_ptr<TXmlNode> TXmlNode::FindChild(const WCHAR* name) const {
  return node == nullptr ? nullptr : MakeHandle(node->FirstChild(View(name)));
}

std::unique_ptr<TXmlNode> TXmlNode::GetNextChild(const TXmlNode& previous) const {
  // An unbound `previous` gives null and not the first child, so a loop starts with GetFirstChild.
  if (node == nullptr || previous.node == nullptr) return nullptr;
  return MakeHandle(node->IterateChildren(previous.node));
}

std::unique_ptr<TXmlNode> TXmlNode::GetNextChildNamed(const WCHAR* name,
                                                      const TXmlNode& previous) const {
  if (node == nullptr || previous.node == nullptr) return nullptr;
  return MakeHandle(node->IterateChildren(View(name), previous.node));
}

std::unique_ptr<TXmlNode> TXmlNode::Clone() const {
  if (node == nullptr) return nullptr;
  // This first binding, to the original, only selects the class; being a view, it is dropped
  // without deleting anything when Bind takes the copy.
  std::unique_ptr<TXmlNode> handle = MakeHandle(node);
  handle->Bind(node->Clone().release(), true);
  return handle;
}

// --- lists ---------------------------------------------------------------------------------

bool TXmlNode::GetChildren(TXmlNodeList& list) const {
  // Clear also puts the cursor at -1, so GetNext on the refilled list starts at its first item.
  list.Clear();
  if (node == nullptr) return false;
  for (WideXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    list.AddNode(child);
  }
  return true;
}

bool TXmlNode::GetChildrenNamed(const WCHAR* name, TXmlNodeList& list) const {
  list.Clear();
  if (node == nullptr) return false;
  const std::u16string_view wanted = View(name);
  for (WideXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    if (child->Value() == wanted) list.AddNode(child);
  }
  return true;
}

namespace {

// Post-order walk of the subtree of `root` (root last), without recursion: descend to the
// deepest first child, then visit on the way back up before moving to the next sibling.
template <typename Visit>
void ForEachPostOrder(WideXmlNode* root, Visit visit) {
  // With a root r holding a and d, and a holding b and c, the visits run b, c, a, d, r. The step
  // after a visit reads the visited node's links, so `visit` must not delete it.
  WideXmlNode* current = root;
  while (current->FirstChild() != nullptr) current = current->FirstChild();
  for (;;) {
    visit(current);
    // Tested before the sibling step, otherwise a root with siblings would let the walk leave its
    // subtree.
    if (current == root) return;
    if (current->NextSibling() != nullptr) {
      current = current->NextSibling();
      while (current->FirstChild() != nullptr) current = current->FirstChild();
    } else {
      current = current->Parent();
    }
  }
}

}  // namespace

bool TXmlNode::GetDescendants(TXmlNodeList& list) const {
  list.Clear();
  if (node == nullptr) return false;
  ForEachPostOrder(node, [&list](WideXmlNode* each) { list.AddNode(each); });
  return true;
}

bool TXmlNode::GetDescendantsNamed(const WCHAR* name, TXmlNodeList& list) const {
  list.Clear();
  if (node == nullptr) return false;
  const std::u16string_view wanted = View(name);
  ForEachPostOrder(node, [&list, wanted](WideXmlNode* each) {
    if (each->Value() == wanted) list.AddNode(each);
  });
  return true;
}

bool TXmlNode::SelectNodes(const WCHAR* path, TXmlNodeList& list) const {
  list.Clear();
  if (node == nullptr) return false;
  // Segments between separators; empty segments count (a doubled separator names "").
  std::vector<std::u16string_view> segments;
  const std::u16string_view text = View(path);
  std::size_t start = 0;
  // `i` runs up to text.size() inclusive so that the last segment is stored as well: "a/b" gives
  // "a" at i = 1 and "b" at i = 3. An empty or null path gives one empty segment, and a leading
  // separator puts an empty one first.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u'/' || text[i] == u'\\') {
      segments.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (segments.size() == 2 && segments[0] == u"." && segments[1] == u"*") {
    GetChildren(list);
    return list.Size() > 0;
  }
  // Each pass replaces the working set by the matching children of all its nodes. For "a/b" it
  // goes from the node itself to its children a, then to their children b.
  std::vector<WideXmlNode*> working{node};
  for (const std::u16string_view segment : segments) {
    std::vector<WideXmlNode*> nextSet;
    for (WideXmlNode* each : working) {
      for (WideXmlNode* child = each->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (child->Value() == segment) nextSet.push_back(child);
      }
    }
    working.swap(nextSet);
    if (working.empty()) break;
  }
  for (WideXmlNode* each : working) list.AddNode(each);
  return list.Size() > 0;
}

// --- value, type, editing ------------------------------------------------------------------

void TXmlNode::GetValue(TStringEx& out) const {
  if (node == nullptr) {
    out.Empty();
    return;
  }
  xmlstrings::Assign(out, node->Value());
}

bool TXmlNode::SetValue(const WCHAR* text) {
  if (node == nullptr) return false;
  node->SetValue(View(text));
  return true;
}

// An unbound handle also reports 0, the number of a document, so IsBound or IsDocument has to tell
// the two apart.
int TXmlNode::GetType() const { return node == nullptr ? 0 : node->TypeNumber(); }
bool TXmlNode::IsDocument() const { return node != nullptr && node->Type() == WideXmlNodeType::Document; }
bool TXmlNode::IsElement() const { return node != nullptr && node->Type() == WideXmlNodeType::Element; }
bool TXmlNode::IsComment() const { return node != nullptr && node->Type() == WideXmlNodeType::Comment; }
bool TXmlNode::IsUnknown() const { return node != nullptr && node->Type() == WideXmlNodeType::Unknown; }
bool TXmlNode::IsText() const { return node != nullptr && node->Type() == WideXmlNodeType::Text; }
bool TXmlNode::IsDeclaration() const {
  return node != nullptr && node->Type() == WideXmlNodeType::Declaration;
}

bool TXmlNode::AppendChild(TXmlNode& child) {
  if (node == nullptr || child.node == nullptr) return false;
  // Re-binding `child` deletes a node it owns; the copy must not be placed inside that node.
  if (child.owns != 0) {
    // The walk starts at the parent node itself, so appending an owned node to itself is refused
    // as well as appending it to a descendant.
    for (const WideXmlNode* up = node; up != nullptr; up = up->Parent()) {
      if (up == child.node) return false;
    }
  }
  // The copy is made before the Bind below deletes an owned original. When the insertion fails,
  // `child` keeps its node and its ownership.
  WideXmlNode* inserted = node->InsertEndChild(*child.node);
  if (inserted == nullptr) return false;
  child.Bind(inserted, false);
  return true;
}

bool TXmlNode::AddChild(int type, const WCHAR* value, TXmlNode& parent) {
  // A number that names no node type makes an unknown node, as 3 does.
  const WideXmlNodeType kind = type >= static_cast<int>(WideXmlNodeType::Document) &&
                                       type <= static_cast<int>(WideXmlNodeType::Declaration)
                                   ? static_cast<WideXmlNodeType>(type)
                                   : WideXmlNodeType::Unknown;
  WideXmlNode* created = nullptr;
  switch (kind) {
    case WideXmlNodeType::Document: created = new WideXmlDocument(); break;
    case WideXmlNodeType::Element: created = new WideXmlElement(View(value)); break;
    case WideXmlNodeType::Comment: created = new WideXmlComment(); break;
    case WideXmlNodeType::Unknown: created = new WideXmlUnknown(); break;
    case WideXmlNodeType::Text: created = new WideXmlText(View(value)); break;
    case WideXmlNodeType::Declaration: created = new WideXmlDeclaration(); break;
  }
  if (!Bind(created, true)) return false;
  return parent.AppendChild(*this);
}

bool TXmlNode::AddElement(const WCHAR* name, TXmlNode& parent) { return AddChild(1, name, parent); }
bool TXmlNode::AddText(const WCHAR* text, TXmlNode& parent) { return AddChild(4, text, parent); }

bool TXmlNode::RemoveChild(const TXmlNode& child) {
  if (node == nullptr || child.node == nullptr) return false;
  if (child.owns != 0) return false;  // an owned node is in no tree of ours
  return node->RemoveChild(child.node);
}

void TXmlNode::ToString(TStringEx& out) const {
  if (node == nullptr) {
    out.Empty();
    return;
  }
  std::u16string text;
  node->PrintCompact(text);
  xmlstrings::Assign(out, text);
}

void TXmlNode::GetInnerText(TStringEx& out) const {
  out.Empty();
  if (node == nullptr) return;
  std::u16string text;
  for (WideXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
    // The separator goes before each child but the first, so none trails the last one.
    if (child != node->FirstChild()) text.push_back(u'\n');
    child->PrintIndented(text, 0, false);
  }
  xmlstrings::Assign(out, text);
}

// --- attribute view ------------------------------------------------------------------------

void TXmlAttribute::GetName(TStringEx& out) const {
  if (!bound) {
    out.Empty();
    return;
  }
  xmlstrings::Assign(out, attribute.name);
}

void TXmlAttribute::GetValue(TStringEx& out) const {
  if (!bound) {
    out.Empty();
    return;
  }
  xmlstrings::Assign(out, attribute.value);
}

void TXmlAttribute::Print(TStringEx& out) const {
  if (!bound) return;
  const char16_t* quote = attribute.value.find(u'"') == std::u16string_view::npos ? u"\"" : u"'";
  xmlstrings::Append(out, attribute.name);
  out += u"=";
  out += quote;
  xmlstrings::Append(out, attribute.value);
  out += quote;
}
