#pragma once
// TStringEx: the UTF-16 string every layer above the platform passes around.
//
// A plain value of two fields, an owned array-new buffer and its capacity in characters. The
// length is never stored: it is the count of characters before the first 0. Three states:
//   null            buffer null, capacity 0
//   allocated-empty buffer non-null, first character 0 (Allocate and Mid can leave it)
//   non-empty
// Null and allocated-empty compare alike everywhere; assigning empty text always ends null.
//
// Invariant: when buffer is non-null the text is terminated within capacity.

#include <cstdarg>
#include <cstddef>
#include <string_view>

#include "platform/Bstr.h"
#include "platform/Module.h"
#include "platform/Types.h"

class TStringExArray;

class TStringEx {
 public:
  TStringEx() noexcept = default;
  TStringEx(std::nullptr_t) noexcept {}       // NOLINT: implicit, the null state
  TStringEx(const WCHAR* text);                // NOLINT: implicit, as a literal is used as a string
  TStringEx(const WCHAR* text, int count);
  // Narrow text in the calling thread's ANSI code page; a failed conversion throws the
  // platform's COM error exception.
  TStringEx(const char* narrow);               // NOLINT: implicit
  // The BSTR's SysStringLen characters (an embedded 0 is kept but ends the text).
  explicit TStringEx(const UniqueBstr& bstr);
  TStringEx(const TStringEx& other);
  TStringEx(TStringEx&& other) noexcept;
  ~TStringEx();

  TStringEx& operator=(const TStringEx& other);
  TStringEx& operator=(TStringEx&& other) noexcept;
  TStringEx& operator=(const WCHAR* text);

  // --- storage -------------------------------------------------------------------------------
  // Copies `count` characters (no terminator needed in `text`); null, count <= 0 or a first
  // character 0 give the null state. `text` must not point into this string's buffer.
  void Assign(const WCHAR* text, int count);
  // Appends `count` characters, growing by 1.3; nothing when `text` is null or starts with 0.
  void Append(const WCHAR* text, int count);
  // Discards the content and allocates exactly `capacity` characters, first and last set to 0.
  bool Allocate(DWORD capacity);
  // Grows to trunc(growth * 1.001 * required), never less than `required`, when the capacity
  // is below `required`.
  void Reserve(DWORD required, double growth);
  // Takes ownership of an array-new buffer of `capacity` characters as it is.
  void Attach(WCHAR* buffer, DWORD capacity);
  // Releases the buffer: null state.
  void Empty();

  // Takes a BSTR over: assigns or appends its SysStringLen characters, then frees it.
  void AssignBstr(BSTR bstr);
  void AppendBstr(BSTR bstr);
  // Reallocates *target from this text (SysReAllocString); false when target is null.
  bool CopyToBstr(BSTR* target) const;

  TStringEx& operator+=(const WCHAR* text);
  TStringEx& operator+=(const TStringEx& other);
  void AppendChars(int count, WCHAR ch);

  // printf-style formatting with the Windows runtime's wide meanings (%s and %c wide,
  // %I64d/%I64u 64-bit, %hX 16-bit). Returns the number of characters; a null format
  // returns 0 and leaves the string unchanged.
  int Format(const WCHAR* format, ...);
  int FormatV(const WCHAR* format, va_list args);
  void AppendFormat(const WCHAR* format, ...);
  void AppendFormatV(const WCHAR* format, va_list args);

  // --- access --------------------------------------------------------------------------------
  int GetLength() const;
  bool IsEmpty() const { return buffer == nullptr || capacity == 0 || buffer[0] == 0; }
  DWORD GetCapacity() const { return capacity; }
  // The raw buffer: null in the null state. The writable form is for filling a buffer made
  // by Allocate; keep the text terminated within the capacity.
  const WCHAR* GetBuffer() const { return buffer; }
  WCHAR* GetBuffer() { return buffer; }
  // Never null: the empty text in the null state.
  const WCHAR* c_str() const { return buffer != nullptr ? buffer : u""; }
  // The text as a view (measured, as GetLength is); empty in the null state. Valid while the
  // string is neither changed nor destroyed.
  std::u16string_view View() const { return std::u16string_view(c_str(), static_cast<std::size_t>(GetLength())); }
  // The character at `index`, 0 outside the text.
  WCHAR GetAt(int index) const;

