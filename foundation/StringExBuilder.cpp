/*
 * Appends funnel into one routine that writes at the tracked end of the text, so length must match
 * the first 0 in the buffer between calls.
 */
#include "foundation/StringExBuilder.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TStringExBuilder::Append(const WCHAR* piece, int count) {
  if (piece == nullptr || piece[0] == 0 || count <= 0) return;
  // Must precede taking the end pointer, since growing can move the buffer; the extra 1 holds the
  // terminator.
  text.Reserve(static_cast<DWORD>(length) + static_cast<DWORD>(count) + 1, 1.3);
  WCHAR* end = text.GetBuffer() + length;
  std::memcpy(end, piece, static_cast<std::size_t>(count) * sizeof(WCHAR));
  // With length 5, appending 4 characters a, b, 0, c gives length 7, and the next piece overwrites
  // that 0.
  end[count] = 0;
  // The text ends at its first 0, wherever the piece put one.
  length += static_cast<int>(std::find(end, end + count, WCHAR{0}) - end);
}

TStringExBuilder& TStringExBuilder::operator+=(const WCHAR* piece) {
  if (piece != nullptr) Append(piece, static_cast<int>(std::char_traits<char16_t>::length(piece)));
  return *this;
}

TStringExBuilder& TStringExBuilder::operator+=(const TStringEx& piece) {
  if (!piece.IsEmpty()) Append(piece.GetBuffer(), piece.GetLength());
  return *this;
}

void TStringExBuilder::AppendBstr(BSTR bstr) {
  if (bstr != nullptr) Append(bstr, static_cast<int>(SysStringLen(bstr)));
  SysFreeString(bstr);
}

void TStringExBuilder::AppendFormat(const WCHAR* format, ...) {
  // Formatting into a separate string lets arguments point into the builder's own text.
  TStringEx formatted;
  va_list args;
  va_start(args, format);
  formatted.FormatV(format, args);
  va_end(args);
  *this += formatted;
}

TStringEx TStringExBuilder::Take() {
  // Reset together with the text, or the next append would write at a stale offset.
  length = 0;
  return std::exchange(text, TStringEx());
}
