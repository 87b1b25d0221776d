#pragma once
// The leaf handle classes: comment, unknown node, text and declaration.

#include "xml/XmlNode.h"

// The handle class of the nodes of one type (the unknown node's: every node that is none of
// the others).
template <WideXmlNodeType kType>
class TXmlLeaf : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override { PrintIfType(out, depth, kType); }
  bool AcceptsType(int type) const override { return type == static_cast<int>(kType); }
};

using TXmlComment = TXmlLeaf<WideXmlNodeType::Comment>;
using TXmlUnknown = TXmlLeaf<WideXmlNodeType::Unknown>;
using TXmlText = TXmlLeaf<WideXmlNodeType::Text>;
using TXmlDeclaration = TXmlLeaf<WideXmlNodeType::Declaration>;
