#pragma once
// TXmlError: an error text and id, as a document reports them.

#include "foundation/StringEx.h"

class TXmlError {
 public:
  TXmlError() = default;
  TXmlError(const TStringEx& text, int id) : text(text), id(id) {}
  virtual ~TXmlError();

  TStringEx text;
  int id = 0;
};
