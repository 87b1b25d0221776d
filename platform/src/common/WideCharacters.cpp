// Character classes, case, lengths, comparison, search and bounded copies of the wide runtime.

#include "platform/WideRuntime.h"

#include <cerrno>

namespace {

// Classes of the code units below 128:
//   kSpace  U+0009..U+000D and ' '
//   kDigit  '0'..'9'
//   kUpper  'A'..'Z'
//   kLower  'a'..'z'
//   kHex    '0'..'9', 'A'..'F', 'a'..'f'
// Code units from 128 up are classified by the rules in the functions below.
enum : unsigned char { kSpace = 1, kDigit = 2, kUpper = 4, kLower = 8, kHex = 16 };

constexpr auto kAsciiClasses = [] {
  struct Table {
    unsigned char flags[128] = {};
  } table;
  for (int c = 0x09; c <= 0x0D; ++c) table.flags[c] |= kSpace;
  table.flags[0x20] |= kSpace;  // ' '
  for (int c = '0'; c <= '9'; ++c) table.flags[c] |= kDigit | kHex;
  for (int c = 'A'; c <= 'Z'; ++c) table.flags[c] |= kUpper;
  for (int c = 'a'; c <= 'z'; ++c) table.flags[c] |= kLower;
  for (int c = 'A'; c <= 'F'; ++c) table.flags[c] |= kHex;
  for (int c = 'a'; c <= 'f'; ++c) table.flags[c] |= kHex;
  return table;
}();

bool HasClass(WCHAR ch, unsigned char flags) { return ch < 128 && (kAsciiClasses.flags[ch] & flags) != 0; }

bool IsUnicodeSpace(WCHAR ch) {
  return ch == 0x00A0 || ch == 0x1680 || (ch >= 0x2000 && ch <= 0x200A) || ch == 0x2028 ||
         ch == 0x2029 || ch == 0x202F || ch == 0x205F || ch == 0x3000;
}

bool IsLatin1Letter(WCHAR ch) {
  return ch == 0xAA || ch == 0xB5 || ch == 0xBA || (ch >= 0xC0 && ch <= 0xD6) ||
         (ch >= 0xD8 && ch <= 0xF6) || (ch >= 0xF8 && ch <= 0xFF);
}

// Above U+00FF: letters unless the unit lies in a block of blanks, punctuation or symbols, the
// surrogates, the private-use area or the specials.
bool IsOtherLetter(WCHAR ch) {
  if (IsUnicodeSpace(ch)) return false;
  if (ch >= 0x2000 && ch <= 0x2BFF) return false;  // punctuation, symbols, arrows, shapes
  if (ch >= 0x3000 && ch <= 0x303F) return false;  // CJK symbols and punctuation
  if (ch >= 0xD800 && ch <= 0xF8FF) return false;  // surrogates and private use
  if (ch >= 0xFE10 && ch <= 0xFE6F) return false;  // vertical and small forms
  if (ch >= 0xFF00 && ch <= 0xFF20) return false;  // full-width punctuation and digits
  if (ch >= 0xFFF0) return false;                  // specials
  return true;
}

WCHAR FoldLower(WCHAR ch) { return HasClass(ch, kUpper) ? static_cast<WCHAR>(ch + 32) : ch; }

int Sign(int value) { return (value > 0) - (value < 0); }

// The last step of the checked copies: the `length` units of src go to dest[offset] with their
// terminator when all fit in destSize; otherwise dest is left empty and the copy is a range
// error. dest holds at least one unit.
errno_t PlaceTerminated(WCHAR* dest, std::size_t destSize, std::size_t offset, const WCHAR* src,
                        std::size_t length) {
  if (offset + length >= destSize) {
    dest[0] = 0;
    return ERANGE;
  }
  for (std::size_t i = 0; i < length; ++i) dest[offset + i] = src[i];
  dest[offset + length] = 0;
  return 0;
}

}  // namespace

WCHAR towlower(WCHAR ch) { return FoldLower(ch); }
WCHAR towupper(WCHAR ch) { return HasClass(ch, kLower) ? static_cast<WCHAR>(ch - 32) : ch; }
int iswspace(WCHAR ch) { return HasClass(ch, kSpace) || IsUnicodeSpace(ch); }
int iswdigit(WCHAR ch) { return HasClass(ch, kDigit); }
int iswxdigit(WCHAR ch) { return HasClass(ch, kHex); }
int iswupper(WCHAR ch) { return HasClass(ch, kUpper); }
int iswlower(WCHAR ch) { return HasClass(ch, kLower); }
int iswalpha(WCHAR ch) {
  if (ch < 128) return HasClass(ch, kUpper | kLower);
  if (ch <= 0xFF) return IsLatin1Letter(ch);
  return IsOtherLetter(ch);
}
int iswalnum(WCHAR ch) { return iswalpha(ch) || iswdigit(ch); }

