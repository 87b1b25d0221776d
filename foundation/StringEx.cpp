#include "foundation/StringEx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/StringExArray.h"
#include "foundation/StringExBuilder.h"
#include "platform/Bstr.h"
#include "platform/ComError.h"
#include "platform/FileNames.h"
#include "platform/Module.h"
#include "platform/TextConversion.h"
#include "platform/WideRuntime.h"

namespace {

// Characters before the first 0 of a non-null text. The length is never stored, so every
// append measures the text: this scan is the hot loop of building long texts.
//
// The fast scan reads the rest of the 16-byte block that holds the terminator, past the end of
// the text. That cannot fault, but every sanitizer sees those bytes (the thread sanitizer as a
// use of freed memory when the text ends near a freed neighbour), and such a report would hide
// a real one: sanitizer builds get the plain scan.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define EXTINFO_PLAIN_TEXT_SCAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EXTINFO_PLAIN_TEXT_SCAN 1
#endif

#if defined(__SSE2__) && !defined(EXTINFO_PLAIN_TEXT_SCAN)
// Eight units per step with aligned 16-byte loads. An aligned load never crosses a page, so
// reading the rest of the block that holds the terminator cannot fault.
int TextLength(const WCHAR* text) {
  const WCHAR* p = text;
  while ((reinterpret_cast<std::uintptr_t>(p) & 15) != 0) {
    if (*p == 0) return static_cast<int>(p - text);
    ++p;
  }
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 8) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, zero));
    if (mask != 0) return static_cast<int>(p - text) + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
  }
}
#else
int TextLength(const WCHAR* text) {
  int length = 0;
  while (text[length] != 0) ++length;
  return length;
}
#endif

bool IsEmptyText(const WCHAR* text) { return text == nullptr || text[0] == 0; }

// The order between an empty and any other side: empty equals empty and sorts first.
// Only meaningful when at least one side is empty.
int EmptyRule(bool leftEmpty, bool rightEmpty) {
  if (leftEmpty && rightEmpty) return 0;
  return leftEmpty ? -1 : 1;
}

int Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

// wcsncmp over unsigned 16-bit code units.
int CompareUnits(const WCHAR* left, const WCHAR* right, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
    if (left[i] == 0) return 0;
  }
  return 0;
}

bool MatchesAt(const WCHAR* text, const WCHAR* pattern, int patternLength, bool ignoreCase) {
  if (ignoreCase) return _wcsnicmp(text, pattern, static_cast<std::size_t>(patternLength)) == 0;
  return CompareUnits(text, pattern, static_cast<std::size_t>(patternLength)) == 0;
}

bool IsBlank(WCHAR ch) { return ch == u' ' || ch == u'\t'; }
bool IsDigit(WCHAR ch) { return ch >= u'0' && ch <= u'9'; }

// Letters: ASCII and the Latin letters of U+00C0..U+024F (without the multiplication and
// division signs), Greek U+0386..U+03FF and Cyrillic U+0400..U+04FF.
bool IsLetter(WCHAR ch) {
  if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) return true;
  if (ch >= 0x00C0 && ch <= 0x024F) return ch != 0x00D7 && ch != 0x00F7;
  if (ch >= 0x0386 && ch <= 0x03FF) return ch != 0x0387;
  return ch >= 0x0400 && ch <= 0x04FF && !(ch >= 0x0482 && ch <= 0x0489);
}

// A capacity computed in double precision, requested as the largest size when it does not
// fit 32 bits (the allocation then fails as any other).
DWORD GrownCapacity(DWORD required, double growth) {
  const double wanted = std::trunc(growth * 1.001 * static_cast<double>(required));
  if (!(wanted < 4294967296.0)) return std::numeric_limits<DWORD>::max();
  if (wanted < 0) return 0;
  return static_cast<DWORD>(wanted);
}

constexpr WCHAR kHexDigits[] = u"0123456789ABCDEF";

}  // namespace

// --- construction ---------------------------------------------------------------------------

TStringEx::TStringEx(const WCHAR* text) {
  if (!IsEmptyText(text)) Assign(text, TextLength(text));
}

