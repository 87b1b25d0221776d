#pragma once
// TXmlNodeList: an ordered list of shared, non-owning handles with a cursor.
//
// The usual reading loop: node.GetChildren(list); then list.GetNext() until it returns null.
// Every handle the list gives out is a new object bound to the same tree node; like the list's
// own handles it is valid only while that tree lives.

#include <memory>
#include <vector>

#include "xml/XmlNode.h"

class TXmlNodeList {
 public:
  TXmlNodeList() = default;
  TXmlNodeList(const TXmlNodeList&) = delete;
  TXmlNodeList& operator=(const TXmlNodeList&) = delete;
  virtual ~TXmlNodeList();

  // Drops all handles; cursor to -1.
  void Clear();
  // Appends a new shared handle bound to node's tree node (nothing when it is unbound).
  void Add(const TXmlNode& node);
  // Appends a handle for a parser node (nothing for null).
  void AddNode(WideXmlNode* node);
  int Size() const { return static_cast<int>(items.size()); }
  // Sets the cursor to `index`; a new handle for that item, or null when out of range.
  std::unique_ptr<TXmlNode> GetItem(int index);
  // Advances the cursor; a new handle for that item, or null past the end.
  std::unique_ptr<TXmlNode> GetNext();
  void Reset() { cursor = -1; }
  int GetCursor() const { return cursor; }
  // Clear, Add of each item of `other`, Reset.
  void Assign(const TXmlNodeList& other);

 private:
  std::vector<std::shared_ptr<TXmlNode>> items;
  int cursor = -1;
};
