#pragma once
// TStringExArray: an owning array of strings, filled by TStringEx::Split.

#include <vector>

#include "foundation/StringEx.h"

class TStringExArray : public std::vector<TStringEx*> {
 public:
  TStringExArray() = default;
  // Copies of each entry of `texts` in order.
  TStringExArray(int count, const WCHAR* const* texts);
  // Copies of each non-null element of `other` in order.
  TStringExArray(const TStringExArray& other);
  TStringExArray(TStringExArray&& other) noexcept;
  TStringExArray& operator=(const TStringExArray& other);
  virtual ~TStringExArray();

  // Deletes every element and empties the array.
  void Clear();
  // Appends a heap copy of `text` (a null string stays null); always true.
  bool Add(const TStringEx& text);
};