TStringEx::TStringEx(const WCHAR* text, int count) { Assign(text, count); }

TStringEx::TStringEx(const char* narrow) {
  if (narrow == nullptr || narrow[0] == 0) return;
  // The whole text with its terminator, so the measured count includes the 0.
  const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, nullptr, 0);
  if (units <= 0) ThrowComErrorFromLastError();
  std::unique_ptr<WCHAR[]> wide(new WCHAR[static_cast<std::size_t>(units)]);
  if (MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, wide.get(), units) <= 0)
    ThrowComErrorFromLastError();
  if (!IsEmptyText(wide.get())) Assign(wide.get(), TextLength(wide.get()));
}

TStringEx::TStringEx(const UniqueBstr& bstr) {
  Assign(bstr.get(), static_cast<int>(SysStringLen(bstr.get())));
}

TStringEx::TStringEx(const TStringEx& other) { Assign(other.buffer, other.GetLength()); }

TStringEx::TStringEx(TStringEx&& other) noexcept : buffer(other.buffer), capacity(other.capacity) {
  other.buffer = nullptr;
  other.capacity = 0;
}

TStringEx::~TStringEx() { Release(); }

TStringEx& TStringEx::operator=(const TStringEx& other) {
  if (this != &other) Assign(other.buffer, other.GetLength());
  return *this;
}

TStringEx& TStringEx::operator=(TStringEx&& other) noexcept {
  if (this == &other) return *this;
  Release();
  buffer = other.buffer;
  capacity = other.capacity;
  other.buffer = nullptr;
  other.capacity = 0;
  return *this;
}

TStringEx& TStringEx::operator=(const WCHAR* text) {
  if (IsEmptyText(text)) {
    Release();
    return *this;
  }
  Assign(text, TextLength(text));
  return *this;
}

// --- storage --------------------------------------------------------------------------------

void TStringEx::Release() {
  delete[] buffer;
  buffer = nullptr;
  capacity = 0;
}

void TStringEx::Empty() { Release(); }

bool TStringEx::PointsIntoBuffer(const WCHAR* text) const {
  if (buffer == nullptr) return false;
  const std::less_equal<const WCHAR*> notAfter;
  return notAfter(buffer, text) && std::less<const WCHAR*>()(text, buffer + capacity);
}

void TStringEx::Assign(const WCHAR* text, int count) {
  if (text == nullptr || count <= 0 || text[0] == 0) {
    Release();
    return;
  }
  const DWORD needed = static_cast<DWORD>(count) + 1;
  if (capacity < needed) Allocate(needed);
  // memmove: assigning a part of this string's own text to it, in a buffer large enough to be
  // reused, stays correct.
  std::memmove(buffer, text, static_cast<std::size_t>(count) * sizeof(WCHAR));
  buffer[count] = 0;
}

void TStringEx::Append(const WCHAR* text, int count) {
  // A negative count would wrap the capacity computation: nothing to append.
  if (IsEmptyText(text) || count < 0) return;
  if (PointsIntoBuffer(text)) {
    // Growing would free the text being appended: append a copy of it instead.
    const TStringEx copy(text, count);
    Append(copy.buffer, count);
    return;
  }
  const int length = GetLength();
  Reserve(static_cast<DWORD>(length) + static_cast<DWORD>(count) + 1, 1.3);
  std::memcpy(buffer + length, text, static_cast<std::size_t>(count) * sizeof(WCHAR));
  buffer[length + count] = 0;
}

bool TStringEx::Allocate(DWORD newCapacity) {
  Release();
  if (newCapacity == 0) return true;
  // The old buffer is gone before the new one is asked for: a failed allocation leaves null.
  buffer = new WCHAR[newCapacity];
  capacity = newCapacity;
  buffer[0] = 0;
  buffer[newCapacity - 1] = 0;
  return true;
}

