/*
 * Each element is a separate heap string owned by the array: copying allocates new strings through
 * Add, while moving hands over the pointers.
 */
#include "foundation/StringExArray.h"

#include <memory>

TStringExArray::TStringExArray(int count, const WCHAR* const* texts) {
  if (texts == nullptr) return;
  for (int i = 0; i < count; ++i) Add(TStringEx(texts[i]));
}

TStringExArray::TStringExArray(const TStringExArray& other) : std::vector<TStringEx*>() {
  // Nulls are skipped, so copying {a, null, b} gives two elements and later indices shift.
  for (const TStringEx* element : other)
    if (element != nullptr) Add(*element);
}

// The moved-from vector is left empty, so its destructor deletes nothing.
TStringExArray::TStringExArray(TStringExArray&& other) noexcept : std::vector<TStringEx*>(std::move(other)) {}

TStringExArray& TStringExArray::operator=(const TStringExArray& other) {
  // Without this check, Clear would delete the very strings about to be copied.
  if (this == &other) return *this;
  Clear();
  for (const TStringEx* element : other)
    if (element != nullptr) Add(*element);
  return *this;
}

TStringExArray::~TStringExArray() { Clear(); }

void TStringExArray::Clear() {
  for (TStringEx* element : *this) delete element;
  clear();
}

bool TStringExArray::Add(const TStringEx& text) {
  // The copy is owned before the vector may throw while growing.
  auto copy = std::make_unique<TStringEx>(text);
  push_back(copy.get());
  copy.release();
  return true;
}
