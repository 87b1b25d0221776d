#pragma once
// TStringExBuilder: a TStringEx grown by appends that knows its length, so that a long text
// built piece by piece (a report of one line per driver) costs the length of its pieces, not
// a scan of the whole text per piece.
//
// Every append has exactly the effect the same append on a TStringEx would have: nothing for a
// null text or one that starts with 0, growth by 1.3 (Reserve(length + count + 1, 1.3)), and a
// text ending at its first 0, so that an appended piece with an embedded 0 ends the text there
// for the next piece, as TStringEx measures it. Take() hands the text over without a copy.

#include <cstdarg>
#include <string_view>

#include "foundation/StringEx.h"
#include "platform/Bstr.h"
#include "platform/Types.h"

class TStringExBuilder {
 public:
  TStringExBuilder() = default;
  TStringExBuilder(const TStringExBuilder&) = delete;
  TStringExBuilder& operator=(const TStringExBuilder&) = delete;

  // `count` characters of `text`, which must not point into the builder's own text.
  void Append(const WCHAR* text, int count);
  TStringExBuilder& operator+=(const WCHAR* text);
  TStringExBuilder& operator+=(const TStringEx& text);
  // Takes the BSTR over: appends its SysStringLen characters, then frees it.
  void AppendBstr(BSTR bstr);
  // As TStringEx::AppendFormat: the formatted text, appended.
  void AppendFormat(const WCHAR* format, ...);

  int GetLength() const { return length; }
  std::u16string_view View() const { return std::u16string_view(text.c_str(), static_cast<std::size_t>(length)); }
  // The text built so far; the builder is empty afterwards.
  TStringEx Take();

 private:
  TStringEx text;
  int length = 0;
};