void TStringEx::Reserve(DWORD required, double growth) {
  if (required == 0) return;
  // A growth below 1 would give less than required, and the old characters would then be
  // copied past the new array's end: the capacity is never below what was required.
  const DWORD grown = std::max(GrownCapacity(required, growth), required);
  if (capacity == 0) {
    Allocate(grown);
    return;
  }
  if (capacity >= required) return;
  // grown >= required > capacity, so the old characters fit.
  WCHAR* larger = new WCHAR[grown];
  std::memcpy(larger, buffer, static_cast<std::size_t>(capacity) * sizeof(WCHAR));
  delete[] buffer;
  buffer = larger;
  capacity = grown;
}

void TStringEx::Attach(WCHAR* newBuffer, DWORD newCapacity) {
  Release();
  buffer = newBuffer;
  capacity = newCapacity;
}

void TStringEx::AssignBstr(BSTR bstr) {
  Assign(bstr, bstr == nullptr ? 0 : static_cast<int>(SysStringLen(bstr)));
  SysFreeString(bstr);
}

void TStringEx::AppendBstr(BSTR bstr) {
  if (bstr != nullptr) Append(bstr, static_cast<int>(SysStringLen(bstr)));
  SysFreeString(bstr);
}

bool TStringEx::CopyToBstr(BSTR* target) const {
  if (target == nullptr) return false;
  if (!SysReAllocString(target, c_str())) _com_issue_error(E_OUTOFMEMORY);
  return true;
}

TStringEx& TStringEx::operator+=(const WCHAR* text) {
  if (!IsEmptyText(text)) Append(text, TextLength(text));
  return *this;
}

TStringEx& TStringEx::operator+=(const TStringEx& other) {
  if (this == &other) {
    // Appending to itself would read the buffer being grown: go through a copy.
    const TStringEx copy(other);
    return *this += copy;
  }
  if (!other.IsEmpty()) Append(other.buffer, other.GetLength());
  return *this;
}

void TStringEx::AppendChars(int count, WCHAR ch) {
  if (count <= 0) return;
  const int length = GetLength();
  Reserve(static_cast<DWORD>(length) + static_cast<DWORD>(count) + 1, 1.3);
  for (int i = 0; i < count; ++i) buffer[length + i] = ch;
  buffer[length + count] = 0;
}

// --- formatting -----------------------------------------------------------------------------

int TStringEx::Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatV(format, args);
  va_end(args);
  return result;
}

int TStringEx::FormatV(const WCHAR* format, va_list args) {
  if (format == nullptr) return 0;

  // Short results: one pass into a stack array, then one exact allocation.
  constexpr std::size_t kShortLimit = 256;
  WCHAR shortText[kShortLimit + 1] = {};
  va_list first;
  va_copy(first, args);
  const int shortCount = _vsnwprintf_s(shortText, kShortLimit + 1, kShortLimit, format, first);
  va_end(first);
  if (shortCount >= 0) {
    Assign(shortText, shortCount);
    return shortCount;
  }

  // Longer results: measure, then format completely into an exact temporary.
  va_list measure;
  va_copy(measure, args);
  const int length = _vscwprintf(format, measure);
  va_end(measure);
  // A format the formatter rejects leaves the string as it was.
  if (length < 0) return -1;
  std::unique_ptr<WCHAR[]> longText(new WCHAR[static_cast<std::size_t>(length) + 1]);
  va_list second;
  va_copy(second, args);
  const int written = _vsnwprintf_s(longText.get(), static_cast<std::size_t>(length) + 1,
                                    static_cast<std::size_t>(length), format, second);
  va_end(second);
  if (written < 0) return -1;
  Assign(longText.get(), written);
  return written;
}