std::size_t wcslen(const WCHAR* text) {
  const WCHAR* end = text;
  while (*end != 0) ++end;
  return static_cast<std::size_t>(end - text);
}

std::size_t wcsnlen(const WCHAR* text, std::size_t maxCount) {
  std::size_t n = 0;
  while (n < maxCount && text[n] != 0) ++n;
  return n;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return Sign(static_cast<int>(*a) - static_cast<int>(*b));
}

int wcsncmp(const WCHAR* a, const WCHAR* b, std::size_t count) {
  for (; count > 0; --count, ++a, ++b) {
    if (*a != *b) return Sign(static_cast<int>(*a) - static_cast<int>(*b));
    if (*a == 0) return 0;
  }
  return 0;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    const int la = FoldLower(*a);
    const int lb = FoldLower(*b);
    if (la != lb || la == 0) return la - lb;
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, std::size_t count) {
  for (; count > 0; --count, ++a, ++b) {
    const int la = FoldLower(*a);
    const int lb = FoldLower(*b);
    if (la != lb || la == 0) return la - lb;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* text, WCHAR ch) {
  for (;; ++text) {
    if (*text == ch) return text;
    if (*text == 0) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* text, WCHAR ch) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(text), ch)); }

const WCHAR* wcsrchr(const WCHAR* text, WCHAR ch) {
  const WCHAR* found = nullptr;
  for (;; ++text) {
    if (*text == ch) found = text;
    if (*text == 0) return found;
  }
}
WCHAR* wcsrchr(WCHAR* text, WCHAR ch) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(text), ch)); }

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* pattern) {
  if (*pattern == 0) return text;
  for (; *text != 0; ++text) {
    std::size_t i = 0;
    while (pattern[i] != 0 && text[i] == pattern[i]) ++i;
    if (pattern[i] == 0) return text;
  }
  return nullptr;
}
WCHAR* wcsstr(WCHAR* text, const WCHAR* pattern) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(text), pattern));
}

std::size_t wcsspn(const WCHAR* text, const WCHAR* set) {
  std::size_t n = 0;
  while (text[n] != 0 && wcschr(set, text[n]) != nullptr) ++n;
  return n;
}

std::size_t wcscspn(const WCHAR* text, const WCHAR* set) {
  std::size_t n = 0;
  while (text[n] != 0 && wcschr(set, text[n]) == nullptr) ++n;
  return n;
}

const WCHAR* wcspbrk(const WCHAR* text, const WCHAR* set) {
  const WCHAR* at = text + wcscspn(text, set);
  return *at == 0 ? nullptr : at;
}
WCHAR* wcspbrk(WCHAR* text, const WCHAR* set) {
  return const_cast<WCHAR*>(wcspbrk(static_cast<const WCHAR*>(text), set));
}

errno_t wcscpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src) {
  if (dest == nullptr || destSize == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = 0;
    return EINVAL;
  }
  return PlaceTerminated(dest, destSize, 0, src, wcsnlen(src, destSize));
}

errno_t wcscat_s(WCHAR* dest, std::size_t destSize, const WCHAR* src) {
  if (dest == nullptr || destSize == 0) return EINVAL;
  const std::size_t used = wcsnlen(dest, destSize);
  if (src == nullptr || used == destSize) {
    // No terminator inside the buffer is as invalid as a missing source.
    dest[0] = 0;
    return EINVAL;
  }
  return PlaceTerminated(dest, destSize, used, src, wcsnlen(src, destSize - used));
}

errno_t wcsncpy_s(WCHAR* dest, std::size_t destSize, const WCHAR* src, std::size_t count) {
  if (dest == nullptr || destSize == 0) return EINVAL;
  if (src == nullptr) {
    dest[0] = 0;
    return count == 0 ? 0 : EINVAL;
  }
  if (count == _TRUNCATE) {
    const std::size_t length = wcsnlen(src, destSize - 1);
    for (std::size_t i = 0; i < length; ++i) dest[i] = src[i];
    dest[length] = 0;
    return src[length] == 0 ? 0 : STRUNCATE;
  }
  return PlaceTerminated(dest, destSize, 0, src, wcsnlen(src, count));
}

WCHAR* wcstok_s(WCHAR* text, const WCHAR* delimiters, WCHAR** context) {
  if (context == nullptr || delimiters == nullptr) return nullptr;
  WCHAR* cursor = text != nullptr ? text : *context;
  if (cursor == nullptr) return nullptr;
  cursor += wcsspn(cursor, delimiters);
  if (*cursor == 0) {
    *context = cursor;
    return nullptr;
  }
  WCHAR* token = cursor;
  cursor += wcscspn(cursor, delimiters);
  if (*cursor != 0) *cursor++ = 0;
  *context = cursor;
  return token;
}
