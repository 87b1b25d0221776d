/*
 * Keeps views of tree nodes in insertion order and walks them with one cursor that GetItem and
 * GetNext share.
 */
#include "xml/XmlNodeList.h"

TXmlNodeList::~TXmlNodeList() = default;

void TXmlNodeList::Clear() {
  items.clear();
  cursor = -1;
}

void TXmlNodeList::Add(const TXmlNode& node) { AddNode(node.GetNode()); }

void TXmlNodeList::AddNode(WideXmlNode* node) {
  if (node == nullptr) return;
  items.push_back(std::shared_ptr<TXmlNode>(TXmlNode::MakeHandle(node)));
}

std::unique_ptr<TXmlNode> TXmlNodeList::GetItem(int index) {
  // Set even when `index` is out of range, so the next GetNext continues from there.
  cursor = index;
  if (index < 0 || index >= Size()) return nullptr;
  return TXmlNode::MakeHandle(items[static_cast<std::size_t>(index)]->GetNode());
}

std::unique_ptr<TXmlNode> TXmlNodeList::GetNext() {
  // The cursor stops one past the end so that repeated calls keep returning null.
  if (cursor < Size()) ++cursor;
  return GetItem(cursor);
}

void TXmlNodeList::Assign(const TXmlNodeList& other) {
  // The Clear below would empty the source too.
  if (&other == this) {
    Reset();
    return;
  }
  Clear();
  for (const auto& item : other.items) Add(*item);
  Reset();
}
