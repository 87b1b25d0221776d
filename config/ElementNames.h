#pragma once
// How the product and model lists pick out their rows among the children of a list element:
// by element name, compared as it stands (case matters); text, comments and other nodes are
// passed over.

#include "foundation/StringEx.h"
#include "platform/Types.h"
#include "xml/XmlNode.h"

// Whether `node` is an element whose name is `name`.
inline bool IsElementNamed(const TXmlNode& node, const WCHAR* name) {
  if (!node.IsElement()) return false;
  TStringEx value;
  node.GetValue(value);
  return value == name;
}
