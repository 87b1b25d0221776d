#pragma once
// TXmlDocument: the handle of a document node, with load, save and error state.

#include "xml/XmlElement.h"

class TXmlDocument : public TXmlNode {
 public:
  void Release() override;
  void Print(TStringEx& out, int depth) const override;
  bool AcceptsType(int type) const override;

  // Drops an owned document and binds to a new empty one it owns; with the flag, a declaration
  // version "1.0", encoding "UTF-8", standalone "no" is appended. Always true.
  bool Create(bool withDeclaration);
  // Parses `text` into the bound document; true when no error; false when unbound.
  bool LoadFromString(const WCHAR* text);
  // False when unbound or `path` is null; otherwise the file load.
  bool LoadFromFile(const WCHAR* path);
  // False when unbound, `path` null or the file cannot be written.
  bool SaveToFile(const WCHAR* path) const;
  // Binds `out` (non-owning) to the first child element; false when unbound or there is none.
  bool GetRootElement(TXmlElement& out) const;

  bool HasError() const;
  int GetErrorId() const;
  void GetErrorText(TStringEx& out) const;
  void ClearError();

 private:
  WideXmlDocument* Document() const;
};