void TStringEx::AppendFormat(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

void TStringEx::AppendFormatV(const WCHAR* format, va_list args) {
  TStringEx formatted;
  formatted.FormatV(format, args);
  if (!formatted.IsEmpty()) Append(formatted.buffer, formatted.GetLength());
}

// --- access ---------------------------------------------------------------------------------

int TStringEx::GetLength() const { return buffer == nullptr ? 0 : TextLength(buffer); }

WCHAR TStringEx::GetAt(int index) const {
  if (index < 0 || index >= GetLength()) return 0;
  return buffer[index];
}

// --- comparison -----------------------------------------------------------------------------

bool TStringEx::operator==(const WCHAR* text) const { return Compare(text) == 0; }

int TStringEx::Compare(const WCHAR* text) const {
  const bool leftEmpty = IsEmpty();
  const bool rightEmpty = IsEmptyText(text);
  if (leftEmpty || rightEmpty) return EmptyRule(leftEmpty, rightEmpty);
  return CompareUnits(buffer, text, std::numeric_limits<std::size_t>::max());
}

int TStringEx::CompareNoCase(const WCHAR* text) const {
  const bool leftEmpty = IsEmpty();
  const bool rightEmpty = IsEmptyText(text);
  if (leftEmpty || rightEmpty) return EmptyRule(leftEmpty, rightEmpty);
  return Sign(_wcsicmp(buffer, text));
}

int TStringEx::CompareN(const WCHAR* text, int count) const {
  const bool leftEmpty = IsEmpty();
  const bool rightEmpty = IsEmptyText(text);
  if (leftEmpty || rightEmpty) return EmptyRule(leftEmpty, rightEmpty);
  if (count <= 0) return 0;
  return CompareUnits(buffer, text, static_cast<std::size_t>(count));
}

int TStringEx::CompareNoCaseN(const WCHAR* text, int count) const {
  const bool leftEmpty = IsEmpty();
  const bool rightEmpty = IsEmptyText(text);
  if (leftEmpty || rightEmpty) return EmptyRule(leftEmpty, rightEmpty);
  if (count <= 0) return 0;
  return Sign(_wcsnicmp(buffer, text, static_cast<std::size_t>(count)));
}

bool TStringEx::StartsWith(const WCHAR* prefix) const {
  if (buffer == nullptr || prefix == nullptr) return false;
  const int prefixLength = TextLength(prefix);
  return GetLength() >= prefixLength && CompareN(prefix, prefixLength) == 0;
}

bool TStringEx::StartsWithNoCase(const WCHAR* prefix) const {
  if (buffer == nullptr || prefix == nullptr) return false;
  const int prefixLength = TextLength(prefix);
  return GetLength() >= prefixLength && CompareNoCaseN(prefix, prefixLength) == 0;
}

// --- search and substrings ------------------------------------------------------------------

int TStringEx::Find(const WCHAR* pattern, int start) const {
  if (IsEmpty() || IsEmptyText(pattern)) return -1;
  const int length = GetLength();
  if (start < 0 || start >= length) return -1;
  const int patternLength = TextLength(pattern);
  for (int i = start; i + patternLength <= length; ++i)
    if (MatchesAt(buffer + i, pattern, patternLength, false)) return i;
  return -1;
}

int TStringEx::FindChar(WCHAR ch, int start) const {
  if (IsEmpty() || ch == 0) return -1;
  const int length = GetLength();
  if (start < 0 || start >= length) return -1;
  for (int i = start; i < length; ++i)
    if (buffer[i] == ch) return i;
  return -1;
}

int TStringEx::FindNoCase(const WCHAR* pattern, int start) const {
  if (buffer == nullptr || pattern == nullptr || start < 0) return -1;
  const int length = GetLength();
  const int patternLength = TextLength(pattern);
  if (patternLength > length) return -1;
  for (int i = start; i <= length - patternLength; ++i)
    if (MatchesAt(buffer + i, pattern, patternLength, true)) return i;
  return -1;
}

int TStringEx::CountOf(const WCHAR* pattern, int start) const {
  // A negative start would read before the text: counted as no occurrence, as Find does.
  if (buffer == nullptr || pattern == nullptr || start < 0) return 0;
  const int length = GetLength();
  const int patternLength = TextLength(pattern);
  if (patternLength > length) return 0;
  int count = 0;
  for (int i = start; i <= length - patternLength; ++i)
    if (MatchesAt(buffer + i, pattern, patternLength, false)) ++count;
  return count;
}

int TStringEx::ReverseFind(const WCHAR* pattern, int occurrence) const {
  if (IsEmpty() || IsEmptyText(pattern) || occurrence <= 0) return -1;
  const int length = GetLength();
  const int patternLength = TextLength(pattern);
  int remaining = occurrence;
  for (int i = length - patternLength; i >= 0; --i) {
    if (!MatchesAt(buffer + i, pattern, patternLength, false)) continue;
    if (--remaining == 0) return i;
  }
  return -1;
}

int TStringEx::ReverseFindChar(WCHAR ch, int occurrence) const {
  const WCHAR pattern[2] = {ch, 0};
  return ReverseFind(pattern, occurrence);
}

TStringEx TStringEx::Left(int count) const {
  if (count <= 0) return TStringEx();
  if (GetLength() < count) return *this;
  return TStringEx(buffer, count);
}

TStringEx TStringEx::Right(int count) const {
  if (count <= 0) return TStringEx();
  const int length = GetLength();
  if (length < count) return *this;
  return TStringEx(buffer + (length - count), count);
}

TStringEx TStringEx::Mid(int start, int count) const {
  TStringEx result;
  const int length = GetLength();
  if (buffer == nullptr || start < 0 || count < 0 || start >= length) {
    result.Allocate(1);
    return result;
  }
  // The buffer is count + 1 characters, unless the text ends first: a count meaning "to the
  // end" must not make a short text allocate the whole count.
  const int available = length - start;
  const int copied = count < available ? count : available;
  result.Allocate(static_cast<DWORD>(copied) + 1);
  std::memcpy(result.buffer, buffer + start, static_cast<std::size_t>(copied) * sizeof(WCHAR));
  result.buffer[copied] = 0;
  return result;
}

TStringEx TStringEx::AfterFirst(const WCHAR* pattern) const {
  const int index = Find(pattern, 0);
  if (index < 0) return TStringEx();
  return TStringEx(buffer + index + TextLength(pattern));
}

TStringEx TStringEx::AfterFirstChar(WCHAR ch) const {
  const int index = FindChar(ch, 0);
  if (index < 0) return TStringEx();
  return TStringEx(buffer + index + 1);
}

// --- editing --------------------------------------------------------------------------------

namespace {

// Builds the text with every non-overlapping occurrence of `pattern` (left to right) replaced.
int ReplaceAll(TStringEx& target, const WCHAR* pattern, const WCHAR* replacement, bool ignoreCase) {
  if (target.IsEmpty() || IsEmptyText(pattern)) return 0;
  const WCHAR* text = target.GetBuffer();
  const int length = target.GetLength();
  const int patternLength = TextLength(pattern);
  const int replacementLength = replacement == nullptr ? 0 : TextLength(replacement);
  TStringExBuilder result;
  int replaced = 0;
  int copiedUpTo = 0;
  for (int i = 0; i + patternLength <= length;) {
    if (!MatchesAt(text + i, pattern, patternLength, ignoreCase)) {
      ++i;
      continue;
    }
    result.Append(text + copiedUpTo, i - copiedUpTo);
    if (replacementLength > 0) result.Append(replacement, replacementLength);
    i += patternLength;
    copiedUpTo = i;
    ++replaced;
  }
  if (replaced == 0) return 0;
  result.Append(text + copiedUpTo, length - copiedUpTo);
  // Assigned, not moved in: the target gets an exact buffer (or keeps its own), as assignment gives.
  const TStringEx built = result.Take();
  target = built;
  return replaced;
}

}  // namespace

int TStringEx::Replace(const WCHAR* pattern, const WCHAR* replacement) {
  return ReplaceAll(*this, pattern, replacement, false);
}

int TStringEx::ReplaceNoCase(const WCHAR* pattern, const WCHAR* replacement) {
  return ReplaceAll(*this, pattern, replacement, true);
}

int TStringEx::ReplaceChar(WCHAR from, WCHAR to) {
  const WCHAR set[2] = {from, 0};
  return ReplaceAnyOf(set, to);
}

int TStringEx::ReplaceAnyOf(const WCHAR* set, WCHAR to) {
  if (IsEmpty() || IsEmptyText(set)) return 0;
  int replaced = 0;
  for (WCHAR* p = buffer; *p != 0; ++p) {
    for (const WCHAR* s = set; *s != 0; ++s) {
      if (*p != *s) continue;
      *p = to;
      ++replaced;
      break;
    }
  }
  // Replacing with 0 cuts the text there; an empty result is the null state as always.
  if (replaced > 0 && buffer[0] == 0) Release();
  return replaced;
}

int TStringEx::Remove(const WCHAR* pattern) { return ReplaceAll(*this, pattern, nullptr, false); }

namespace {

// Keeps the characters for which `keep(previousKept, ch)` holds, in place.
template <class Predicate>
void Filter(WCHAR* text, Predicate keep) {
  WCHAR* out = text;
  for (const WCHAR* in = text; *in != 0; ++in) {
    const WCHAR previous = out == text ? WCHAR(0) : out[-1];
    if (keep(previous, *in)) *out++ = *in;
  }
  *out = 0;
}

}  // namespace

void TStringEx::CollapseBlanks() {
  if (IsEmpty()) return;
  for (WCHAR* p = buffer; *p != 0; ++p)
    if (IsBlank(*p)) *p = u' ';
  Filter(buffer, [](WCHAR previous, WCHAR ch) { return !(ch == u' ' && previous == u' '); });
}

void TStringEx::KeepDigits() {
  if (IsEmpty()) return;
  Filter(buffer, [](WCHAR, WCHAR ch) { return IsDigit(ch); });
  if (buffer[0] == 0) Release();
}

void TStringEx::KeepAlphaNumeric() {
  if (IsEmpty()) return;
  Filter(buffer, [](WCHAR, WCHAR ch) { return IsDigit(ch) || IsLetter(ch); });
  if (buffer[0] == 0) Release();
}

void TStringEx::Split(TStringExArray& array, const WCHAR* delimiters) const {
  array.Clear();
  if (IsEmpty()) return;
  if (IsEmptyText(delimiters)) {
    array.Add(*this);
    return;
  }
  auto isDelimiter = [delimiters](WCHAR ch) {
    for (const WCHAR* d = delimiters; *d != 0; ++d)
      if (*d == ch) return true;
    return false;
  };
  const int length = GetLength();
  int i = 0;
  while (i < length) {
    while (i < length && isDelimiter(buffer[i])) ++i;
    const int tokenStart = i;
    while (i < length && !isDelimiter(buffer[i])) ++i;
    if (i > tokenStart) array.Add(TStringEx(buffer + tokenStart, i - tokenStart));
  }
}

// --- numbers --------------------------------------------------------------------------------

LONG TStringEx::ToInt(const WCHAR* text, int base) {
  if (IsEmptyText(text)) return 0;
  return wcstol(text, nullptr, base);
}

ULONG TStringEx::ToUInt(const WCHAR* text, int base) {
  if (IsEmptyText(text)) return 0;
  return wcstoul(text, nullptr, base);
}

LONGLONG TStringEx::ToInt64(const WCHAR* text, int base) {
  if (IsEmptyText(text)) return 0;
  return _wcstoi64(text, nullptr, base);
}

ULONGLONG TStringEx::ToUInt64(const WCHAR* text, int base) {
  if (IsEmptyText(text)) return 0;
  return _wcstoui64(text, nullptr, base);
}

double TStringEx::ToDouble(const WCHAR* text) {
  if (IsEmptyText(text)) return 0;
  return wcstod(text, nullptr);
}

bool TStringEx::ToBool() const {
  return CompareNoCase(u"on") == 0 || CompareNoCase(u"true") == 0 || CompareNoCase(u"yes") == 0 ||
         Compare(u"1") == 0;
}

namespace {

// The text `format` makes of `args`, as Format writes it.
template <typename... Args>
TStringEx Formatted(const WCHAR* format, Args... args) {
  TStringEx text;
  text.Format(format, args...);
  return text;
}

}  // namespace

TStringEx TStringEx::FromInt(int value) {
  return Formatted(u"%d", value);
}

TStringEx TStringEx::FromUInt(unsigned value) {
  return Formatted(u"%u", value);
}

TStringEx TStringEx::FromInt64(LONGLONG value) {
  return Formatted(u"%I64d", value);
}

TStringEx TStringEx::FromUInt64(ULONGLONG value) {
  return Formatted(u"%I64u", value);
}

TStringEx TStringEx::FromDouble(double value, int precision) {
  return Formatted(u"%.*lf", precision, value);
}

TStringEx TStringEx::FromIPv4(DWORD address) {
  return Formatted(u"%d.%d.%d.%d", static_cast<int>((address >> 24) & 0xFF), static_cast<int>((address >> 16) & 0xFF),
                   static_cast<int>((address >> 8) & 0xFF), static_cast<int>(address & 0xFF));
}

const WCHAR* TStringEx::BoolText(bool flag) { return flag ? u"true" : u"false"; }

const WCHAR* TStringEx::BoolYesNo(bool flag) { return flag ? u"yes" : u"no"; }

TStringEx TStringEx::FromSystemMessage(DWORD code) {
  WCHAR* message = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return TStringEx();
  TStringEx text;
  try {
    text.Assign(message, static_cast<int>(length));
  } catch (...) {
    LocalFree(message);
    throw;
  }
  LocalFree(message);
  return text;
}

bool TStringEx::LoadString(UINT id, HMODULE module) {
  constexpr int kFirstSize = 256;
  WCHAR first[kFirstSize];
  const int firstLength = LoadStringW(module, id, first, kFirstSize);
  if (firstLength <= 0) return false;
  if (firstLength < kFirstSize - 1) {
    Assign(first, firstLength);
    return true;
  }
  // The text may have been cut at size - 1: retry with doubling arrays until it was not. A
  // string table entry holds at most 65535 characters, so the loop ends well before the limit.
  constexpr int kLargestSize = 1 << 20;
  int size = 512;
  int length = 0;
  std::unique_ptr<WCHAR[]> text;
  for (;;) {
    text.reset(new WCHAR[static_cast<std::size_t>(size)]);
    length = LoadStringW(module, id, text.get(), size);
    if (length < size - 1 || size >= kLargestSize) break;
    size *= 2;
  }
  if (length <= 0) return false;
  Assign(text.get(), length);
  return true;
}

bool TStringEx::HexDump(const BYTE* bytes, int length, bool spaced) {
  const int count = bytes == nullptr || length < 0 ? 0 : length;
  const ULONGLONG perByte = spaced ? 3 : 2;
  const ULONGLONG needed = perByte * static_cast<ULONGLONG>(count) + 2;
  // A capacity past 32 bits fails as the largest allocation would, before the old text is
  // released; wrapping it would make the writes below run past a small buffer.
  if (needed > std::numeric_limits<DWORD>::max()) throw std::bad_alloc();
  Allocate(static_cast<DWORD>(needed));
  // Written in place: the capacity holds every byte's text and the terminator, so the
  // appends this stands for never grow the buffer.
  WCHAR* out = buffer;
  for (int i = 0; i < count; ++i) {
    *out++ = kHexDigits[bytes[i] >> 4];
    *out++ = kHexDigits[bytes[i] & 0x0F];
    if (spaced) *out++ = u' ';
  }
  *out = 0;
  return true;
}

// --- paths ----------------------------------------------------------------------------------

namespace {

TStringEx WithTrailing(const TStringEx& folder, const WCHAR* separator) {
  TStringEx copy(folder);
  if (copy.IsEmpty()) return copy;
  const WCHAR last = copy.GetAt(copy.GetLength() - 1);
  if (last != u'\\' && last != u'/') copy += separator;
  return copy;
}

}  // namespace

TStringEx TStringEx::AddTrailingBackslash(const TStringEx& folder) { return WithTrailing(folder, u"\\"); }

TStringEx TStringEx::AddTrailingSeparator(const TStringEx& folder) { return WithTrailing(folder, kPathSeparator); }
