#pragma once
// TXmlNode: a small handle on one node of a parser tree, and the base of the handle classes
// TXmlDocument, TXmlElement, TXmlComment, TXmlUnknown, TXmlText and TXmlDeclaration.
//
// A handle is bound to a parser node or unbound (null). When its ownership flag is set it owns
// the node and its subtree and deletes them when it is destroyed or re-bound; otherwise it is
// a view that must not outlive the tree it points into. Handles returned by navigation are
// new objects of the class that matches the node's type, bound without ownership, owned by the
// caller. Operations on unbound handles return false, null or empty text.

#include <memory>

#include "foundation/StringEx.h"
#include "platform/Types.h"
#include "xml/WideXml.h"

class TXmlNodeList;

class TXmlNode {
 public:
  TXmlNode() = default;
  TXmlNode(const TXmlNode&) = delete;
  TXmlNode& operator=(const TXmlNode&) = delete;

  // Virtual operations, in this order.
  virtual ~TXmlNode();
  // Deletes the bound node when this handle owns it; the handle is then unbound, flag clear.
  virtual void Release();
  // Appends the indented form (values raw) at `depth`.
  virtual void Print(TStringEx& out, int depth) const;
  // Whether a parser node of `type` (0-5) may be bound to this class.
  virtual bool AcceptsType(int type) const;

  // --- binding -------------------------------------------------------------------------------
  // Re-binds to `node` (releasing an owned node first). False, and unbound, when `node` is null
  // or of a type this class does not accept; an owned node that is refused is deleted.
  bool Bind(WideXmlNode* node, bool takeOwnership);
  // Gives up ownership: the node is returned and the handle is unbound.
  WideXmlNode* Detach();
  WideXmlNode* GetNode() const { return node; }
  bool IsBound() const { return node != nullptr; }
  bool OwnsNode() const { return owns != 0; }

  // A new handle of the class matching `node`'s type, bound without ownership; null for null.
  static std::unique_ptr<TXmlNode> MakeHandle(WideXmlNode* node);

  // --- navigation (new handles; null when unbound or there is no such node) -------------------
  std::unique_ptr<TXmlNode> GetFirstChild() const;
  std::unique_ptr<TXmlNode> GetNextSibling() const;
  std::unique_ptr<TXmlNode> GetParent() const;
  std::unique_ptr<TXmlNode> FindChild(const WCHAR* name) const;
  std::unique_ptr<TXmlNode> GetNextChild(const TXmlNode& previous) const;
  std::unique_ptr<TXmlNode> GetNextChildNamed(const WCHAR* name, const TXmlNode& previous) const;
  // A new handle that owns a deep copy of the node.
  std::unique_ptr<TXmlNode> Clone() const;

  // --- node lists (cleared and reset first; false only when unbound unless stated) ------------
  bool GetChildren(TXmlNodeList& list) const;
  bool GetChildrenNamed(const WCHAR* name, TXmlNodeList& list) const;
  // The subtree in post-order (each child's descendants, then the child), the node itself last.
  bool GetDescendants(TXmlNodeList& list) const;
  bool GetDescendantsNamed(const WCHAR* name, TXmlNodeList& list) const;
  // Path segments separated by '/' or '\'; "./*" gives the children. True when a node was found.
  bool SelectNodes(const WCHAR* path, TXmlNodeList& list) const;

  // --- value, type, editing ------------------------------------------------------------------
  void GetValue(TStringEx& out) const;
  bool SetValue(const WCHAR* text);
  int GetType() const;
  bool IsDocument() const;
  bool IsElement() const;
  bool IsComment() const;
  bool IsUnknown() const;
  bool IsText() const;
  bool IsDeclaration() const;

  // Inserts a deep copy of child's node as the last child, then re-binds `child` to the copy
  // without ownership (deleting what it owned). False when either side is unbound or the copy
  // cannot be placed there (a document never becomes a child).
  bool AppendChild(TXmlNode& child);
  // Binds this handle, owning, to a new node (0 document, 1 element named `value`, 2 comment,
  // 4 text holding `value`, 5 declaration, other numbers an unknown node), then
  // parent.AppendChild(*this).
  bool AddChild(int type, const WCHAR* value, TXmlNode& parent);
  bool AddElement(const WCHAR* name, TXmlNode& parent);
  bool AddText(const WCHAR* text, TXmlNode& parent);
  // Removes and deletes child's node; false when either is unbound or it is not a child.
  bool RemoveChild(const TXmlNode& child);

  // The compact form of the node and its subtree.
  void ToString(TStringEx& out) const;
  // The indented form of each child (Print at depth 0), joined with "\n".
  void GetInnerText(TStringEx& out) const;

 protected:
  // Print of the bound node when its type is `type`; nothing otherwise.
  void PrintIfType(TStringEx& out, int depth, WideXmlNodeType type) const;

 private:
  WideXmlNode* node = nullptr;
  BYTE owns = 0;
};

// A non-owning view of one parser attribute, used while printing.
class TXmlAttribute {
 public:
  TXmlAttribute() = default;
  explicit TXmlAttribute(const WideXmlAttribute& attribute) : attribute(attribute), bound(true) {}

  bool IsBound() const { return bound; }
  void GetName(TStringEx& out) const;
  void GetValue(TStringEx& out) const;
  // Appends name="value" (single quotes when the value holds a double quote), values raw.
  void Print(TStringEx& out) const;

 private:
  WideXmlAttribute attribute;
  bool bound = false;
};