  // --- comparison (empty rule: empty == empty, empty < non-empty) ------------------------
  bool operator==(const WCHAR* text) const;
  bool operator==(const TStringEx& other) const { return *this == other.buffer; }
  bool operator<(const TStringEx& other) const { return Compare(other.buffer) < 0; }
  int Compare(const WCHAR* text) const;
  int CompareNoCase(const WCHAR* text) const;
  int CompareN(const WCHAR* text, int count) const;
  int CompareNoCaseN(const WCHAR* text, int count) const;
  bool StartsWith(const WCHAR* prefix) const;
  bool StartsWithNoCase(const WCHAR* prefix) const;

  // --- search and substrings (indices from 0; -1 when not found) --------------------------
  int Find(const WCHAR* pattern, int start = 0) const;
  int FindChar(WCHAR ch, int start = 0) const;
  int FindNoCase(const WCHAR* pattern, int start = 0) const;
  // Overlapping occurrences from `start` (start >= 0).
  int CountOf(const WCHAR* pattern, int start = 0) const;
  // Index of the `occurrence`-th occurrence counted from the end (1 = the last), or -1.
  int ReverseFind(const WCHAR* pattern, int occurrence = 1) const;
  int ReverseFindChar(WCHAR ch, int occurrence = 1) const;
  TStringEx Left(int count) const;
  TStringEx Right(int count) const;
  TStringEx Mid(int start, int count) const;
  // The text after the first occurrence; null when there is none.
  TStringEx AfterFirst(const WCHAR* pattern) const;
  TStringEx AfterFirstChar(WCHAR ch) const;

  // --- editing (operations that return a count give the number of replacements) ------------
  int Replace(const WCHAR* pattern, const WCHAR* replacement);
  int ReplaceNoCase(const WCHAR* pattern, const WCHAR* replacement);
  int ReplaceChar(WCHAR from, WCHAR to);
  // Every character that is one of `set` becomes `to`.
  int ReplaceAnyOf(const WCHAR* set, WCHAR to);
  int Remove(const WCHAR* pattern);
  // Runs of blanks (space and tab) become one space.
  void CollapseBlanks();
  void KeepDigits();
  void KeepAlphaNumeric();

  // Tokens separated by any of `delimiters`, empty tokens skipped (wcstok_s behaviour).
  void Split(TStringExArray& array, const WCHAR* delimiters) const;

  // --- numbers ------------------------------------------------------------------------------
  // Parse the longest valid prefix; null, empty or unparsable text gives 0.
  static LONG ToInt(const WCHAR* text, int base = 10);
  static ULONG ToUInt(const WCHAR* text, int base = 10);
  static LONGLONG ToInt64(const WCHAR* text, int base = 10);
  static ULONGLONG ToUInt64(const WCHAR* text, int base = 10);
  static double ToDouble(const WCHAR* text);
  // "on", "true", "yes" (any case) or "1".
  bool ToBool() const;

  static TStringEx FromInt(int value);
  static TStringEx FromUInt(unsigned value);
  static TStringEx FromInt64(LONGLONG value);
  static TStringEx FromUInt64(ULONGLONG value);
  static TStringEx FromDouble(double value, int precision);
  // Dotted quad, most significant byte first.
  static TStringEx FromIPv4(DWORD address);
  static const WCHAR* BoolText(bool flag);
  static const WCHAR* BoolYesNo(bool flag);
  // The system's message text for an error code; empty when there is none.
  static TStringEx FromSystemMessage(DWORD code);
  // String `id` of `module`'s string table, whatever its length; false (and the string
  // unchanged) when there is none or it is empty.
  bool LoadString(UINT id, HMODULE module);
  // Two hexadecimal digits per byte, each followed by a blank when spaced. A text whose
  // capacity would pass 32 bits throws std::bad_alloc and leaves the string as it was.
  bool HexDump(const BYTE* bytes, int length, bool spaced);

  // --- paths --------------------------------------------------------------------------------
  // Registry paths: a copy ending in a backslash (unless empty or already ending in / or \).
  static TStringEx AddTrailingBackslash(const TStringEx& folder);
  // File paths: a copy ending in the platform's separator (kPathSeparator: '/' on Linux, '\'
  // on Windows), unless empty or already ending in / or \.
  static TStringEx AddTrailingSeparator(const TStringEx& folder);

 private:
  void Release();
  bool PointsIntoBuffer(const WCHAR* text) const;

  WCHAR* buffer = nullptr;
  DWORD capacity = 0;
};
