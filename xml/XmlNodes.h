/*
 * Narrows TXmlNode to one node type per class by overriding just two virtuals; binding, navigation
 * and ownership stay in the base. MakeHandle default-constructs these classes before binding, so
 * each needs a default constructor.
 */
#pragma once
// The leaf handle classes: comment, unknown node, text and declaration.

#include "xml/XmlNode.h"

class TXmlComment : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;
};

class TXmlUnknown : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;
};

class TXmlText : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;
};

class TXmlDeclaration : public TXmlNode {
 public:
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;
};
